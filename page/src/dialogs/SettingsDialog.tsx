// Settings: the cache, the language and the theme. Not built yet: it shows nothing.
export interface SettingsDialogProps {
  theme: string;
  onTheme: (theme: string) => void;
  onGuide: () => void;
  // The results screen is showing.
  scanLoaded: boolean;
  onCleared: () => void;
  onClose: () => void;
}

export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}
