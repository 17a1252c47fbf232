// The tile editor on the output view: pixel touch-ups in the page's copy of the output
// (never exported) and moving a tile to another palette (exported through
// `state.tilePaletteMap`). A step is one brush stroke or one palette move; each step
// stores a whole snapshot of pixels and map.
import { $, on } from "../lib/dom.js";
import { pushHistory } from "../lib/history.js";
import { applyCrtBlur, clearTileHover, drawHistogram } from "../inspection.js";
import { TILE_SIZE, colourChannels, findClosestColorInPalette, hexToRGB333 } from "../pce.js";
import { newTileEditorRecord, state } from "../state.js";

const LOCKED_TILE_SHADE = "rgba(0, 0, 0, 0.5)";
const DEFAULT_OUTPUT_SIDE = 256;
const CONTEXT_MENU_WIDTH = 180;
const CONTEXT_MENU_HEIGHT = 40;
const CONTEXT_MENU_MARGIN = 10;

function outputSize() {
  return { width: state.outputWidth || DEFAULT_OUTPUT_SIDE, height: state.outputHeight || DEFAULT_OUTPUT_SIDE };
}

function tilesPerRow() {
  return Math.floor(outputSize().width / TILE_SIZE);
}

// The pixels belong to the canvas now shown: right after a new conversion is drawn the
// old pixels may still be in `state` for a moment, and must not be painted onto it.
function editablePixels() {
  const imageData = state.originalImageData;
  const canvas = $("output-image-canvas");
  if (!imageData || !canvas || imageData.width !== canvas.width || imageData.height !== canvas.height) return null;
  return imageData;
}

function getTileAndPixelFromEvent(event) {
  const none = { tileIndex: -1, paletteIndex: null, x: -1, y: -1 };
  const picture = $("output-canvas")?.querySelector(".viewer__image");
  if (!picture) return none;
  const box = picture.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return none;
  const x = Math.floor(((event.clientX - box.left) * picture.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * picture.height) / box.height);
  const { width, height } = outputSize();
  if (x < 0 || x >= width || y < 0 || y >= height) return none;
  const tileIndex = Math.floor(y / TILE_SIZE) * tilesPerRow() + Math.floor(x / TILE_SIZE);
  return { tileIndex, paletteIndex: state.tilePaletteMap[tileIndex], x, y };
}

function isTileLocked(tileIndex) {
  return Boolean(state.tileEditor.lockedTiles[tileIndex]);
}

// ------------------------------------------------ on, off, tools

function toggleTileEditing(enabled) {
  const editor = state.tileEditor;
  editor.isEditing = Boolean(enabled);
  const view = $("output-canvas");
  $("tile-editor-toggle")?.classList.toggle("is-active", editor.isEditing);
  $("tile-editor-tools")?.classList.toggle("is-visible", editor.isEditing);
  view?.classList.toggle("tile-editing", editor.isEditing);
  view?.classList.toggle("tool-select", editor.isEditing && editor.tool === "select");
  if (editor.isEditing) {
    // The hover stays off while the editor is on.
    clearTileHover({ hideZoom: true });
    return;
  }
  editor.isDrawing = false;
  editor.lastPixel = null;
  unlockAllTiles();
  editor.selectedColor = null;
  editor.activePaletteIndex = null;
}

function setTileEditorTool(tool) {
  const editor = state.tileEditor;
  editor.tool = tool;
  $("tile-editor-brush")?.classList.toggle("is-active", tool === "brush");
  $("tile-editor-select")?.classList.toggle("is-active", tool === "select");
  $("output-canvas")?.classList.toggle("tool-select", editor.isEditing && tool === "select");
}

// ------------------------------------------------ lock

function lockTilesExceptPalette(palette) {
  const editor = state.tileEditor;
  const { width, height } = outputSize();
  const count = Math.floor(width / TILE_SIZE) * Math.floor(height / TILE_SIZE);
  editor.lockedTiles = Array.from({ length: count }, (_, tile) => state.tilePaletteMap[tile] !== palette);
  editor.activePaletteIndex = palette;
  drawLockedTileOverlay();
}

function unlockAllTiles() {
  const editor = state.tileEditor;
  editor.lockedTiles = [];
  editor.activePaletteIndex = null;
  const overlay = $("tile-lock-overlay");
  if (!overlay) return;
  overlay.getContext("2d").clearRect(0, 0, overlay.width, overlay.height);
  overlay.classList.remove("is-active");
}

function drawLockedTileOverlay() {
  const overlay = $("tile-lock-overlay");
  if (!overlay) return;
  const ctx = overlay.getContext("2d");
  ctx.clearRect(0, 0, overlay.width, overlay.height);
  ctx.fillStyle = LOCKED_TILE_SHADE;
  const perRow = tilesPerRow();
  state.tileEditor.lockedTiles.forEach((locked, tile) => {
    if (!locked) return;
    ctx.fillRect((tile % perRow) * TILE_SIZE, Math.floor(tile / perRow) * TILE_SIZE, TILE_SIZE, TILE_SIZE);
  });
  overlay.classList.add("is-active");
}

// ------------------------------------------------ brush colours

function updateTileEditorPalette(palette) {
  const row = $("tile-editor-palette");
  if (!row || palette === null || palette === undefined) return;
  const colours = state.palettes[palette];
  if (!colours) return;
  const editor = state.tileEditor;
  const number = $("tile-editor-palette-num");
  if (number) number.textContent = String(palette);
  row.replaceChildren();
  colours.forEach((colour, i) => {
    const swatch = document.createElement("button");
    swatch.type = "button";
    swatch.className = "tile-editor-swatch";
    swatch.style.backgroundColor = colour;
    const { r, g, b } = hexToRGB333(colour);
    swatch.title = `R:${r} G:${g} B:${b} (${colour}, index ${i})`;
    swatch.dataset.colorIndex = String(i);
    if (i === 1 && editor.selectedColor === null) {
      editor.selectedColor = colour;
      swatch.classList.add("is-selected");
    } else if (editor.selectedColor !== null && colour.toUpperCase() === editor.selectedColor.toUpperCase()) {
      swatch.classList.add("is-selected");
    }
    swatch.addEventListener("click", () => selectTileEditorColor(colour, swatch));
    row.appendChild(swatch);
  });
}

function selectTileEditorColor(colour, swatch) {
  state.tileEditor.selectedColor = colour;
  for (const other of document.querySelectorAll("#tile-editor-palette .tile-editor-swatch")) {
    other.classList.toggle("is-selected", other === swatch);
  }
}

// ------------------------------------------------ brush strokes

function startTileEditorDraw(event) {
  const editor = state.tileEditor;
  // The right button belongs to the tile menu.
  if (!editor.isEditing || event.button === 2) return;
  const hit = getTileAndPixelFromEvent(event);
  if (hit.tileIndex < 0) return;
  const empty = Boolean(state.emptyTiles[hit.tileIndex]);

  if (editor.tool === "select") {
    if (empty || hit.paletteIndex === undefined) return;
    lockTilesExceptPalette(hit.paletteIndex);
    updateTileEditorPalette(hit.paletteIndex);
    return;
  }
  if (editor.activePaletteIndex === null || isTileLocked(hit.tileIndex) || empty) return;
  if (!editablePixels()) return;
  saveTileEditorState();
  editor.isDrawing = true;
  editor.lastPixel = null;
  if (editor.selectedColor) drawPixelAt(hit.x, hit.y);
}

// Empty tiles are refused only at the press: a stroke paints unlocked empty tiles.
function drawTileEditorPixel(event) {
  const editor = state.tileEditor;
  if (!editor.isDrawing || !editor.isEditing) return;
  const hit = getTileAndPixelFromEvent(event);
  if (hit.tileIndex < 0 || isTileLocked(hit.tileIndex)) return;
  const key = `${hit.x},${hit.y}`;
  if (key === editor.lastPixel) return;
  editor.lastPixel = key;
  if (editor.selectedColor) drawPixelAt(hit.x, hit.y);
}

function stopTileEditorDraw() {
  const editor = state.tileEditor;
  if (!editor.isDrawing) return;
  editor.isDrawing = false;
  editor.lastPixel = null;
  drawHistogram();
}

function drawPixelAt(x, y) {
  const imageData = editablePixels();
  const channels = colourChannels(state.tileEditor.selectedColor);
  if (!imageData || !channels) return;
  if (x < 0 || y < 0 || x >= imageData.width || y >= imageData.height) return;
  const at = (y * imageData.width + x) * 4;
  imageData.data[at] = channels.r;
  imageData.data[at + 1] = channels.g;
  imageData.data[at + 2] = channels.b;
  imageData.data[at + 3] = 255;
  applyCrtBlur();
}

// ------------------------------------------------ history
// `history` holds the state before each kept step; the newest state joins it at the
// first undo so that redo can return there. `historyIndex` is the latest step not undone.

function tileEditorSnapshot() {
  const imageData = state.originalImageData;
  return {
    pixels: new ImageData(new Uint8ClampedArray(imageData.data), imageData.width, imageData.height),
    map: state.tilePaletteMap.slice(),
  };
}

function saveTileEditorState() {
  const editor = state.tileEditor;
  if (!state.originalImageData) return;
  pushHistory(editor, tileEditorSnapshot());
}

function restoreTileEditorSnapshot(snapshot) {
  const { pixels, map } = snapshot;
  state.originalImageData = new ImageData(new Uint8ClampedArray(pixels.data), pixels.width, pixels.height);
  state.tilePaletteMap = map.slice();
  applyCrtBlur();
  const palette = state.tileEditor.activePaletteIndex;
  if (palette !== null) lockTilesExceptPalette(palette);
  drawHistogram();
}

function undoTileEditor() {
  const editor = state.tileEditor;
  if (editor.historyIndex < 0 || !state.originalImageData) return;
  if (editor.historyIndex === editor.history.length - 1) editor.history.push(tileEditorSnapshot());
  restoreTileEditorSnapshot(editor.history[editor.historyIndex]);
  editor.historyIndex--;
}

function redoTileEditor() {
  const editor = state.tileEditor;
  const next = editor.history[editor.historyIndex + 2];
  if (!next) return;
  restoreTileEditorSnapshot(next);
  editor.historyIndex++;
}

export function resetTileEditorState() {
  Object.assign(state.tileEditor, newTileEditorRecord());
  toggleTileEditing(false);
  setTileEditorTool("brush");
  $("tile-editor-palette")?.replaceChildren();
  const number = $("tile-editor-palette-num");
  if (number) number.textContent = "-";
}

export function runTileEditorShortcut(action) {
  if (action === "undo") undoTileEditor();
  else if (action === "redo") redoTileEditor();
  else if (action === "toggle-tool") setTileEditorTool(state.tileEditor.tool === "brush" ? "select" : "brush");
}

// ------------------------------------------------ tile menu and palette selector

function handleTileContextMenu(event) {
  const editor = state.tileEditor;
  // With the select tool or the editor off, the web view keeps its own menu.
  if (!editor.isEditing || editor.tool !== "brush") return;
  event.preventDefault();
  const hit = getTileAndPixelFromEvent(event);
  if (hit.tileIndex < 0 || state.emptyTiles[hit.tileIndex]) return;
  editor.contextMenuTileIndex = hit.tileIndex;
  showTileContextMenu(event.clientX, event.clientY);
}

export function showTileContextMenu(x, y) {
  const menu = $("tile-context-menu");
  if (!menu) return;
  menu.style.left = `${Math.min(x, window.innerWidth - CONTEXT_MENU_WIDTH - CONTEXT_MENU_MARGIN)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - CONTEXT_MENU_HEIGHT - CONTEXT_MENU_MARGIN)}px`;
  menu.classList.add("is-visible");
}

function hideTileContextMenu() {
  $("tile-context-menu")?.classList.remove("is-visible");
}

function showPaletteSelector() {
  hideTileContextMenu();
  const modal = $("palette-selector-modal");
  const grid = $("palette-selector-grid");
  if (!modal || !grid) return;
  const current = state.tilePaletteMap[state.tileEditor.contextMenuTileIndex];
  grid.replaceChildren();
  state.palettes.forEach((palette, i) => {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "palette-selector-item";
    const label = document.createElement("span");
    label.textContent = `Palette ${i}${i === current ? " (current)" : ""}`;
    if (i === current) item.classList.add("is-current");
    const colours = document.createElement("div");
    colours.className = "palette-selector-colors";
    for (const colour of palette) {
      const square = document.createElement("span");
      square.className = "palette-selector-color";
      square.style.backgroundColor = colour;
      colours.appendChild(square);
    }
    item.append(label, colours);
    item.addEventListener("click", () => convertTileToPalette(i));
    grid.appendChild(item);
  });
  modal.classList.add("is-visible");
}

function hidePaletteSelector() {
  $("palette-selector-modal")?.classList.remove("is-visible");
}

function convertTileToPalette(palette) {
  hidePaletteSelector();
  const editor = state.tileEditor;
  const tile = editor.contextMenuTileIndex;
  const colours = state.palettes[palette];
  const imageData = editablePixels();
  if (tile === null || !colours || !imageData) return;
  saveTileEditorState();

  const perRow = tilesPerRow();
  const left = (tile % perRow) * TILE_SIZE;
  const top = Math.floor(tile / perRow) * TILE_SIZE;
  const pixels = imageData.data;
  for (let y = top; y < top + TILE_SIZE; y++) {
    for (let x = left; x < left + TILE_SIZE; x++) {
      const at = (y * imageData.width + x) * 4;
      const nearest = findClosestColorInPalette(pixels[at], pixels[at + 1], pixels[at + 2], colours);
      pixels[at] = nearest.r;
      pixels[at + 1] = nearest.g;
      pixels[at + 2] = nearest.b;
    }
  }
  state.tilePaletteMap[tile] = palette;

  applyCrtBlur();
  lockTilesExceptPalette(palette);
  updateTileEditorPalette(palette);
  drawHistogram();
  editor.contextMenuTileIndex = null;
}

export function bindTileEditor() {
  on("tile-editor-toggle", "click", () => toggleTileEditing(!state.tileEditor.isEditing));
  on("tile-editor-brush", "click", () => setTileEditorTool("brush"));
  on("tile-editor-select", "click", () => setTileEditorTool("select"));
  on("tile-editor-undo", "click", undoTileEditor);
  on("tile-editor-redo", "click", redoTileEditor);
  on("output-canvas", "mousedown", startTileEditorDraw);
  on("output-canvas", "mousemove", drawTileEditorPixel);
  on("output-canvas", "mouseup", stopTileEditorDraw);
  on("output-canvas", "mouseleave", stopTileEditorDraw);
  on("output-canvas", "contextmenu", handleTileContextMenu);
  document.addEventListener("click", (event) => {
    const menu = $("tile-context-menu");
    if (menu && !menu.contains(event.target)) hideTileContextMenu();
  });
  on("convert-to-palette-btn", "click", showPaletteSelector);
  on("palette-selector-cancel", "click", hidePaletteSelector);
}
