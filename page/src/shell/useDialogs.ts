// The colour theme and the dialogs that are not part of a flow: Settings and the guide.
import { useCallback, useEffect, useState } from 'react';

import { GUIDE_SEEN_KEY, read_item, write_item } from './storage';
import { apply_theme, read_theme, type Theme } from './theme';

export function useDialogs() {
  const [theme, setTheme] = useState<Theme>(read_theme);
  const [settingsDialog, setSettingsDialog] = useState(false);
  const [guide, setGuide] = useState(() => read_item(GUIDE_SEEN_KEY) !== '1');

  // Once after load and on every change: the document's attribute and the stored value.
  useEffect(() => apply_theme(theme), [theme]);

  const close_guide = useCallback(() => {
    write_item(GUIDE_SEEN_KEY, '1');
    setGuide(false);
  }, []);

  // From Settings: the guide replaces the dialog.
  const open_guide = useCallback(() => {
    setSettingsDialog(false);
    setGuide(true);
  }, []);

  return { theme, setTheme, settingsDialog, setSettingsDialog, guide, close_guide, open_guide };
}

export type Dialogs = ReturnType<typeof useDialogs>;
