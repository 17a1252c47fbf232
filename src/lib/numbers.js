// Number helpers shared by the panels.

export function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// The typed text as a decimal integer (sign and leading digits), or null without digits.
export function leadingInteger(text) {
  const value = parseInt(String(text ?? "").trim(), 10);
  return Number.isFinite(value) ? value : null;
}
