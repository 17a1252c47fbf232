// The PC Engine facts the page relies on, each written once: tile geometry and sizes, video
// memory, the RGB333 colour levels, and the engine's reading of colours and nearest colour.

// A tile is 8 x 8 pixels, stored as 32 bytes of 4-bit planar data.
export const TILE_SIZE = 8;
export const TILE_BYTES = 32;
// Video memory is addressed in 16-bit words.
const TILE_WORDS = TILE_BYTES / 2;
// One 16-bit BAT entry per screen cell.
export const BAT_ENTRY_BYTES = 2;
// The video memory a conversion's tiles and BAT must fit in.
export const VRAM_CAPACITY_BYTES = 65536;
// Word addresses are 16 bits: a tile's address wraps inside 64 K words.
const VRAM_WORDS = 65536;
// Sixteen palettes of sixteen colours; eight levels per channel, 512 colours.
export const PALETTE_COUNT = 16;
export const RGB333_LEVEL_COUNT = 8;

// The level, 0 to 7, of one 8-bit channel.
function rgb333Level(channel) {
  return Math.round((channel / 255) * (RGB333_LEVEL_COUNT - 1));
}

// The levels of a colour string's channels (its characters 1-2, 3-4 and 5-6).
export function hexToRGB333(colour) {
  const level = (start) => rgb333Level(parseInt(colour.slice(start, start + 2), 16));
  return { r: level(1), g: level(3), b: level(5) };
}

const HEX_COLOUR = /^#*([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

// The engine's reading of a colour string: leading "#" removed, exactly six hex digits.
export function colourChannels(colour) {
  const match = HEX_COLOUR.exec(String(colour ?? ""));
  if (!match) return null;
  return { r: parseInt(match[1], 16), g: parseInt(match[2], 16), b: parseInt(match[3], 16) };
}

// The engine's nearest-colour rule: strictly nearer wins, so the earliest of equals
// stays; unreadable entries never win; no usable entry gives black.
export function findClosestColorInPalette(r, g, b, palette) {
  let best = null;
  let bestDistance = Infinity;
  for (const colour of palette ?? []) {
    const channels = colourChannels(colour);
    if (!channels) continue;
    const distance = (channels.r - r) ** 2 + (channels.g - g) ** 2 + (channels.b - b) ** 2;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = channels;
    }
  }
  return best ?? { r: 0, g: 0, b: 0 };
}

// The word address at which the exports place unique tile `unique` above the base.
export function tileWordAddress(base, unique) {
  const address = (base + TILE_WORDS * unique) % VRAM_WORDS;
  return address < 0 ? address + VRAM_WORDS : address;
}
