// The findings of one photo, in the viewer: each flagged kind with a word on how sure the verdict
// is, or, for closed eyes, how many faces it concerns.
import type { BadShot } from '../commands';
import { format_percent } from '../common/format';
import { useTranslate } from '../common/i18n';
import { type BadShotKind, flagged_kinds } from './badshot';
import { BadShotIcon } from './BadShotIcon';

const field = { blur: 'blur', closedEyes: 'closed_eyes', underexposed: 'underexposed', overexposed: 'overexposed' } as const;

export function BadShotFindings({ bad }: { bad: BadShot | null | undefined }) {
  const { translate: t, language } = useTranslate();
  const kinds = flagged_kinds(bad);
  if (!bad || kinds.length === 0) return null;

  const detail = (kind: BadShotKind): string => {
    const value = bad[field[kind]] ?? 0;
    const faces = bad.faces_closed;
    if (kind === 'closedEyes' && typeof faces === 'number' && faces !== 0) {
      // Math.round takes halves upwards: 0.875 reads 88 %.
      return `${t('badshot.faces', { count: faces })} · ${format_percent(Math.round(value * 100), language)}`;
    }
    return t(value >= 0.75 ? 'badshot.confidence.high' : 'badshot.confidence.medium');
  };

  return (
    <div className="badshot-panel">
      {kinds.map((kind) => (
        <div key={kind} className="badshot-finding">
          <BadShotIcon category={kind} />
          <strong>{t(`badshot.${kind}`)}</strong>
          <span className="badshot-detail">{detail(kind)}</span>
        </div>
      ))}
    </div>
  );
}
