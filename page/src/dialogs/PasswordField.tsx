// A password input with its own show/hide toggle. Never part of a form: Enter submits nothing,
// and the browser neither offers to complete nor to remember what is typed.
import { useEffect, useId, useImperativeHandle, useRef, useState, type Ref } from 'react';

import { useTranslate } from '../common/i18n';

export interface PasswordFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  hint?: string;
  autoFocus?: boolean;
  // Lets the dialog give the field the keyboard again (after a wrong password).
  ref?: Ref<HTMLInputElement>;
}

export function PasswordField({ label, value, onChange, hint, autoFocus = false, ref }: PasswordFieldProps) {
  const { translate } = useTranslate();
  const [revealed, setRevealed] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useImperativeHandle(ref, () => input.current!, []);
  const hintId = useId();

  // Only on first display: a later re-render must not pull the focus back from the other field.
  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, []);

  return (
    <label className="project-field">
      <span className="project-field-label">{label}</span>
      <span className="project-password">
        <input
          ref={input}
          type={revealed ? 'text' : 'password'}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          autoComplete="off"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          // The label element also holds the toggle and the hint; the input is named by its label alone.
          aria-label={label}
          aria-describedby={hint ? hintId : undefined}
        />
        <button
          type="button"
          className="project-reveal mono"
          // The signs tell what the field shows; the name stays one while the pressed state changes.
          aria-label={translate('project.showPassword')}
          title={translate('project.showPassword')}
          aria-pressed={revealed}
          onClick={() => setRevealed((r) => !r)}
        >
          {revealed ? '•••' : 'abc'}
        </button>
      </span>
      {hint && (
        <span className="project-hint" id={hintId}>
          {hint}
        </span>
      )}
    </label>
  );
}
