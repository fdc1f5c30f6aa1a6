// The request to leave a review after a cleanup. Not built yet: it shows nothing.
export interface ReviewPromptProps {
  onClose: () => void;
}

export function ReviewPrompt(_props: ReviewPromptProps) {
  return null;
}
