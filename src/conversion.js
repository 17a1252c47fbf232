// The conversion panel: "Open image", the conversion and output-size settings, the seed,
// colour 0, "Convertir" with its request and progress, the shown result with its
// statistics, and the palette cards.
import { $, on, nextAnimationFrame } from "./lib/dom.js";
import { byteListJson } from "./lib/json-bytes.js";
import { leadingInteger } from "./lib/numbers.js";
import { sizeLabel } from "./controls.js";
import { getDitherMaskData, initMaskCanvas, toggleMaskEditing } from "./editors/mask.js";
import {
  getPaletteGroupConstraints,
  initPaletteGroupsCanvas,
  togglePaletteGroupsEditing,
} from "./editors/palette-groups.js";
import { resetTileEditorState } from "./editors/tile.js";
import { getCurveLUT } from "./editors/tone-curve.js";
import { applyCrtBlur, drawHistogram, setupTileHover } from "./inspection.js";
import { BAT_ENTRY_BYTES, TILE_BYTES, TILE_SIZE, VRAM_CAPACITY_BYTES, hexToRGB333 } from "./pce.js";
import { showProgress, updateProgress } from "./progress.js";
import { convertFileSrc, errorText, invoke, invokeText, listen } from "./shell.js";
import { MAX_SAFE_SEED, markProjectDirty, state } from "./state.js";
import { applyZoom, newViewerStage } from "./views.js";

const RESIZE_METHODS = ["lanczos", "nearest", "catmullrom"];
const PROGRESS_HIDE_DELAY_MS = 500;

// What choosing colour 0 leads to (the settings save), plugged in at start-up.
let colour0Chosen = () => {};

export function whenColour0Chosen(handler) {
  colour0Chosen = handler;
}

function normaliseSeed(value) {
  if (!Number.isFinite(value)) return 0;
  return Math.abs(value) % MAX_SAFE_SEED;
}

export function setSeed(seed) {
  state.seed = seed;
  const field = $("dither-seed");
  if (field) field.value = String(seed);
}

function onSeedChanged() {
  setSeed(normaliseSeed(leadingInteger($("dither-seed")?.value) ?? 0));
}

function randomizeSeed() {
  const drawn = (Date.now() ^ Math.floor(Math.random() * 1000000)) | 0;
  setSeed(normaliseSeed(drawn));
}

// ------------------------------------------------ open image

async function openImage() {
  let chosen;
  try {
    chosen = await invoke("open_image", {});
  } catch (error) {
    console.error("Open image error:", error);
    return;
  }
  if (chosen === null || chosen === undefined) return;
  const path = String(chosen);

  markProjectDirty();
  takeSourcePicture(path);
}

// The editors are turned off before the source view is replaced under them.
export function takeSourcePicture(path) {
  toggleMaskEditing(false);
  togglePaletteGroupsEditing(false);
  state.inputImage = path;
  const caption = $("input-meta");
  if (caption) caption.textContent = path;
  showSourcePicture(path);
}

function showSourcePicture(path) {
  const view = $("input-canvas");
  if (!view) return;

  const { stage, wrapper } = newViewerStage();
  const picture = document.createElement("img");
  picture.id = "source-image";
  picture.className = "viewer__image";
  picture.alt = "source";
  picture.draggable = false;
  const maskCanvas = document.createElement("canvas");
  maskCanvas.id = "mask-canvas";
  maskCanvas.className = "mask-canvas";
  const brushCursor = document.createElement("div");
  brushCursor.id = "brush-cursor";
  brushCursor.className = "brush-cursor";

  // A picture opened meanwhile owns the view: a late load of this one changes nothing.
  picture.addEventListener("load", () => {
    if ($("source-image") !== picture) return;
    initMaskCanvas(picture.naturalWidth, picture.naturalHeight);
    initPaletteGroupsCanvas();
  });
  picture.addEventListener("error", () => console.warn("Source picture could not be shown:", path));

  wrapper.append(picture, maskCanvas);
  view.replaceChildren(stage, brushCursor);
  picture.src = convertFileSrc(path);
  applyZoom("input");
}

// ------------------------------------------------ output size

export function updateSizeConstraints() {
  const batSize = $("bat-size");
  const widthSlider = $("output-width-tiles");
  const heightSlider = $("output-height-tiles");
  const offsetX = $("offset-x");
  const offsetY = $("offset-y");
  if (!batSize || !widthSlider || !heightSlider || !offsetX || !offsetY) return;

  const [batWidth, batHeight] = String(batSize.value).split("x").map(Number);
  widthSlider.max = String(batWidth);
  heightSlider.max = String(batHeight);

  let width = parseInt(widthSlider.value, 10);
  let height = parseInt(heightSlider.value, 10);
  if (width > batWidth) width = batWidth;
  if (height > batHeight) height = batHeight;
  widthSlider.value = String(width);
  heightSlider.value = String(height);

  const widthLabel = $("output-width-value");
  const heightLabel = $("output-height-value");
  if (widthLabel) widthLabel.textContent = sizeLabel(width);
  if (heightLabel) heightLabel.textContent = sizeLabel(height);

  clampOffset(offsetX, batWidth - width);
  clampOffset(offsetY, batHeight - height);

  if (state.inputImage) initPaletteGroupsCanvas();
}

function clampOffset(field, maximum) {
  field.max = String(maximum);
  const value = parseInt(field.value, 10);
  if (value > maximum) field.value = String(maximum);
}

function onSizeSliderInput(slider, labelId) {
  const label = $(labelId);
  if (label) label.textContent = sizeLabel(parseInt(slider.value, 10));
  updateSizeConstraints();
}

// ------------------------------------------------ colour 0

const RGB_TEXT = /^rgb\((\d+),\s*(\d+),\s*(\d+)\)$/;

function rgbToHex(text) {
  const value = String(text);
  if (value.startsWith("#")) return value;
  const match = RGB_TEXT.exec(value);
  if (!match) return value;
  const hex = match.slice(1, 4).map((channel) => Number(channel).toString(16).padStart(2, "0"));
  return `#${hex.join("")}`.toUpperCase();
}

function paletteSwatches() {
  return document.querySelectorAll("#palettes-grid .palette-swatch");
}

export function updateColor0Preview() {
  const swatch = $("color0-preview");
  if (!swatch) return;
  swatch.classList.add("is-visible");
  if ($("color0-mode")?.value === "fixed") {
    swatch.style.backgroundColor = state.fixedColor0;
    swatch.title = `Couleur 0 fixée: ${state.fixedColor0}`;
    return;
  }
  const value = $("background-color")?.value ?? "#000000";
  swatch.style.backgroundColor = value;
  swatch.title = `Couleur 0 auto: ${value}`;
  state.fixedColor0 = value.toUpperCase();
}

function onBackgroundColorInput() {
  const value = $("background-color")?.value ?? "#000000";
  state.fixedColor0 = value.toUpperCase();
  // The swatch's colour and its title, in either mode.
  updateColor0Preview();
  for (const paletteSwatch of paletteSwatches()) {
    const shown = rgbToHex(paletteSwatch.style.backgroundColor).toUpperCase();
    paletteSwatch.classList.toggle("is-selected", shown === state.fixedColor0);
  }
}

export function selectColor0(colour) {
  const mode = $("color0-mode");
  if (mode) mode.value = "fixed";
  state.fixedColor0 = colour.toUpperCase();
  const field = $("background-color");
  if (field) field.value = colour;
  const swatch = $("color0-preview");
  if (swatch) {
    swatch.style.backgroundColor = colour;
    swatch.classList.add("is-visible");
    swatch.title = `Couleur 0 fixée: ${colour}`;
  }
  const wanted = colour.toUpperCase();
  for (const paletteSwatch of paletteSwatches()) {
    const own = paletteSwatch.dataset.color ?? "";
    const shown = rgbToHex(paletteSwatch.style.backgroundColor);
    paletteSwatch.classList.toggle("is-selected", own === colour || shown.toUpperCase() === wanted);
  }
  colour0Chosen();
}

// The system colour picker through a throw-away colour field; an abandoned pick leaves
// it behind until the next opening, which removes it first.
function openColor0Picker() {
  document.querySelector(".color0-picker")?.remove();
  const picker = document.createElement("input");
  picker.type = "color";
  picker.className = "color0-picker";
  picker.value = state.fixedColor0.toLowerCase();
  // The picker opens beside its field: put the field where the swatch is.
  const box = $("color0-preview")?.getBoundingClientRect();
  if (box) {
    picker.style.left = `${box.left}px`;
    picker.style.top = `${box.bottom}px`;
  }
  picker.addEventListener("input", () => selectColor0(picker.value));
  picker.addEventListener("change", () => {
    selectColor0(picker.value);
    picker.remove();
  });
  document.body.appendChild(picker);
  picker.click();
}

// ------------------------------------------------ palette cards

export function renderPalettes(palettes, tileMap = []) {
  const grid = $("palettes-grid");
  const summary = $("palette-summary");
  if (!grid || !summary) return;
  const emptyTiles = state.emptyTiles ?? [];
  const tilesOf = (index) => tileMap.filter((p, tile) => p === index && !emptyTiles[tile]).length;

  grid.replaceChildren();
  let used = 0;
  palettes.forEach((palette, index) => {
    const card = document.createElement("div");
    card.className = "palette-card";
    card.dataset.paletteIndex = String(index);
    const title = document.createElement("div");
    title.className = "palette-card__title";
    const tiles = tilesOf(index);
    title.textContent = `Palette ${index} (${tiles} tuiles)`;
    const colours = document.createElement("div");
    colours.className = "palette-card__colors";
    for (const colour of palette) colours.appendChild(paletteSwatch(colour));
    card.append(title, colours);
    grid.appendChild(card);
    if (tiles > 0 && palette.some((colour) => colour !== state.fixedColor0 && colour !== "#000000")) used++;
  });

  const emptyCount = emptyTiles.filter(Boolean).length;
  let text = `${used} palette(s)`;
  if (emptyCount > 0) text += ` — ${emptyTiles.length - emptyCount}/${emptyTiles.length} tuiles actives`;
  summary.textContent = text;
}

function paletteSwatch(colour) {
  const swatch = document.createElement("div");
  swatch.className = "palette-swatch";
  swatch.dataset.color = colour;
  swatch.style.backgroundColor = colour;
  const { r, g, b } = hexToRGB333(colour);
  swatch.title = `R:${r} G:${g} B:${b} (${colour})`;
  if (colour.toUpperCase() === state.fixedColor0.toUpperCase()) swatch.classList.add("is-selected");
  swatch.addEventListener("click", () => selectColor0(colour));
  return swatch;
}

// ------------------------------------------------ conversion

// The request as the command's JSON text. The mask, one byte per source pixel (24 million
// for a camera picture), is written straight from its bytes into the text.
function buildConversionRequest() {
  const fixed = $("color0-mode")?.value === "fixed";
  const mask = getDitherMaskData();
  const before = {
    inputPath: state.inputImage,
    resizeMethod: $("resize-method")?.value ?? RESIZE_METHODS[0],
    paletteCount: leadingInteger($("palette-count")?.value),
    ditherMode: $("dither-mode")?.value ?? "none",
    backgroundColor: fixed ? state.fixedColor0 : $("background-color")?.value ?? "#000000",
    keepRatio: Boolean($("keep-ratio")?.checked),
    curveLut: getCurveLUT(),
    targetWidth: parseInt($("output-width-tiles")?.value, 10) * TILE_SIZE,
    targetHeight: parseInt($("output-height-tiles")?.value, 10) * TILE_SIZE,
    useDitherMask: mask.use,
  };
  const after = {
    maskWidth: mask.width,
    maskHeight: mask.height,
    paletteGroupConstraints: getPaletteGroupConstraints(),
    seed: state.seed,
  };
  const text = `${JSON.stringify(before).slice(0, -1)},"ditherMask":${byteListJson(mask.data)},${JSON.stringify(after).slice(1)}`;
  return { text, targetWidth: before.targetWidth, targetHeight: before.targetHeight };
}

function showOutputMessage(text) {
  const view = $("output-canvas");
  if (!view) return;
  const message = document.createElement("p");
  message.className = "viewer__placeholder";
  message.textContent = text;
  view.replaceChildren(message);
}

const CONVERSION_FAILED = "Erreur de conversion";

function showConversionFailure(reason) {
  const view = $("output-canvas");
  if (view) {
    const message = document.createElement("div");
    message.className = "viewer__placeholder viewer__failure";
    const title = document.createElement("p");
    title.className = "viewer__failure-title";
    title.textContent = CONVERSION_FAILED;
    const detail = document.createElement("p");
    detail.className = "viewer__failure-reason";
    detail.textContent = reason;
    message.append(title, detail);
    view.replaceChildren(message);
  }
  const meta = $("output-meta");
  if (meta) meta.textContent = CONVERSION_FAILED;
}

async function runConversion() {
  if (!state.inputImage) {
    console.warn("Aucune image source sélectionnée.");
    return;
  }
  if (state.isConverting) return;

  resetTileEditorState();
  showOutputMessage("Conversion en cours...");
  showProgress(true);
  updateProgress(0, "Démarrage de la conversion...");

  let unlisten = null;
  try {
    await nextAnimationFrame();
    await nextAnimationFrame();
    unlisten = await listen("conversion-progress", (event) => {
      const progress = event?.payload ?? {};
      updateProgress(progress.percent, progress.stage);
    });
    const request = buildConversionRequest();
    const result = await invokeText("run_conversion", request.text);
    takeOverResult(result, request.targetWidth, request.targetHeight);
  } catch (error) {
    console.error("Conversion error:", error);
    updateProgress(0, CONVERSION_FAILED);
    // The view says why and never shows the previous picture, which would pass for this
    // conversion's; the previous result stays in `state`, and the exports still use it.
    showConversionFailure(errorText(error));
  } finally {
    if (typeof unlisten === "function") unlisten();
    setTimeout(() => showProgress(false), PROGRESS_HIDE_DELAY_MS);
  }
}

function takeOverResult(result, width, height) {
  state.palettes = result.palettes;
  state.tilePaletteMap = result.tile_palette_map;
  state.emptyTiles = result.empty_tiles;
  state.tileToUnique = result.tile_to_unique;
  state.outputImageBase64 = result.preview_base64;

  const total = result.tile_count;
  const unique = result.unique_tile_count;
  state.tileStats = {
    total,
    unique,
    duplicates: total - unique,
    tilesBytes: unique * TILE_BYTES,
    batBytes: total * BAT_ENTRY_BYTES,
  };

  const canvas = buildOutputView(width, height);
  state.outputWidth = width;
  state.outputHeight = height;
  drawPreview(canvas, result.preview_base64);

  writeConversionStatistics();
  applyZoom("output");
  renderPalettes(state.palettes, state.tilePaletteMap);
  setupTileHover();
}

function buildOutputView(width, height) {
  const view = $("output-canvas");
  const canvas = document.createElement("canvas");
  canvas.id = "output-image-canvas";
  canvas.className = "viewer__image";
  canvas.width = width;
  canvas.height = height;
  if (!view) return canvas;

  const { stage, wrapper } = newViewerStage();
  const lockOverlay = document.createElement("canvas");
  lockOverlay.id = "tile-lock-overlay";
  lockOverlay.className = "tile-lock-overlay";
  lockOverlay.width = width;
  lockOverlay.height = height;
  const highlight = document.createElement("div");
  highlight.id = "tile-highlight";
  highlight.className = "tile-highlight";
  const zoom = document.createElement("canvas");
  zoom.id = "tile-zoom";
  zoom.className = "tile-zoom";
  zoom.width = 80;
  zoom.height = 80;

  wrapper.append(canvas, lockOverlay);
  stage.append(highlight);
  view.replaceChildren(stage, zoom);
  return canvas;
}

function drawPreview(canvas, previewBase64) {
  const preview = new Image();
  preview.addEventListener("load", () => {
    // A later conversion has replaced this canvas: its own preview draws there.
    if (!canvas.isConnected) return;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(preview, 0, 0);
    state.originalImageData = ctx.getImageData(0, 0, canvas.width, canvas.height);
    applyCrtBlur();
    drawHistogram();
  });
  preview.addEventListener("error", () => console.error("Conversion error:", "the preview could not be decoded"));
  preview.src = `data:image/png;base64,${previewBase64}`;
}

function formatKilobytes(bytes) {
  return (Math.round((bytes / 1024) * 10) / 10).toFixed(1);
}

export function writeConversionStatistics() {
  const meta = $("output-meta");
  if (!meta) return;
  const { total, unique, duplicates, tilesBytes, batBytes } = state.tileStats;
  const estimate = tilesBytes + batBytes;
  const exceeded = estimate > VRAM_CAPACITY_BYTES;

  const vram = document.createElement("span");
  if (exceeded) vram.className = "vram-exceeded";
  vram.textContent =
    `VRAM: ${formatKilobytes(estimate)} Ko (BAT: ${batBytes} + Tuiles: ${tilesBytes})` +
    (exceeded ? " — capacité VRAM dépassée" : "");
  meta.replaceChildren(
    document.createTextNode(`${total} tuiles (${unique} uniques, ${duplicates} doublons)`),
    document.createElement("br"),
    vram,
  );
}

export function bindConversionPanel() {
  on("open-image", "click", openImage);
  on("run-conversion", "click", runConversion);
  on("color0-mode", "change", updateColor0Preview);
  on("dither-seed", "change", onSeedChanged);
  on("randomize-seed", "click", randomizeSeed);
  on("bat-size", "change", updateSizeConstraints);
  const widthSlider = on("output-width-tiles", "input", () => onSizeSliderInput(widthSlider, "output-width-value"));
  const heightSlider = on("output-height-tiles", "input", () => onSizeSliderInput(heightSlider, "output-height-value"));
  on("offset-x", "input", updateSizeConstraints);
  on("offset-y", "input", updateSizeConstraints);
  updateSizeConstraints();
  on("background-color", "input", onBackgroundColorInput);
  on("color0-preview", "click", openColor0Picker);
}
