// The settings record: the controls and view preferences the page keeps in local storage
// under "ombrilane-settings", saved as they change and restored when the page starts. A
// project's settings are restored by the same rules.
import { on } from "./lib/dom.js";
import { controlChecked, controlText, setControlChecked, setControlValue, setSizeSlider } from "./controls.js";
import { updateSizeConstraints } from "./conversion.js";
import { markProjectDirty, state } from "./state.js";
import { applyViewerHeight, applyViewerSplit, viewerElement } from "./views.js";

const SETTINGS_KEY = "ombrilane-settings";
const DEFAULT_VIEWER_HEIGHT = 500;
const DEFAULT_VIEWER_SPLIT = 50;

// A stored value is a control's text when it is a non-empty text or number.
export function isFilledText(value) {
  return (typeof value === "string" && value !== "") || (typeof value === "number" && Number.isFinite(value));
}

function isPresentText(value) {
  return typeof value === "string" || (typeof value === "number" && Number.isFinite(value));
}

// A curve that the editor can draw and turn into a LUT: at least two points of numbers.
export function readCurvePoints(value) {
  if (!Array.isArray(value) || value.length < 2) return null;
  const points = [];
  for (const point of value) {
    if (!point || !Number.isFinite(point.x) || !Number.isFinite(point.y)) return null;
    points.push({ x: point.x, y: point.y });
  }
  return points;
}

function viewerVariable(name, parse, fallback) {
  const raw = viewerElement()?.style.getPropertyValue(name) ?? "";
  const value = parse(raw.trim());
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

// The controls that both the settings record and a project keep, in groups, each with the
// value it falls back to; the two records place them in their own orders.
export function conversionControls() {
  return {
    resizeMethod: controlText("resize-method", "lanczos"),
    paletteCount: controlText("palette-count", "16"),
    color0Mode: controlText("color0-mode", "auto"),
    ditherMode: controlText("dither-mode", "none"),
  };
}

export function optionControls() {
  return {
    backgroundColor: controlText("background-color", "#000000").toLowerCase(),
    transparency: controlChecked("transparency", true),
    keepRatio: controlChecked("keep-ratio", true),
    ditherMask: controlChecked("dither-mask", false),
    vramAddress: controlText("vram-address", "$4000"),
  };
}

export function outputSizeControls() {
  return {
    outputWidthTiles: controlText("output-width-tiles", "32"),
    outputHeightTiles: controlText("output-height-tiles", "32"),
    batSize: controlText("bat-size", "32x32"),
    offsetX: controlText("offset-x", "0"),
    offsetY: controlText("offset-y", "0"),
  };
}

export function byteOrderControls() {
  return {
    batBigEndian: controlChecked("bat-big-endian", false),
    palBigEndian: controlChecked("pal-big-endian", false),
    tilesBigEndian: controlChecked("tiles-big-endian", true),
  };
}

function buildSettingsRecord() {
  const viewerHeight = viewerVariable("--viewer-height", (raw) => parseInt(raw, 10), DEFAULT_VIEWER_HEIGHT);
  const viewerSplit = viewerVariable("--viewer-split", (raw) => parseFloat(raw), DEFAULT_VIEWER_SPLIT);
  return {
    ...conversionControls(),
    ...optionControls(),
    zoomInput: controlText("zoom-input", "2"),
    zoomOutput: controlText("zoom-output", "2"),
    crtMode: controlText("crt-mode", "none"),
    ...outputSizeControls(),
    viewerHeight,
    viewerSplit,
    curvePoints: state.curvePoints.map((point) => ({ x: point.x, y: point.y })),
    fixedColor0: String(state.fixedColor0).toUpperCase(),
    ...byteOrderControls(),
  };
}

export function saveSettings() {
  markProjectDirty();
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(buildSettingsRecord()));
  } catch (error) {
    console.warn("Impossible de sauvegarder les réglages:", error);
  }
}

// The settings record and a project's settings name these controls alike and restore them
// by the same rules: a text only when filled, a box only from a boolean.
export const CONVERSION_TEXTS = [
  ["resizeMethod", "resize-method"],
  ["paletteCount", "palette-count"],
  ["color0Mode", "color0-mode"],
  ["ditherMode", "dither-mode"],
];
export const OPTION_CHECKS = [["transparency", "transparency"], ["keepRatio", "keep-ratio"], ["ditherMask", "dither-mask"]];
export const BYTE_ORDER_CHECKS = [["batBigEndian", "bat-big-endian"], ["palBigEndian", "pal-big-endian"], ["tilesBigEndian", "tiles-big-endian"]];

export function restoreTexts(record, pairs) {
  for (const [key, id] of pairs) if (isFilledText(record[key])) setControlValue(id, record[key]);
}

export function restoreChecks(record, pairs) {
  for (const [key, id] of pairs) if (typeof record[key] === "boolean") setControlChecked(id, record[key]);
}

// The BAT size first raises the sliders' maxima, so that a wide saved size fits.
export function restoreOutputSize(record) {
  if (isFilledText(record.batSize)) setControlValue("bat-size", record.batSize);
  updateSizeConstraints();
  if (isFilledText(record.outputWidthTiles)) setSizeSlider("output-width-tiles", "output-width-value", record.outputWidthTiles);
  if (isFilledText(record.outputHeightTiles)) setSizeSlider("output-height-tiles", "output-height-value", record.outputHeightTiles);
  if (isPresentText(record.offsetX)) setControlValue("offset-x", record.offsetX);
  if (isPresentText(record.offsetY)) setControlValue("offset-y", record.offsetY);
}

export function loadSettings() {
  try {
    const stored = localStorage.getItem(SETTINGS_KEY);
    if (stored === null) return;
    const record = JSON.parse(stored);
    if (record === null || typeof record !== "object") throw new Error("the stored settings are not a record");

    restoreTexts(record, [...CONVERSION_TEXTS, ["backgroundColor", "background-color"]]);
    restoreChecks(record, OPTION_CHECKS);
    restoreTexts(record, [["vramAddress", "vram-address"], ["zoomInput", "zoom-input"], ["zoomOutput", "zoom-output"], ["crtMode", "crt-mode"]]);
    restoreOutputSize(record);
    updateSizeConstraints();

    if (Number.isFinite(record.viewerHeight) && record.viewerHeight > 0) applyViewerHeight(record.viewerHeight);
    if (Number.isFinite(record.viewerSplit) && record.viewerSplit > 0) applyViewerSplit(record.viewerSplit);

    const curve = readCurvePoints(record.curvePoints);
    if (curve) state.curvePoints = curve;
    if (isFilledText(record.fixedColor0)) state.fixedColor0 = String(record.fixedColor0);
    restoreChecks(record, BYTE_ORDER_CHECKS);
  } catch (error) {
    console.warn("Impossible de charger les réglages:", error);
  }
}

const AUTO_SAVED_CONTROLS = [
  "resize-method", "palette-count", "color0-mode", "dither-mode", "background-color", "transparency",
  "keep-ratio", "dither-mask", "vram-address", "zoom-input", "zoom-output", "crt-mode",
  "output-width-tiles", "output-height-tiles", "bat-big-endian", "pal-big-endian", "tiles-big-endian",
];

export function setupSettingsAutoSave() {
  for (const id of AUTO_SAVED_CONTROLS) {
    on(id, "change", saveSettings);
    on(id, "input", saveSettings);
  }
  // A closing window may report only one of the two.
  window.addEventListener("beforeunload", saveSettings);
  window.addEventListener("pagehide", saveSettings);
}
