// The palette-group editor on the source view: a grid of virtual tiles, one cell per output
// tile, painted with the group whose tiles must share a palette. Entry points for the others:
//   initPaletteGroupsCanvas()         build or rebuild the grid for the shown picture and output size
//   togglePaletteGroupsEditing(false) turn the editor off before the source view is replaced
//   getPaletteGroupConstraints()      one value per output tile (-1 none) for the conversion request
//   restoreGroupGrid(w, h, cells)     a stored grid drawn back, as one fresh undo step
import { $, on, bindBrushSizeSlider, pointerToCanvasPixels } from "../lib/dom.js";
import { pushHistory, stepHistory, clearHistory } from "../lib/history.js";
import { outputTilesFromControls } from "../controls.js";
import { PALETTE_COUNT, TILE_SIZE } from "../pce.js";
import { state, markProjectDirty } from "../state.js";

const NO_GROUP = -1;
const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

// A stored cell may hold anything; only a whole number the conversion can decode is sent.
function constraintOfCell(row, column) {
  const value = state.paletteGroups.assignments[row]?.[column];
  if (!Number.isInteger(value) || value < INT32_MIN || value > INT32_MAX) return NO_GROUP;
  return value;
}

// Where the engine places the picture in the output: fitted with its aspect ratio kept
// (sizes rounded half away from zero, at least 1, centred, odd leftovers to the right and
// bottom), or stretched over the whole output.
function enginePlacement(sourceWidth, sourceHeight, targetWidth, targetHeight, keepRatio) {
  if (!keepRatio) return { x: 0, y: 0, width: targetWidth, height: targetHeight };
  let width = sourceWidth;
  let height = sourceHeight;
  if (sourceWidth !== targetWidth || sourceHeight !== targetHeight) {
    const across = targetWidth / sourceWidth;
    const down = targetHeight / sourceHeight;
    const ratio = Number.isNaN(across) ? down : Math.min(across, down);
    width = fittedLength(sourceWidth, ratio, Math.max(targetWidth, 1));
    height = fittedLength(sourceHeight, ratio, Math.max(targetHeight, 1));
  }
  return {
    x: width <= targetWidth ? Math.floor((targetWidth - width) / 2) : 0,
    y: height <= targetHeight ? Math.floor((targetHeight - height) / 2) : 0,
    width,
    height,
  };
}

function fittedLength(length, ratio, limit) {
  const scaled = Math.sign(length * ratio) * Math.round(Math.abs(length * ratio));
  if (!(scaled >= 1)) return 1;
  return Math.min(scaled, limit);
}

// Overlaps thinner than this come from rounding, not from a cell reaching a tile.
const LEAST_OVERLAP = 1e-7;

// Each painted cell over the picture votes, with the area it covers, for every output tile
// that shows part of that area; a tile takes the group with the largest area, the lower
// group number on a tie. Cells past the picture's edge cover nothing of it.
function votedConstraints(groups, across, down, picture, keepRatio) {
  const sourceWidth = picture.naturalWidth;
  const sourceHeight = picture.naturalHeight;
  const place = enginePlacement(sourceWidth, sourceHeight, across * TILE_SIZE, down * TILE_SIZE, keepRatio);
  const scaleX = place.width / sourceWidth;
  const scaleY = place.height / sourceHeight;
  const votes = new Map();
  for (let row = 0; row < groups.gridHeight; row++) {
    for (let column = 0; column < groups.gridWidth; column++) {
      const group = constraintOfCell(row, column);
      if (group < 0) continue;
      const left = column * groups.virtualTileWidth;
      const top = row * groups.virtualTileHeight;
      const right = Math.min(left + groups.virtualTileWidth, sourceWidth);
      const bottom = Math.min(top + groups.virtualTileHeight, sourceHeight);
      if (!(right > left && bottom > top)) continue;
      const x0 = place.x + left * scaleX;
      const x1 = place.x + right * scaleX;
      const y0 = place.y + top * scaleY;
      const y1 = place.y + bottom * scaleY;
      const lastColumn = Math.min(across - 1, Math.ceil(x1 / TILE_SIZE) - 1);
      const lastRow = Math.min(down - 1, Math.ceil(y1 / TILE_SIZE) - 1);
      for (let ty = Math.max(0, Math.floor(y0 / TILE_SIZE)); ty <= lastRow; ty++) {
        const high = Math.min(y1, (ty + 1) * TILE_SIZE) - Math.max(y0, ty * TILE_SIZE);
        if (high <= LEAST_OVERLAP) continue;
        for (let tx = Math.max(0, Math.floor(x0 / TILE_SIZE)); tx <= lastColumn; tx++) {
          const wide = Math.min(x1, (tx + 1) * TILE_SIZE) - Math.max(x0, tx * TILE_SIZE);
          if (wide <= LEAST_OVERLAP) continue;
          const tile = ty * across + tx;
          if (!votes.has(tile)) votes.set(tile, new Map());
          const areas = votes.get(tile);
          areas.set(group, (areas.get(group) ?? 0) + wide * high);
        }
      }
    }
  }
  const constraints = new Array(across * down).fill(NO_GROUP);
  for (const [tile, areas] of votes) {
    let best = NO_GROUP;
    let bestArea = 0;
    for (const [group, area] of areas) {
      const tie = Math.abs(area - bestArea) <= LEAST_OVERLAP;
      if ((area > bestArea && !tie) || (tie && group < best)) {
        best = group;
        bestArea = area;
      }
    }
    constraints[tile] = best;
  }
  return constraints;
}

export function getPaletteGroupConstraints() {
  const groups = state.paletteGroups;
  if (groups.assignments.length === 0) return [];
  const { across, down } = outputTilesFromControls();
  const keepRatio = Boolean($("keep-ratio")?.checked);

  // The grid is the output's own tiles: each cell is its tile.
  if (!keepRatio && groups.gridWidth === across && groups.gridHeight === down) {
    const constraints = [];
    for (let y = 0; y < down; y++) for (let x = 0; x < across; x++) constraints.push(constraintOfCell(y, x));
    return constraints;
  }

  const picture = $("source-image");
  if (!picture || !picture.naturalWidth || !picture.naturalHeight) return [];
  return votedConstraints(groups, across, down, picture, keepRatio);
}

const PALETTE_GROUP_COLORS = [
  "#FF6B6B", "#4ECDC4", "#45B7D1", "#96CEB4", "#FFEAA7", "#DDA0DD", "#98D8C8", "#F7DC6F",
  "#BB8FCE", "#85C1E9", "#F8B500", "#58D68D", "#EC7063", "#5DADE2", "#AF7AC5", "#45B39D",
];
// One group per palette, each with its colour.
const PALETTE_GROUP_COUNT = PALETTE_COUNT;

function emptyAssignments(columns, rows) {
  return Array.from({ length: rows }, () => new Array(columns).fill(null));
}

function copyAssignments(rows) {
  return rows.map((row) => (Array.isArray(row) ? row.slice() : []));
}

// Cells are rounded up so that the grid covers the whole picture.
function calculateVirtualTileGrid(sourceWidth, sourceHeight, outputWidthTiles, outputHeightTiles) {
  const groups = state.paletteGroups;
  groups.gridWidth = outputWidthTiles;
  groups.gridHeight = outputHeightTiles;
  groups.virtualTileWidth = Math.ceil(sourceWidth / outputWidthTiles);
  groups.virtualTileHeight = Math.ceil(sourceHeight / outputHeightTiles);
}

export function initPaletteGroupsCanvas() {
  const picture = $("source-image");
  const wrapper = picture?.closest(".viewer__image-wrapper");
  // The size is known only once the picture has loaded; its load builds the grid then.
  if (!picture || !wrapper || !picture.naturalWidth || !picture.naturalHeight) return;
  const groups = state.paletteGroups;
  const { across, down } = outputTilesFromControls();
  if (across < 1 || down < 1) return;
  calculateVirtualTileGrid(picture.naturalWidth, picture.naturalHeight, across, down);

  let canvas = wrapper.querySelector(".palette-groups-canvas");
  if (!canvas) {
    canvas = document.createElement("canvas");
    canvas.className = "palette-groups-canvas";
    wrapper.appendChild(canvas);
  }
  // Setting a canvas's size, even to the one it has, allocates and clears it again: a
  // camera photo's worth at every step of a size slider. The overlay is drawn whole below.
  if (canvas.width !== picture.naturalWidth) canvas.width = picture.naturalWidth;
  if (canvas.height !== picture.naturalHeight) canvas.height = picture.naturalHeight;
  canvas.classList.toggle("is-editing", groups.isEditing);
  canvas.classList.toggle("is-visible", groups.isEditing);
  groups.canvas = canvas;
  groups.ctx = canvas.getContext("2d");

  const rows = groups.assignments;
  if (rows.length === 0 || rows.length !== groups.gridHeight || rows[0]?.length !== groups.gridWidth) {
    groups.assignments = emptyAssignments(groups.gridWidth, groups.gridHeight);
    clearHistory(groups);
    savePaletteGroupsState();
  }
  setupPaletteGroupsDrawing(canvas);
  renderPaletteGroupsOverlay();
}

function setupPaletteGroupsDrawing(canvas) {
  canvas.onmousedown = handlePaletteGroupsMouseDown;
  canvas.onmousemove = handlePaletteGroupsMouseMove;
  canvas.onmouseup = handlePaletteGroupsMouseUp;
  canvas.onmouseleave = handlePaletteGroupsMouseUp;
  canvas.ondragstart = (event) => event.preventDefault();
}

function handlePaletteGroupsMouseDown(event) {
  const groups = state.paletteGroups;
  // A Shift-press belongs to the view, which pans.
  if (!groups.isEditing || event.shiftKey) return;
  event.preventDefault();
  groups.isDrawing = true;
  applyPaletteGroupsBrush(event);
}

function handlePaletteGroupsMouseMove(event) {
  if (state.paletteGroups.isDrawing) applyPaletteGroupsBrush(event);
}

// A stroke is one undo step.
function handlePaletteGroupsMouseUp() {
  const groups = state.paletteGroups;
  if (!groups.isDrawing) return;
  groups.isDrawing = false;
  savePaletteGroupsState();
}

function applyPaletteGroupsBrush(event) {
  const groups = state.paletteGroups;
  if (!groups.canvas || !(groups.virtualTileWidth > 0) || !(groups.virtualTileHeight > 0)) return;
  const point = pointerToCanvasPixels(groups.canvas, event);
  if (!point) return;
  const column = Math.floor(point.x / groups.virtualTileWidth);
  const row = Math.floor(point.y / groups.virtualTileHeight);
  if (column < 0 || column >= groups.gridWidth || row < 0 || row >= groups.gridHeight) return;
  const reach = Math.floor(groups.brushSize / 2);
  const value = groups.tool === "eraser" ? null : groups.selectedGroup;
  for (let r = row - reach; r <= row + reach; r++) {
    if (r < 0 || r >= groups.gridHeight || !groups.assignments[r]) continue;
    for (let c = column - reach; c <= column + reach; c++) {
      if (c >= 0 && c < groups.gridWidth) groups.assignments[r][c] = value;
    }
  }
  renderPaletteGroupsOverlay();
}

function renderPaletteGroupsOverlay() {
  const groups = state.paletteGroups;
  const { canvas, ctx } = groups;
  if (!canvas || !ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const cellWidth = groups.virtualTileWidth;
  const cellHeight = groups.virtualTileHeight;
  groups.assignments.forEach((row, r) => {
    if (!Array.isArray(row)) return;
    row.forEach((group, c) => {
      // A stored value that names no group is shown as an empty cell.
      const colour = Number.isInteger(group) ? PALETTE_GROUP_COLORS[group] : undefined;
      if (!colour) return;
      ctx.fillStyle = colour;
      ctx.fillRect(c * cellWidth, r * cellHeight, cellWidth, cellHeight);
    });
  });
  ctx.strokeStyle = "rgba(255, 255, 255, 0.2)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let c = 0; c <= groups.gridWidth; c++) {
    ctx.moveTo(c * cellWidth, 0);
    ctx.lineTo(c * cellWidth, canvas.height);
  }
  for (let r = 0; r <= groups.gridHeight; r++) {
    ctx.moveTo(0, r * cellHeight);
    ctx.lineTo(canvas.width, r * cellHeight);
  }
  ctx.stroke();
}

export function savePaletteGroupsState() {
  const groups = state.paletteGroups;
  markProjectDirty();
  pushHistory(groups, copyAssignments(groups.assignments));
}

function restorePaletteGroupsSnapshot(snapshot) {
  if (!snapshot) return;
  state.paletteGroups.assignments = copyAssignments(snapshot);
  renderPaletteGroupsOverlay();
}

// A stored grid (a project's): its cells over the mask's size, as the history's only step.
export function restoreGroupGrid(gridWidth, gridHeight, assignments) {
  const groups = state.paletteGroups;
  clearHistory(groups);
  groups.gridWidth = gridWidth;
  groups.gridHeight = gridHeight;
  groups.assignments = copyAssignments(assignments);
  if (!groups.canvas) return;
  groups.virtualTileWidth = state.mask.width / groups.gridWidth;
  groups.virtualTileHeight = state.mask.height / groups.gridHeight;
  groups.canvas.width = state.mask.width;
  groups.canvas.height = state.mask.height;
  renderPaletteGroupsOverlay();
  savePaletteGroupsState();
}

function undoPaletteGroups() {
  restorePaletteGroupsSnapshot(stepHistory(state.paletteGroups, -1));
}

function redoPaletteGroups() {
  restorePaletteGroupsSnapshot(stepHistory(state.paletteGroups, +1));
}

function clearPaletteGroups() {
  const groups = state.paletteGroups;
  if (groups.gridWidth < 1 || groups.gridHeight < 1) return;
  groups.assignments = emptyAssignments(groups.gridWidth, groups.gridHeight);
  renderPaletteGroupsOverlay();
  savePaletteGroupsState();
}

function setPaletteGroupsTool(tool) {
  state.paletteGroups.tool = tool;
  $("pg-brush")?.classList.toggle("is-active", tool === "brush");
  $("pg-eraser")?.classList.toggle("is-active", tool === "eraser");
}

function selectPaletteGroup(group) {
  state.paletteGroups.selectedGroup = group;
  for (const button of document.querySelectorAll("#palette-groups-selector .pg-group-btn")) {
    button.classList.toggle("is-selected", Number(button.dataset.group) === group);
  }
}

function initPaletteGroupsSelector() {
  const selector = $("palette-groups-selector");
  if (!selector || selector.querySelector(".pg-group-btn")) return;
  for (let group = 0; group < PALETTE_GROUP_COUNT; group++) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "pg-group-btn";
    button.dataset.group = String(group);
    button.textContent = group.toString(16).toUpperCase();
    button.title = `Groupe ${group}`;
    button.classList.toggle("is-selected", group === state.paletteGroups.selectedGroup);
    button.addEventListener("click", () => selectPaletteGroup(group));
    selector.appendChild(button);
  }
}

// What turning the editor on turns off (the dither-mask editor: the two are never on
// together), plugged in at start-up.
let editingStarts = () => {};

export function whenGroupEditingStarts(handler) {
  editingStarts = handler;
}

export function togglePaletteGroupsEditing(enabled) {
  const groups = state.paletteGroups;
  if (enabled) editingStarts();
  groups.isEditing = Boolean(enabled);
  groups.canvas?.classList.toggle("is-editing", groups.isEditing);
  groups.canvas?.classList.toggle("is-visible", groups.isEditing);
  $("palette-groups-tools")?.classList.toggle("is-visible", groups.isEditing);
  $("palette-groups-toggle")?.classList.toggle("is-active", groups.isEditing);
}

export function runPaletteGroupsShortcut(shortcut) {
  if (shortcut.action === "undo") undoPaletteGroups();
  else if (shortcut.action === "redo") redoPaletteGroups();
  else if (shortcut.action === "toggle-tool") setPaletteGroupsTool(state.paletteGroups.tool === "brush" ? "eraser" : "brush");
  else if (shortcut.action === "select-group") selectPaletteGroup(shortcut.group);
}

export function setupPaletteGroupsEventListeners() {
  initPaletteGroupsSelector();
  on("palette-groups-toggle", "click", () => togglePaletteGroupsEditing(!state.paletteGroups.isEditing));
  on("pg-brush", "click", () => setPaletteGroupsTool("brush"));
  on("pg-eraser", "click", () => setPaletteGroupsTool("eraser"));
  bindBrushSizeSlider("pg-brush-size", "pg-brush-size-value", state.paletteGroups);
  on("pg-undo", "click", undoPaletteGroups);
  on("pg-redo", "click", redoPaletteGroups);
  on("pg-clear", "click", clearPaletteGroups);
}
