// The product word as the header and the home screen show it, its last letter set apart.
export function Wordmark({ className }: { className: string }) {
  return (
    <span className={className}>
      pelvo<em>r</em>
    </span>
  );
}
