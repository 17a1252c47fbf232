// The settings strip's and the top bar's controls as the panels read and set them: texts
// and boxes by id, the output size in tiles, the BAT size with its offsets, the VRAM base.
import { $ } from "./lib/dom.js";
import { leadingInteger } from "./lib/numbers.js";
import { TILE_SIZE } from "./pce.js";

const DEFAULT_VRAM_ADDRESS = 0x4000;

export function controlText(id, fallback) {
  const control = $(id);
  return control ? String(control.value) : fallback;
}

export function controlChecked(id, fallback) {
  const control = $(id);
  return control ? control.checked : fallback;
}

// A select keeps its value when the stored one is none of its options: it would show
// nothing and send an empty value.
export function setControlValue(id, value) {
  const control = $(id);
  if (!control) return;
  const text = String(value);
  if (control.tagName === "SELECT" && ![...control.options].some((option) => option.value === text)) return;
  control.value = text;
}

export function setControlChecked(id, value) {
  const control = $(id);
  if (control) control.checked = value;
}

// A size slider's label: "{tiles} ({pixels} px)".
export function sizeLabel(tiles) {
  return `${tiles} (${tiles * TILE_SIZE} px)`;
}

export function setSizeSlider(id, labelId, value) {
  const slider = $(id);
  if (!slider) return;
  slider.value = String(value);
  const label = $(labelId);
  if (label) label.textContent = sizeLabel(parseInt(slider.value, 10));
}

export function outputTilesFromControls() {
  const read = (id) => {
    const value = parseInt($(id)?.value || "32", 10);
    return Number.isFinite(value) ? value : 32;
  };
  return { across: read("output-width-tiles"), down: read("output-height-tiles") };
}

export function batSizeForExport() {
  const [batWidth, batHeight] = String($("bat-size")?.value || "32x32")
    .split("x")
    .map((part) => parseInt(part, 10));
  const offset = (id) => leadingInteger($(id)?.value) ?? 0;
  return { batWidth, batHeight, offsetX: offset("offset-x"), offsetY: offset("offset-y") };
}

// A VRAM word address typed as "$4000", "0x4000", "4000" or "4000h"; no number gives $4000.
function parseVramAddress(text) {
  let digits = String(text).trim().toUpperCase();
  if (digits.startsWith("$")) digits = digits.slice(1);
  else if (digits.startsWith("0X")) digits = digits.slice(2);
  const value = parseInt(digits, 16);
  return Number.isFinite(value) ? value : DEFAULT_VRAM_ADDRESS;
}

// The base the exports place the tiles at, and the tile hover reports.
export function getVramAddress() {
  const field = $("vram-address");
  return field ? parseVramAddress(field.value) : DEFAULT_VRAM_ADDRESS;
}
