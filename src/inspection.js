// Output inspection: the tile hover (frame, magnifier, palette card, tooltip line), the
// output's luminance histogram and the CRT simulation. They only read `state` and draw;
// nothing here reaches the exports.
import { $ } from "./lib/dom.js";
import { getVramAddress } from "./controls.js";
import { installCrtPatterns } from "./crt-patterns.js";
import { RGB333_LEVEL_COUNT, TILE_SIZE, tileWordAddress } from "./pce.js";
import { state } from "./state.js";

const TILE_ZOOM_SCALE = 10;
const TOOLTIP_SWATCHES = 8;
const CRT_MODES = ["scanlines", "aperture", "shadowmask", "composite"];
const CRT_BLUR_RADIUS = (4 / 100) * 3;
const HISTOGRAM_LEVELS = RGB333_LEVEL_COUNT;
const HISTOGRAM_BACKGROUND = "#0d1016";

function formatVramAddress(address) {
  return `$${address.toString(16).toUpperCase().padStart(4, "0")}`;
}

// Where the exports place unique tile u, the base read as they read it.
function tileVramAddress(unique) {
  return tileWordAddress(getVramAddress(), unique);
}

function paletteCards() {
  return document.querySelectorAll(".palette-card");
}

function clearPaletteHighlight() {
  for (const card of paletteCards()) card.classList.remove("is-highlighted");
}

function highlightPalette(palette) {
  clearPaletteHighlight();
  const card = [...paletteCards()].find((element) => element.dataset.paletteIndex === String(palette));
  if (!card) return;
  card.classList.add("is-highlighted");
  scrollCardIntoList(card);
}

// Into view within the palette list's own scroll box, by the least movement: scrolling
// the page instead would slide the picture away from under the pointer.
function scrollCardIntoList(card) {
  const list = card.closest(".palettes-grid");
  if (!list || list.scrollHeight <= list.clientHeight) return;
  const listBox = list.getBoundingClientRect();
  const cardBox = card.getBoundingClientRect();
  let top = list.scrollTop;
  if (cardBox.top < listBox.top) top -= listBox.top - cardBox.top;
  else if (cardBox.bottom > listBox.bottom) top += Math.min(cardBox.bottom - listBox.bottom, cardBox.top - listBox.top);
  if (top !== list.scrollTop) list.scrollTo({ top, behavior: "smooth" });
}

// What the tooltip line last showed, so that it can be written again when what it reads
// changes under it (the VRAM base).
let shownTooltip = null;

export function refreshPaletteTooltip() {
  if (shownTooltip) updatePaletteTooltip(...shownTooltip);
}

function updatePaletteTooltip(palette, tx, ty, empty, index) {
  shownTooltip = palette === null || palette === undefined ? null : [palette, tx, ty, empty, index];
  const tooltip = $("palette-tooltip");
  if (!tooltip) return;
  if (palette === null || palette === undefined) {
    tooltip.replaceChildren();
    return;
  }
  const unique = state.tileToUnique?.[index];
  const address = unique === undefined || unique === null ? "" : ` @ ${formatVramAddress(tileVramAddress(unique))}`;
  const label = document.createElement("span");
  label.className = "palette-tooltip__label";
  if (empty) {
    label.textContent = `Tuile (${tx},${ty}) — vide${address}`;
    tooltip.replaceChildren(label);
    return;
  }
  const colours = state.palettes[palette];
  if (!colours) return;
  label.textContent = `Tuile (${tx},${ty}) → Palette ${palette}${address}`;
  const row = document.createElement("div");
  row.className = "palette-tooltip__colors";
  for (const colour of colours.slice(0, TOOLTIP_SWATCHES)) {
    const swatch = document.createElement("span");
    swatch.className = "palette-tooltip__swatch";
    swatch.style.background = colour;
    row.appendChild(swatch);
  }
  tooltip.replaceChildren(label, row);
}

export function clearTileHover({ hideZoom }) {
  $("tile-highlight")?.classList.remove("is-visible");
  if (hideZoom) $("tile-zoom")?.classList.remove("is-visible");
  clearPaletteHighlight();
  updatePaletteTooltip(null);
  state.hoveredTile = null;
  state.hoveredTileIndex = null;
}

function handleTileHover(event) {
  if (state.tileEditor.isEditing) {
    clearTileHover({ hideZoom: true });
    return;
  }
  const view = $("output-canvas");
  const stage = view?.querySelector(".viewer__stage");
  const picture = $("output-image-canvas");
  if (state.tilePaletteMap.length === 0 || !stage || !picture) return;

  // The zoom sizes the picture, not the stage: stage units are screen pixels. The picture
  // may be shown larger or smaller than its own size.
  const pictureBox = picture.getBoundingClientRect();
  const stageBox = stage.getBoundingClientRect();
  if (pictureBox.width <= 0 || pictureBox.height <= 0) return;
  const offsetX = pictureBox.left - stageBox.left;
  const offsetY = pictureBox.top - stageBox.top;
  const kx = picture.width / pictureBox.width;
  const ky = picture.height / pictureBox.height;
  const px = Math.floor((event.clientX - pictureBox.left) * kx);
  const py = Math.floor((event.clientY - pictureBox.top) * ky);
  if (px < 0 || px >= state.outputWidth || py < 0 || py >= state.outputHeight) {
    clearTileHover({ hideZoom: false });
    return;
  }

  const tx = Math.floor(px / TILE_SIZE);
  const ty = Math.floor(py / TILE_SIZE);
  const index = ty * (state.outputWidth / TILE_SIZE) + tx;

  const highlight = $("tile-highlight");
  if (highlight) {
    highlight.style.left = `${offsetX + (tx * TILE_SIZE) / kx}px`;
    highlight.style.top = `${offsetY + (ty * TILE_SIZE) / ky}px`;
    highlight.style.width = `${TILE_SIZE / kx}px`;
    highlight.style.height = `${TILE_SIZE / ky}px`;
    highlight.classList.add("is-visible");
  }

  // Not cleared first: see-through pixels let the previous tile show.
  const magnifier = $("tile-zoom");
  const magnifierCtx = magnifier?.getContext("2d");
  if (magnifierCtx) {
    magnifier.classList.add("is-visible");
    magnifierCtx.imageSmoothingEnabled = false;
    const side = TILE_SIZE * TILE_ZOOM_SCALE;
    magnifierCtx.drawImage(picture, tx * TILE_SIZE, ty * TILE_SIZE, TILE_SIZE, TILE_SIZE, 0, 0, side, side);
  }

  // The card is re-evaluated only when the palette number changes: scrolling it into
  // view at every move would be disruptive.
  const empty = Boolean(state.emptyTiles[index]);
  const palette = state.tilePaletteMap[index];
  if (palette !== undefined && palette !== state.hoveredTile) {
    state.hoveredTile = palette;
    if (empty) clearPaletteHighlight();
    else highlightPalette(palette);
  }
  if (index !== state.hoveredTileIndex) {
    state.hoveredTileIndex = index;
    updatePaletteTooltip(palette, tx, ty, empty, index);
  }
}

let tileHoverAttached = false;

// The view element persists across conversions; only its content is replaced, so the
// handlers look the current elements up at each event.
export function setupTileHover() {
  if (tileHoverAttached) return;
  const view = $("output-canvas");
  if (!view) return;
  tileHoverAttached = true;
  view.addEventListener("mousemove", handleTileHover);
  view.addEventListener("mouseleave", () => clearTileHover({ hideZoom: true }));
}

// ------------------------------------------------ histogram

// Luminance level by channel sum: min(round(((R + G + B) / 3) / 36.43), 7).
const LEVEL_OF_CHANNEL_SUM = Array.from({ length: 766 }, (_, sum) =>
  Math.min(Math.round(sum / 3 / 36.43), HISTOGRAM_LEVELS - 1),
);

function histogramOf(imageData) {
  const levels = Array.from({ length: HISTOGRAM_LEVELS }, () => ({ count: 0, darkest: null, brightest: null }));
  const pixels = imageData.data;
  for (let p = 0; p < pixels.length; p += 4) {
    const sum = pixels[p] + pixels[p + 1] + pixels[p + 2];
    const level = levels[LEVEL_OF_CHANNEL_SUM[sum]];
    level.count++;
    if (level.darkest === null || sum < level.darkest.sum) level.darkest = { sum, p };
    if (level.brightest === null || sum > level.brightest.sum) level.brightest = { sum, p };
  }
  const colourAt = (p) => `rgb(${pixels[p]}, ${pixels[p + 1]}, ${pixels[p + 2]})`;
  return levels.map((level) => ({
    count: level.count,
    darkest: level.darkest ? colourAt(level.darkest.p) : null,
    brightest: level.brightest ? colourAt(level.brightest.p) : null,
  }));
}

export function drawHistogram() {
  const canvas = $("histogram-canvas");
  const imageData = state.originalImageData;
  if (!canvas || !imageData) return;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.fillStyle = HISTOGRAM_BACKGROUND;
  ctx.fillRect(0, 0, width, height);

  const levels = histogramOf(imageData);
  const total = imageData.width * imageData.height;
  // Level 0 (black, typically colour 0) counts half in the scale; its bar may be cut.
  const scale = Math.max(...levels.slice(1).map((level) => level.count), levels[0].count / 2);
  if (!(scale > 0)) return;
  const column = width / HISTOGRAM_LEVELS;

  levels.forEach((level, i) => {
    if (level.count === 0) return;
    const barHeight = (level.count / scale) * height;
    const gradient = ctx.createLinearGradient(0, height, 0, height - barHeight);
    gradient.addColorStop(0, level.darkest);
    gradient.addColorStop(1, level.brightest);
    ctx.fillStyle = gradient;
    ctx.fillRect(i * column, height - barHeight, column, barHeight);
  });

  ctx.font = "bold 13px sans-serif";
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.lineWidth = 3;
  ctx.strokeStyle = "rgba(0, 0, 0, 0.7)";
  ctx.fillStyle = "#fff";
  levels.forEach((level, i) => {
    const share = ((level.count / total) * 100).toFixed(1);
    if (share === "0.0") return;
    ctx.save();
    ctx.translate(i * column + column / 2, height - 22);
    ctx.rotate(-Math.PI / 2);
    ctx.strokeText(`${share}%`, 0, 0);
    ctx.fillText(`${share}%`, 0, 0);
    ctx.restore();
  });
}

// ------------------------------------------------ CRT simulation

function crtModeValue() {
  return $("crt-mode")?.value || "none";
}

export function applyCrtMode(mode) {
  const overlay = $("crt-overlay");
  installCrtPatterns(overlay);
  const wrapper = $("output-canvas")?.parentElement;
  overlay?.classList.remove("is-active", ...CRT_MODES.map((name) => `crt-${name}`));
  wrapper?.classList.remove("crt-glow");
  if (mode && mode !== "none") {
    overlay?.classList.add("is-active", `crt-${mode}`);
    wrapper?.classList.add("crt-glow");
  }
  applyCrtBlur();
}

// Always from the unblurred pixels: a blur is never applied to a blurred picture.
export function applyCrtBlur() {
  const canvas = $("output-image-canvas");
  const imageData = state.originalImageData;
  if (!canvas || !imageData) return;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  ctx.putImageData(crtModeValue() === "none" ? imageData : boxBlur(imageData, CRT_BLUR_RADIUS), 0, 0);
}

// Three rounds of a horizontal then a vertical pass; a fractional radius blends the two
// whole radii around it. Every byte, alpha included, is treated alike.
function boxBlur(imageData, radius) {
  if (!(radius > 0)) return imageData;
  const { width, height } = imageData;
  const whole = Math.floor(radius);
  const fraction = radius - whole;
  // A pass of radius 0 copies its input: those rounds leave the pixels as they are.
  const rounds = (source, r) => {
    if (r <= 0) return source;
    let pixels = source;
    for (let round = 0; round < 3; round++) {
      pixels = boxBlurV(boxBlurH(pixels, width, height, r), width, height, r);
    }
    return pixels;
  };
  let result = rounds(imageData.data, whole);
  if (fraction > 0.01 && whole < 3) {
    const wider = rounds(imageData.data, whole + 1);
    const blended = new Uint8ClampedArray(result.length);
    for (let i = 0; i < result.length; i++) blended[i] = Math.round(result[i] * (1 - fraction) + wider[i] * fraction);
    result = blended;
  }
  return new ImageData(result === imageData.data ? new Uint8ClampedArray(result) : result, width, height);
}

// One running-sum pass along `lineCount` lines of `length` pixels, `step` bytes apart,
// line l starting at byte `lineStart(l)`; positions beyond an edge repeat the edge.
function boxBlurLines(source, lineCount, lineStart, length, step, radius) {
  const target = new Uint8ClampedArray(source.length);
  if (radius <= 0) {
    target.set(source);
    return target;
  }
  const span = 2 * radius + 1;
  // round(sum / span) for every sum a line can reach.
  const average = new Uint8Array(255 * span + 1).map((_, sum) => Math.round(sum / span));
  const lastOffset = (length - 1) * step;
  for (let line = 0; line < lineCount; line++) {
    for (let channel = 0; channel < 4; channel++) {
      const base = lineStart(line) + channel;
      const first = source[base];
      const last = source[base + lastOffset];
      let sum = first * (radius + 1);
      for (let i = 1; i <= radius; i++) sum += i < length ? source[base + i * step] : last;
      for (let i = 0, at = base; i < length; i++, at += step) {
        target[at] = average[sum];
        const entering = i + radius + 1;
        const leaving = i - radius;
        sum += (entering < length ? source[base + entering * step] : last) - (leaving >= 0 ? source[base + leaving * step] : first);
      }
    }
  }
  return target;
}

function boxBlurH(pixels, width, height, radius) {
  return boxBlurLines(pixels, height, (y) => y * width * 4, width, 4, radius);
}

function boxBlurV(pixels, width, height, radius) {
  return boxBlurLines(pixels, width, (x) => x * 4, height, width * 4, radius);
}
