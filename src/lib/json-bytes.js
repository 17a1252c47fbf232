// Byte lists written as JSON text straight from the bytes. For a picture of millions of
// pixels, a list of numbers handed to JSON.stringify costs seconds; this costs a table
// look-up a byte. The text is the one JSON.stringify gives for the same numbers.

// The decimal digits of every byte value, as character codes, four slots a value.
const DIGITS = new Uint8Array(256 * 4);
const DIGIT_COUNTS = new Uint8Array(256);
for (let value = 0; value < 256; value++) {
  const text = String(value);
  DIGIT_COUNTS[value] = text.length;
  for (let i = 0; i < text.length; i++) DIGITS[value * 4 + i] = text.charCodeAt(i);
}
const COMMA = 0x2c;
const OPEN = 0x5b;
const CLOSE = 0x5d;

// `bytes`: a Uint8Array, or any list of whole numbers 0 to 255.
export function byteListJson(bytes) {
  const out = new Uint8Array(bytes.length * 4 + 2);
  let at = 0;
  out[at++] = OPEN;
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) out[at++] = COMMA;
    const value = bytes[i];
    const from = value * 4;
    const count = DIGIT_COUNTS[value];
    out[at++] = DIGITS[from];
    if (count > 1) out[at++] = DIGITS[from + 1];
    if (count > 2) out[at++] = DIGITS[from + 2];
  }
  out[at++] = CLOSE;
  return new TextDecoder().decode(out.subarray(0, at));
}
