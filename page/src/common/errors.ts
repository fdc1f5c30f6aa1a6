// A failed command rejects with its error text; anything else that was thrown becomes text too.
export function error_text(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
