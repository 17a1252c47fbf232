// Ombrilane II — the page: plain functions over one `state` record, grouped by the panel
// they serve. The shell's global object is the only way to the back end.

// ---------------------------------------------------------------- bridge handles

const SHELL_MISSING = "Ombrilane shell unavailable: the page must run inside the program";
const shell = window.__OMBRILANE__ ?? null;
if (!shell) console.error(SHELL_MISSING);

const invoke = shell ? shell.invoke.bind(shell) : () => Promise.reject(SHELL_MISSING);
const convertFileSrc = shell ? shell.convertFileSrc.bind(shell) : () => "";
const listen = shell ? shell.listen.bind(shell) : () => Promise.reject(SHELL_MISSING);

// ---------------------------------------------------------------- state

const MAX_SAFE_SEED = 9007199254740991;

function newDragRecord() {
  return { x: 0, y: 0, isDragging: false, lastX: 0, lastY: 0 };
}

// Also what a new conversion resets the tile editor to.
function newTileEditorRecord() {
  return {
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    selectedColor: null,
    activePaletteIndex: null,
    lockedTiles: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
    lastPixel: null,
    contextMenuTileIndex: null,
  };
}

const state = {
  inputImage: null,
  outputImageBase64: null,
  originalImageData: null,
  palettes: [],
  tilePaletteMap: [],
  emptyTiles: [],
  fixedColor0: "#000000",
  isConverting: false,
  hoveredTile: null,
  hoveredTileIndex: null,
  tileStats: { total: 0, unique: 0, duplicates: 0, tilesBytes: 0, batBytes: 0 },
  drag: { input: newDragRecord(), output: newDragRecord() },
  mask: {
    canvas: null,
    ctx: null,
    width: 0,
    height: 0,
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    brushSize: 20,
    shapeStart: null,
    previewCanvas: null,
    shapeFillMode: "black",
    polygonPoints: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
  },
  curvePoints: identityCurvePoints(),
  curveSelectedPoint: null,
  tileEditor: newTileEditorRecord(),
  paletteGroups: {
    canvas: null,
    ctx: null,
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    brushSize: 1,
    selectedGroup: 0,
    gridWidth: 0,
    gridHeight: 0,
    virtualTileWidth: 0,
    virtualTileHeight: 0,
    assignments: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
  },
  projectDirty: false,
  projectPath: null,
  isLoadingProject: false,
  seed: Date.now() % MAX_SAFE_SEED,
};

// ---------------------------------------------------------------- small helpers

const $ = (id) => document.getElementById(id);

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// A control that is missing from the markup is skipped; the page goes on without it.
function on(id, type, handler, options) {
  const element = $(id);
  if (element) element.addEventListener(type, handler, options);
  return element;
}

// The mask and group editors' brush sliders: the size (a number only) and its label.
function bindBrushSizeSlider(sliderId, labelId, editor) {
  on(sliderId, "input", (event) => {
    const size = parseInt(event.target.value, 10);
    if (Number.isFinite(size)) editor.brushSize = size;
    const label = $(labelId);
    if (label) label.textContent = event.target.value;
  });
}

function viewerElement() {
  return document.querySelector(".viewer");
}

// The editors' undo histories (`history`, `historyIndex`, `maxHistory` in each record):
// a new step drops the undone ones, and the oldest goes once the limit is passed.
function pushHistory(editor, snapshot) {
  editor.history.splice(editor.historyIndex + 1);
  editor.history.push(snapshot);
  if (editor.history.length > editor.maxHistory) editor.history.shift();
  editor.historyIndex = editor.history.length - 1;
}

// One step back (-1) or forward (+1): the snapshot to show, or undefined at either end.
function stepHistory(editor, step) {
  const index = editor.historyIndex + step;
  if (index < 0 || index >= editor.history.length) return undefined;
  editor.historyIndex = index;
  return editor.history[index];
}

function clearHistory(editor) {
  editor.history = [];
  editor.historyIndex = -1;
}

// ---------------------------------------------------------------- progress overlay

const DEFAULT_PROGRESS_TEXT = "Conversion en cours...";

function showProgress(show, text = DEFAULT_PROGRESS_TEXT) {
  const overlay = $("progress-overlay");
  const fill = $("progress-fill");
  const label = $("progress-text");
  if (show) {
    overlay?.classList.add("is-visible");
    if (label) label.textContent = text;
    if (fill) {
      fill.classList.add("is-indeterminate");
      fill.style.width = "0%";
    }
  } else {
    overlay?.classList.remove("is-visible");
    if (label) label.textContent = text;
    fill?.classList.remove("is-indeterminate");
  }
  state.isConverting = show;
}

function updateProgress(percent, text) {
  const fill = $("progress-fill");
  const label = $("progress-text");
  if (text && label) label.textContent = text;
  if (percent !== undefined && percent !== null && fill) {
    fill.classList.remove("is-indeterminate");
    fill.style.width = `${percent}%`;
  }
}

// ---------------------------------------------------------------- views: zoom and pan

const VIEWS = {
  input: { view: "input-canvas", zoom: "zoom-input" },
  output: { view: "output-canvas", zoom: "zoom-output" },
};
const MIN_ZOOM = 1;
const MAX_ZOOM = 8;

function zoomOf(target) {
  const slider = $(VIEWS[target].zoom);
  const zoom = slider ? parseInt(slider.value, 10) : 1;
  return Number.isFinite(zoom) ? zoom : 1;
}

// What zoom and pan move in a view: the stage, holding the picture's wrapper.
function newViewerStage() {
  const stage = document.createElement("div");
  stage.className = "viewer__stage";
  const wrapper = document.createElement("div");
  wrapper.className = "viewer__image-wrapper";
  stage.append(wrapper);
  return { stage, wrapper };
}

function applyZoom(target) {
  const view = $(VIEWS[target].view);
  const stage = view?.querySelector(".viewer__stage");
  if (!stage) return;
  const offset = state.drag[target];
  stage.style.transform = `translate(${offset.x}px, ${offset.y}px) scale(${zoomOf(target)})`;
}

// The editors own a plain press on their view; Shift still pans there.
function pressStartsPan(target, event) {
  if (event.shiftKey) return true;
  if (target === "input") return !state.mask.isEditing && !state.paletteGroups.isEditing;
  return !state.tileEditor.isEditing;
}

function setupDrag(target) {
  const view = $(VIEWS[target].view);
  if (!view) return;
  const drag = state.drag[target];

  view.addEventListener("selectstart", (event) => event.preventDefault());

  view.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !pressStartsPan(target, event)) return;
    event.preventDefault();
    drag.isDragging = true;
    drag.lastX = event.clientX;
    drag.lastY = event.clientY;
    view.classList.add("is-dragging");
  });

  window.addEventListener("mousemove", (event) => {
    if (!drag.isDragging) return;
    drag.x += event.clientX - drag.lastX;
    drag.y += event.clientY - drag.lastY;
    drag.lastX = event.clientX;
    drag.lastY = event.clientY;
    applyZoom(target);
  });

  window.addEventListener("mouseup", () => {
    if (!drag.isDragging) return;
    drag.isDragging = false;
    view.classList.remove("is-dragging");
  });

  view.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      const slider = $(VIEWS[target].zoom);
      if (!slider) return;
      const current = zoomOf(target);
      const next = clamp(event.deltaY > 0 ? current - 1 : current + 1, MIN_ZOOM, MAX_ZOOM);
      if (next === current) return;
      slider.value = String(next);
      applyZoom(target);
      saveSettings();
    },
    { passive: false },
  );
}

// ---------------------------------------------------------------- viewer height and split

const MIN_VIEWER_HEIGHT = 450;
const MAX_VIEWER_HEIGHT = 1200;
const MIN_SPLIT = 20;
const MAX_SPLIT = 80;

function applyViewerHeight(height) {
  const viewer = viewerElement();
  if (!viewer || !height) return;
  viewer.style.setProperty("--viewer-height", `${height}px`);
}

function applyViewerSplit(leftPercent) {
  const viewer = viewerElement();
  if (!viewer || !leftPercent) return;
  viewer.style.setProperty("--viewer-split", `${leftPercent}fr`);
  viewer.style.setProperty("--viewer-split-right", `${100 - leftPercent}fr`);
}

// Shared by the two handles: page cursor and text selection while a drag runs.
function beginPageDrag(cursor) {
  document.body.style.cursor = cursor;
  document.body.style.userSelect = "none";
}

function endPageDrag() {
  document.body.style.cursor = "";
  document.body.style.userSelect = "";
}

function setupViewerResize() {
  const handle = $("viewer-resize-handle");
  const viewer = viewerElement();
  if (!handle || !viewer) return;
  let drag = null;

  handle.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag = { startY: event.clientY, startHeight: viewer.getBoundingClientRect().height };
    handle.classList.add("is-dragging");
    beginPageDrag("ns-resize");
  });

  window.addEventListener("mousemove", (event) => {
    if (!drag) return;
    const raw = drag.startHeight + (event.clientY - drag.startY);
    applyViewerHeight(clamp(raw, MIN_VIEWER_HEIGHT, MAX_VIEWER_HEIGHT));
    handle.classList.toggle("is-at-limit", raw <= MIN_VIEWER_HEIGHT || raw >= MAX_VIEWER_HEIGHT);
  });

  window.addEventListener("mouseup", () => {
    if (!drag) return;
    drag = null;
    handle.classList.remove("is-dragging", "is-at-limit");
    endPageDrag();
    saveSettings();
  });
}

function setupViewerSplitter() {
  const splitter = $("viewer-splitter");
  const viewer = viewerElement();
  if (!splitter || !viewer) return;
  let drag = null;

  splitter.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const sourcePanel = viewer.querySelector(".viewer__panel--source");
    const viewerWidth = viewer.getBoundingClientRect().width;
    const startWidth = sourcePanel ? sourcePanel.getBoundingClientRect().width : viewerWidth / 2;
    drag = { startX: event.clientX, startWidth };
    splitter.classList.add("is-dragging");
    beginPageDrag("col-resize");
  });

  window.addEventListener("mousemove", (event) => {
    if (!drag) return;
    const viewerWidth = viewer.getBoundingClientRect().width;
    if (viewerWidth <= 0) return;
    applyViewerSplit(clamp(((drag.startWidth + event.clientX - drag.startX) / viewerWidth) * 100, MIN_SPLIT, MAX_SPLIT));
  });

  window.addEventListener("mouseup", () => {
    if (!drag) return;
    drag = null;
    splitter.classList.remove("is-dragging");
    endPageDrag();
    saveSettings();
  });
}

// ---------------------------------------------------------------- keyboard shortcuts

function isTypingTarget(element) {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

const HEX_DIGIT = /^[0-9a-fA-F]$/;

// Undo, redo and the tool switch read the same in every editor.
function editorKey(event) {
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (mod && !event.shiftKey && key === "z") return { action: "undo" };
  if (mod && (key === "y" || key === "Y" || (event.shiftKey && (key === "z" || key === "Z")))) {
    return { action: "redo" };
  }
  if (key === "x" || key === "X") return { action: "toggle-tool" };
  return null;
}

// What a key press means, or null when the page leaves it alone.
function shortcutFor(event) {
  if (isTypingTarget(document.activeElement)) return null;
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (mod && (key === "s" || key === "S")) return { action: "save-project" };
  if (mod && event.shiftKey && (key === "o" || key === "O")) return { action: "load-project" };

  if (state.tileEditor.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "tile", ...found };
  }
  if (state.mask.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "mask", ...found };
  }
  if (state.paletteGroups.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "palette-groups", ...found };
    if (HEX_DIGIT.test(key)) return { editor: "palette-groups", action: "select-group", group: parseInt(key, 16) };
  }
  return null;
}

// The key is taken from the browser first; each shortcut's action belongs to its panel
// (projects, the three editors) and is run from here by that panel.
function handleKeyDown(event) {
  const shortcut = shortcutFor(event);
  if (!shortcut) return;
  event.preventDefault();
  if (shortcut.editor === "tile") runTileEditorShortcut(shortcut.action);
  if (shortcut.action === "save-project") saveProject();
  if (shortcut.action === "load-project") loadProject();
  if (shortcut.editor === "mask") runMaskShortcut(shortcut.action);
  if (shortcut.editor === "palette-groups") runPaletteGroupsShortcut(shortcut);
}

// ---------------------------------------------------------------- About panel

function showAbout() {
  $("about-modal")?.classList.add("is-visible");
}

function hideAbout() {
  $("about-modal")?.classList.remove("is-visible");
}

// ---------------------------------------------------------------- dither-mask editor
// Entry points for the other panels:
//   initMaskCanvas(width, height)  a fresh white mask on the `mask-canvas` just made (a picture is shown)
//   toggleMaskEditing(false)       turn the editor off before the source view is replaced
//   getDitherMaskData()            {data, width, height, use} for the conversion request
//   getMaskData()                  the mask bytes, or null while there is no mask
//   saveMaskState()                one undo snapshot (after a stored mask was drawn back)

const MASK_DITHER = "#000000";
const MASK_NO_DITHER = "#FFFFFF";
const POLYGON_CLOSE_DISTANCE = 15;

function maskExists() {
  const mask = state.mask;
  return Boolean(mask.ctx) && mask.width > 0 && mask.height > 0;
}

// One byte per mask pixel: 0 where dithering applies, 255 where not. Anti-aliased grey
// edges split at 128 on the red channel.
function getMaskData() {
  if (!maskExists()) return null;
  const { width, height, ctx } = state.mask;
  const pixels = ctx.getImageData(0, 0, width, height).data;
  const bytes = new Array(width * height);
  for (let i = 0, p = 0; i < bytes.length; i++, p += 4) bytes[i] = pixels[p] < 128 ? 0 : 255;
  return bytes;
}

// What the conversion request carries: the bytes only with "Masque dithering" ticked,
// the size whenever a mask exists.
function getDitherMaskData() {
  const exists = maskExists();
  const ticked = Boolean($("dither-mask")?.checked);
  const use = ticked && exists;
  return {
    data: use ? getMaskData() : [],
    width: exists ? state.mask.width : 0,
    height: exists ? state.mask.height : 0,
    use,
  };
}

// A pointer position in the canvas's own pixels, through its on-screen box of this very
// event, so that zoom, pan and the picture's fit need no handling of their own.
function pointerToCanvasPixels(canvas, event) {
  const box = canvas.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  return {
    x: (event.clientX - box.left) * (canvas.width / box.width),
    y: (event.clientY - box.top) * (canvas.height / box.height),
  };
}

// Snapshots are run-length coded over whole RGBA pixels: masks are mostly large flat
// areas, and fifty raw copies of a big picture's mask would not fit in memory.
function encodeMaskSnapshot(imageData) {
  const pixels = new Uint32Array(imageData.data.buffer, imageData.data.byteOffset, imageData.data.length / 4);
  let runs = new Uint32Array(1024);
  let used = 0;
  for (let i = 0; i < pixels.length; ) {
    const value = pixels[i];
    let end = i + 1;
    while (end < pixels.length && pixels[end] === value) end++;
    if (used + 2 > runs.length) {
      if (runs.length >= pixels.length) return { width: imageData.width, height: imageData.height, raw: pixels.slice() };
      const grown = new Uint32Array(Math.min(runs.length * 2, pixels.length + 2));
      grown.set(runs);
      runs = grown;
    }
    runs[used++] = value;
    runs[used++] = end - i;
    i = end;
  }
  return { width: imageData.width, height: imageData.height, runs: runs.slice(0, used) };
}

function decodeMaskSnapshot(snapshot) {
  const imageData = new ImageData(snapshot.width, snapshot.height);
  const pixels = new Uint32Array(imageData.data.buffer);
  if (snapshot.raw) {
    pixels.set(snapshot.raw);
  } else {
    for (let r = 0, at = 0; r < snapshot.runs.length; r += 2) {
      pixels.fill(snapshot.runs[r], at, at + snapshot.runs[r + 1]);
      at += snapshot.runs[r + 1];
    }
  }
  return imageData;
}

function saveMaskState() {
  const mask = state.mask;
  if (!maskExists()) return;
  markProjectDirty();
  pushHistory(mask, encodeMaskSnapshot(mask.ctx.getImageData(0, 0, mask.width, mask.height)));
}

// The recorded size follows the canvas's own.
function resizeMaskCanvas(width, height) {
  const mask = state.mask;
  mask.canvas.width = width;
  mask.canvas.height = height;
  mask.width = width;
  mask.height = height;
}

function restoreMaskSnapshot(snapshot) {
  const mask = state.mask;
  if (!snapshot || !mask.ctx) return;
  // A stored mask may have been drawn back at another size; the snapshot knows its own.
  if (mask.canvas.width !== snapshot.width || mask.canvas.height !== snapshot.height) {
    resizeMaskCanvas(snapshot.width, snapshot.height);
  }
  mask.ctx.putImageData(decodeMaskSnapshot(snapshot), 0, 0);
}

function undoMask() {
  restoreMaskSnapshot(stepHistory(state.mask, -1));
}

function redoMask() {
  restoreMaskSnapshot(stepHistory(state.mask, +1));
}

let maskDocumentHandlersAttached = false;
const wiredMaskCanvases = new WeakSet();

function initMaskCanvas(width, height) {
  const canvas = $("mask-canvas");
  if (!canvas) return;
  const mask = state.mask;
  // Whatever was under way belongs to the previous picture.
  mask.isDrawing = false;
  mask.shapeStart = null;
  mask.polygonPoints = [];
  removeShapePreviewCanvas();

  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  mask.canvas = canvas;
  mask.ctx = ctx;
  // A picture too large for a canvas simply gets no mask.
  mask.width = ctx ? width : 0;
  mask.height = ctx ? height : 0;
  clearHistory(mask);
  if (!ctx) return;
  mask.ctx.fillStyle = MASK_NO_DITHER;
  mask.ctx.fillRect(0, 0, width, height);
  canvas.classList.toggle("is-editing", mask.isEditing);
  canvas.classList.toggle("is-visible", mask.isEditing);
  canvas.classList.toggle("shape-tool", isShapeTool(mask.tool));
  saveMaskState();
  setupMaskDrawing(canvas);
}

function setupMaskDrawing(canvas) {
  if (!wiredMaskCanvases.has(canvas)) {
    wiredMaskCanvases.add(canvas);
    canvas.addEventListener("mousedown", startMaskDraw);
    canvas.addEventListener("mousemove", drawOnMask);
    canvas.addEventListener("mouseup", stopMaskDraw);
    canvas.addEventListener("dblclick", handlePolygonDoubleClick);
    canvas.addEventListener("mouseleave", () => {
      endMaskStroke();
      hideBrushCursor();
    });
    canvas.addEventListener("mouseenter", () => {
      if (state.mask.isEditing) showBrushCursor();
    });
    canvas.addEventListener("contextmenu", (event) => {
      if (!state.mask.isEditing) return;
      event.preventDefault();
      if (state.mask.tool === "polygon" && state.mask.polygonPoints.length > 0) cancelPolygon();
    });
    canvas.addEventListener("dragstart", (event) => event.preventDefault());
  }
  if (maskDocumentHandlersAttached) return;
  maskDocumentHandlersAttached = true;
  document.addEventListener("mouseup", (event) => {
    if (state.mask.shapeStart) finalizeShape(event);
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && state.mask.tool === "polygon" && state.mask.polygonPoints.length > 0) {
      cancelPolygon();
    }
  });
  const view = $("input-canvas");
  view?.addEventListener("mousemove", (event) => {
    const mask = state.mask;
    if (!mask.isEditing && !mask.shapeStart && mask.polygonPoints.length === 0) return;
    updateBrushCursor(event);
    const point = mask.canvas ? pointerToCanvasPixels(mask.canvas, event) : null;
    if (!point) return;
    if (mask.shapeStart) drawShapePreview(point, event.shiftKey);
    else if (mask.polygonPoints.length > 0) drawPolygonPreview(point, event.shiftKey);
  });
  view?.addEventListener("mouseleave", hideBrushCursor);
}

function isShapeTool(tool) {
  return tool === "circle" || tool === "rectangle" || tool === "polygon";
}

// Shift swaps the fill mode for the one shape it is held on.
function shapeColour(shiftKey, opaque) {
  const black = (state.mask.shapeFillMode === "black") !== Boolean(shiftKey);
  if (opaque) return black ? MASK_DITHER : MASK_NO_DITHER;
  return black ? "0, 0, 0" : "255, 255, 255";
}

function paintMaskDisc(point) {
  const mask = state.mask;
  mask.ctx.fillStyle = mask.tool === "eraser" ? MASK_NO_DITHER : MASK_DITHER;
  mask.ctx.beginPath();
  mask.ctx.arc(point.x, point.y, mask.brushSize / 2, 0, Math.PI * 2);
  mask.ctx.fill();
}

function startMaskDraw(event) {
  const mask = state.mask;
  if (!mask.isEditing || !maskExists()) return;
  event.preventDefault();
  const point = pointerToCanvasPixels(mask.canvas, event);
  if (!point) return;
  if (mask.tool === "brush" || mask.tool === "eraser") {
    mask.isDrawing = true;
    paintMaskDisc(point);
  } else if (mask.tool === "circle" || mask.tool === "rectangle") {
    mask.isDrawing = true;
    mask.shapeStart = point;
    createShapePreviewCanvas();
    drawShapePreview(point, event.shiftKey);
  } else if (mask.tool === "polygon") {
    handlePolygonClick(event, point);
  }
}

function drawOnMask(event) {
  const mask = state.mask;
  if (!mask.isDrawing || mask.shapeStart || !maskExists()) return;
  const point = pointerToCanvasPixels(mask.canvas, event);
  if (point) paintMaskDisc(point);
}

// A brush or eraser stroke is one undo step.
function endMaskStroke() {
  const mask = state.mask;
  if (!mask.isDrawing || mask.shapeStart) return;
  mask.isDrawing = false;
  saveMaskState();
}

function stopMaskDraw() {
  // Shapes end on the document's release, which also sees this one.
  endMaskStroke();
}

function createShapePreviewCanvas() {
  const mask = state.mask;
  if (mask.previewCanvas?.isConnected) return mask.previewCanvas;
  const preview = document.createElement("canvas");
  preview.className = "mask-preview-canvas";
  preview.width = mask.width;
  preview.height = mask.height;
  mask.canvas.parentElement?.appendChild(preview);
  mask.previewCanvas = preview;
  return preview;
}

function removeShapePreviewCanvas() {
  state.mask.previewCanvas?.remove();
  state.mask.previewCanvas = null;
}

function traceShape(ctx, tool, start, end) {
  ctx.beginPath();
  if (tool === "circle") {
    const radius = Math.max(Math.abs(end.x - start.x), Math.abs(end.y - start.y));
    ctx.arc(start.x, start.y, radius, 0, Math.PI * 2);
  } else {
    ctx.rect(Math.min(start.x, end.x), Math.min(start.y, end.y), Math.abs(end.x - start.x), Math.abs(end.y - start.y));
  }
}

function drawShapePreview(point, shiftKey) {
  const mask = state.mask;
  const preview = mask.previewCanvas;
  if (!preview || !mask.shapeStart) return;
  const ctx = preview.getContext("2d");
  ctx.clearRect(0, 0, preview.width, preview.height);
  traceShape(ctx, mask.tool, mask.shapeStart, point);
  ctx.fillStyle = `rgba(${shapeColour(shiftKey, false)}, 0.5)`;
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = shapeColour(shiftKey, true);
  ctx.stroke();
}

function finalizeShape(event) {
  const mask = state.mask;
  if (!mask.shapeStart) return;
  const point = mask.canvas ? pointerToCanvasPixels(mask.canvas, event) : null;
  if (point && mask.ctx && (mask.tool === "circle" || mask.tool === "rectangle")) {
    traceShape(mask.ctx, mask.tool, mask.shapeStart, point);
    mask.ctx.fillStyle = shapeColour(event.shiftKey, true);
    mask.ctx.fill();
  }
  removeShapePreviewCanvas();
  mask.shapeStart = null;
  mask.isDrawing = false;
  saveMaskState();
}

function handlePolygonClick(event, point) {
  const mask = state.mask;
  const points = mask.polygonPoints;
  if (points.length >= 3 && Math.hypot(point.x - points[0].x, point.y - points[0].y) < POLYGON_CLOSE_DISTANCE) {
    finalizePolygon(event);
    return;
  }
  points.push(point);
  if (points.length === 1) createShapePreviewCanvas();
  drawPolygonPreview(point, event.shiftKey);
}

function handlePolygonDoubleClick(event) {
  const mask = state.mask;
  if (!mask.isEditing || mask.tool !== "polygon" || mask.polygonPoints.length < 3) return;
  finalizePolygon(event);
}

function drawPolygonPreview(mouse, shiftKey) {
  const mask = state.mask;
  const preview = mask.previewCanvas;
  const points = mask.polygonPoints;
  if (!preview || points.length === 0) return;
  const ctx = preview.getContext("2d");
  const outline = shapeColour(shiftKey, true);
  ctx.clearRect(0, 0, preview.width, preview.height);
  if (points.length >= 2) {
    ctx.beginPath();
    ctx.moveTo(points[0].x, points[0].y);
    for (const p of points.slice(1)) ctx.lineTo(p.x, p.y);
    ctx.lineTo(mouse.x, mouse.y);
    ctx.closePath();
    ctx.fillStyle = `rgba(${shapeColour(shiftKey, false)}, 0.3)`;
    ctx.fill();
  }
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (const p of points.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.lineTo(mouse.x, mouse.y);
  ctx.lineWidth = 2;
  ctx.strokeStyle = outline;
  ctx.stroke();
  ctx.fillStyle = outline;
  for (const p of points) {
    ctx.beginPath();
    ctx.arc(p.x, p.y, 4, 0, Math.PI * 2);
    ctx.fill();
  }
  if (points.length >= 3 && Math.hypot(mouse.x - points[0].x, mouse.y - points[0].y) < POLYGON_CLOSE_DISTANCE) {
    ctx.beginPath();
    ctx.arc(points[0].x, points[0].y, 8, 0, Math.PI * 2);
    ctx.lineWidth = 3;
    ctx.strokeStyle = "#00FF00";
    ctx.stroke();
  }
}

function finalizePolygon(event) {
  const mask = state.mask;
  const points = mask.polygonPoints;
  if (points.length < 3 || !mask.ctx) {
    cancelPolygon();
    return;
  }
  mask.ctx.beginPath();
  mask.ctx.moveTo(points[0].x, points[0].y);
  for (const p of points.slice(1)) mask.ctx.lineTo(p.x, p.y);
  mask.ctx.closePath();
  mask.ctx.fillStyle = shapeColour(event?.shiftKey, true);
  mask.ctx.fill();
  mask.polygonPoints = [];
  removeShapePreviewCanvas();
  saveMaskState();
}

function cancelPolygon() {
  state.mask.polygonPoints = [];
  removeShapePreviewCanvas();
}

function updateBrushCursor(event) {
  const mask = state.mask;
  const cursor = $("brush-cursor");
  const view = $("input-canvas");
  if (!cursor || !view || !mask.canvas) return;
  if (!mask.isEditing || isShapeTool(mask.tool)) {
    hideBrushCursor();
    return;
  }
  const box = mask.canvas.getBoundingClientRect();
  const viewBox = view.getBoundingClientRect();
  const size = mask.brushSize * (box.width / (mask.canvas.width || 1));
  cursor.style.width = `${size}px`;
  cursor.style.height = `${size}px`;
  // The cursor's own style centres it on this point.
  cursor.style.left = `${event.clientX - viewBox.left - view.clientLeft}px`;
  cursor.style.top = `${event.clientY - viewBox.top - view.clientTop}px`;
  if (event.target === mask.canvas) showBrushCursor();
}

function showBrushCursor() {
  if (isShapeTool(state.mask.tool)) return;
  $("brush-cursor")?.classList.add("is-visible");
}

function hideBrushCursor() {
  $("brush-cursor")?.classList.remove("is-visible");
}

const MASK_TOOL_BUTTONS = {
  brush: "mask-brush",
  eraser: "mask-eraser",
  circle: "mask-circle",
  rectangle: "mask-rectangle",
  polygon: "mask-polygon",
};

function setMaskTool(tool) {
  const mask = state.mask;
  if (mask.tool === "polygon" && tool !== "polygon") cancelPolygon();
  mask.tool = tool;
  for (const [name, id] of Object.entries(MASK_TOOL_BUTTONS)) $(id)?.classList.toggle("is-active", name === tool);
  mask.canvas?.classList.toggle("shape-tool", isShapeTool(tool));
  if (isShapeTool(tool)) hideBrushCursor();
  updateShapeFillModeIndicator();
}

function toggleShapeFillMode() {
  state.mask.shapeFillMode = state.mask.shapeFillMode === "black" ? "white" : "black";
  updateShapeFillModeIndicator();
}

function updateShapeFillModeIndicator() {
  const erasing = state.mask.shapeFillMode === "white";
  for (const id of ["mask-circle", "mask-rectangle", "mask-polygon"]) $(id)?.classList.toggle("erase-mode", erasing);
}

function clearMask(color) {
  const mask = state.mask;
  if (!maskExists()) return;
  mask.ctx.fillStyle = color;
  mask.ctx.fillRect(0, 0, mask.width, mask.height);
  saveMaskState();
}

function invertMask() {
  const mask = state.mask;
  if (!maskExists()) return;
  const image = mask.ctx.getImageData(0, 0, mask.width, mask.height);
  const pixels = image.data;
  for (let p = 0; p < pixels.length; p += 4) {
    pixels[p] = 255 - pixels[p];
    pixels[p + 1] = 255 - pixels[p + 1];
    pixels[p + 2] = 255 - pixels[p + 2];
  }
  mask.ctx.putImageData(image, 0, 0);
  saveMaskState();
}

function toggleMaskEditing(enabled) {
  const mask = state.mask;
  if (enabled) togglePaletteGroupsEditing(false);
  mask.isEditing = Boolean(enabled);
  mask.canvas?.classList.toggle("is-editing", mask.isEditing);
  mask.canvas?.classList.toggle("is-visible", mask.isEditing);
  $("mask-tools")?.classList.toggle("is-visible", mask.isEditing);
  $("mask-toggle")?.classList.toggle("is-active", mask.isEditing);
  if (!mask.isEditing) hideBrushCursor();
}

function runMaskShortcut(action) {
  if (action === "undo") undoMask();
  else if (action === "redo") redoMask();
  else if (action === "toggle-tool") setMaskTool(state.mask.tool === "brush" ? "eraser" : "brush");
}

function bindMaskToolbar() {
  on("mask-toggle", "click", () => toggleMaskEditing(!state.mask.isEditing));
  for (const [tool, id] of Object.entries(MASK_TOOL_BUTTONS)) on(id, "click", () => setMaskTool(tool));
  for (const id of ["mask-circle", "mask-rectangle", "mask-polygon"]) on(id, "dblclick", toggleShapeFillMode);
  bindBrushSizeSlider("mask-brush-size", "mask-brush-size-value", state.mask);
  on("mask-clear-white", "click", () => clearMask(MASK_NO_DITHER));
  on("mask-fill-black", "click", () => clearMask(MASK_DITHER));
  on("mask-invert", "click", invertMask);
  on("mask-undo", "click", undoMask);
  on("mask-redo", "click", redoMask);
}

// ---------------------------------------------------------------- palette-group editor
// Entry points for the other panels:
//   initPaletteGroupsCanvas()         build or rebuild the grid for the shown picture and output size
//   togglePaletteGroupsEditing(false) turn the editor off before the source view is replaced
//   getPaletteGroupConstraints()      one value per output tile (-1 none) for the conversion request
//   savePaletteGroupsState(), renderPaletteGroupsOverlay()  snapshot and redraw after a restore

const NO_GROUP = -1;
const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

function outputTilesFromControls() {
  const read = (id) => {
    const value = parseInt($(id)?.value || "32", 10);
    return Number.isFinite(value) ? value : 32;
  };
  return { across: read("output-width-tiles"), down: read("output-height-tiles") };
}

// A stored cell may hold anything; only a whole number the conversion can decode is sent.
function constraintOfCell(row, column) {
  const value = state.paletteGroups.assignments[row]?.[column];
  if (!Number.isInteger(value) || value < INT32_MIN || value > INT32_MAX) return NO_GROUP;
  return value;
}

// The engine's dither-mask fit, repeated so that the grid lands where the picture lands.
function fittedArea(sourceWidth, sourceHeight, targetWidth, targetHeight, keepRatio) {
  if (!keepRatio) return { x: 0, y: 0, width: targetWidth, height: targetHeight };
  const sourceRatio = sourceWidth / sourceHeight;
  const targetRatio = targetWidth / targetHeight;
  let width;
  let height;
  if (sourceRatio > targetRatio) {
    width = targetWidth;
    height = Math.min(Math.round(targetWidth / sourceRatio), targetHeight);
  } else {
    height = targetHeight;
    width = Math.min(Math.round(targetHeight * sourceRatio), targetWidth);
  }
  return {
    x: Math.floor((targetWidth - width) / 2),
    y: Math.floor((targetHeight - height) / 2),
    width,
    height,
  };
}

function getPaletteGroupConstraints() {
  const groups = state.paletteGroups;
  if (groups.assignments.length === 0) return [];
  const { across, down } = outputTilesFromControls();
  const keepRatio = Boolean($("keep-ratio")?.checked);
  const constraints = [];

  if (!keepRatio && groups.gridWidth === across && groups.gridHeight === down) {
    for (let y = 0; y < down; y++) for (let x = 0; x < across; x++) constraints.push(constraintOfCell(y, x));
    return constraints;
  }

  const picture = $("source-image");
  if (!picture || !picture.naturalWidth || !picture.naturalHeight) return [];
  const area = fittedArea(picture.naturalWidth, picture.naturalHeight, across * 8, down * 8, keepRatio);
  const firstColumn = Math.floor(area.x / 8);
  const firstRow = Math.floor(area.y / 8);
  const columns = Math.ceil(area.width / 8);
  const rows = Math.ceil(area.height / 8);
  for (let y = 0; y < down; y++) {
    for (let x = 0; x < across; x++) {
      const inside = x >= firstColumn && x < firstColumn + columns && y >= firstRow && y < firstRow + rows;
      if (!inside) {
        constraints.push(NO_GROUP);
        continue;
      }
      const column = Math.floor(((x - firstColumn) * groups.gridWidth) / columns);
      const row = Math.floor(((y - firstRow) * groups.gridHeight) / rows);
      constraints.push(constraintOfCell(row, column));
    }
  }
  return constraints;
}

const PALETTE_GROUP_COLORS = [
  "#FF6B6B", "#4ECDC4", "#45B7D1", "#96CEB4", "#FFEAA7", "#DDA0DD", "#98D8C8", "#F7DC6F",
  "#BB8FCE", "#85C1E9", "#F8B500", "#58D68D", "#EC7063", "#5DADE2", "#AF7AC5", "#45B39D",
];
const PALETTE_GROUP_COUNT = PALETTE_GROUP_COLORS.length;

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

function initPaletteGroupsCanvas() {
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
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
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

function savePaletteGroupsState() {
  const groups = state.paletteGroups;
  markProjectDirty();
  pushHistory(groups, copyAssignments(groups.assignments));
}

function restorePaletteGroupsSnapshot(snapshot) {
  if (!snapshot) return;
  state.paletteGroups.assignments = copyAssignments(snapshot);
  renderPaletteGroupsOverlay();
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

function togglePaletteGroupsEditing(enabled) {
  const groups = state.paletteGroups;
  if (enabled) toggleMaskEditing(false);
  groups.isEditing = Boolean(enabled);
  groups.canvas?.classList.toggle("is-editing", groups.isEditing);
  groups.canvas?.classList.toggle("is-visible", groups.isEditing);
  $("palette-groups-tools")?.classList.toggle("is-visible", groups.isEditing);
  $("palette-groups-toggle")?.classList.toggle("is-active", groups.isEditing);
}

function runPaletteGroupsShortcut(shortcut) {
  if (shortcut.action === "undo") undoPaletteGroups();
  else if (shortcut.action === "redo") redoPaletteGroups();
  else if (shortcut.action === "toggle-tool") setPaletteGroupsTool(state.paletteGroups.tool === "brush" ? "eraser" : "brush");
  else if (shortcut.action === "select-group") selectPaletteGroup(shortcut.group);
}

function setupPaletteGroupsEventListeners() {
  initPaletteGroupsSelector();
  on("palette-groups-toggle", "click", () => togglePaletteGroupsEditing(!state.paletteGroups.isEditing));
  on("pg-brush", "click", () => setPaletteGroupsTool("brush"));
  on("pg-eraser", "click", () => setPaletteGroupsTool("eraser"));
  bindBrushSizeSlider("pg-brush-size", "pg-brush-size-value", state.paletteGroups);
  on("pg-undo", "click", undoPaletteGroups);
  on("pg-redo", "click", redoPaletteGroups);
  on("pg-clear", "click", clearPaletteGroups);
}

// ---------------------------------------------------------------- conversion panel

const RESIZE_METHODS = ["lanczos", "nearest", "catmullrom"];
const PROGRESS_HIDE_DELAY_MS = 500;
const VRAM_CAPACITY_BYTES = 65536;
const TILE_BYTES = 32;
const BAT_ENTRY_BYTES = 2;

function nextAnimationFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function sizeLabel(tiles) {
  return `${tiles} (${tiles * 8} px)`;
}

// The typed text as a decimal integer (sign and leading digits), or null without digits.
function leadingInteger(text) {
  const value = parseInt(String(text ?? "").trim(), 10);
  return Number.isFinite(value) ? value : null;
}

function normaliseSeed(value) {
  if (!Number.isFinite(value)) return 0;
  return Math.abs(value) % MAX_SAFE_SEED;
}

function setSeed(seed) {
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
function takeSourcePicture(path) {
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

function updateSizeConstraints() {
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

function hexToRGB333(colour) {
  const level = (start) => Math.round((parseInt(colour.slice(start, start + 2), 16) / 255) * 7);
  return { r: level(1), g: level(3), b: level(5) };
}

function paletteSwatches() {
  return document.querySelectorAll("#palettes-grid .palette-swatch");
}

function updateColor0Preview() {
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
  const swatch = $("color0-preview");
  if (swatch) swatch.style.backgroundColor = value;
  for (const paletteSwatch of paletteSwatches()) {
    const shown = rgbToHex(paletteSwatch.style.backgroundColor).toUpperCase();
    paletteSwatch.classList.toggle("is-selected", shown === state.fixedColor0);
  }
}

function selectColor0(colour) {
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
  saveSettings();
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

function renderPalettes(palettes, tileMap = []) {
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

function buildConversionRequest() {
  const fixed = $("color0-mode")?.value === "fixed";
  const mask = getDitherMaskData();
  return {
    inputPath: state.inputImage,
    resizeMethod: $("resize-method")?.value ?? RESIZE_METHODS[0],
    paletteCount: leadingInteger($("palette-count")?.value),
    ditherMode: $("dither-mode")?.value ?? "none",
    backgroundColor: fixed ? state.fixedColor0 : $("background-color")?.value ?? "#000000",
    keepRatio: Boolean($("keep-ratio")?.checked),
    curveLut: getCurveLUT(),
    targetWidth: parseInt($("output-width-tiles")?.value, 10) * 8,
    targetHeight: parseInt($("output-height-tiles")?.value, 10) * 8,
    useDitherMask: mask.use,
    ditherMask: Array.isArray(mask.data) ? mask.data : Array.from(mask.data ?? []),
    maskWidth: mask.width,
    maskHeight: mask.height,
    paletteGroupConstraints: getPaletteGroupConstraints(),
    seed: state.seed,
  };
}

function showOutputMessage(text) {
  const view = $("output-canvas");
  if (!view) return;
  const message = document.createElement("p");
  message.className = "viewer__placeholder";
  message.textContent = text;
  view.replaceChildren(message);
}

async function runConversion() {
  if (!state.inputImage) {
    console.warn("Aucune image source sélectionnée.");
    return;
  }
  if (state.isConverting) return;

  resetTileEditorState();
  const view = $("output-canvas");
  const previousView = view ? [...view.childNodes] : [];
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
    const result = await invoke("run_conversion", request);
    takeOverResult(result, request.targetWidth, request.targetHeight);
  } catch (error) {
    console.error("Conversion error:", error);
    updateProgress(0, "Erreur de conversion");
    // The previous result stays in `state` (the exports still use it), so the view
    // shows it again instead of claiming a conversion is still running.
    if (view && state.outputImageBase64 !== null) view.replaceChildren(...previousView);
    else showOutputMessage("Erreur de conversion");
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

function writeConversionStatistics() {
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

function bindConversionPanel() {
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

// ---------------------------------------------------------------- tone-curve editor

const CURVE_SIZE = 256;
const CURVE_GRAB_RADIUS = 12;
const CURVE_LEVEL_STEP = 32;

function identityCurvePoints() {
  return [0, 32, 64, 96, 128, 160, 192, 224, 255].map((v) => ({ x: v, y: v }));
}

function curveLevel(value) {
  return Math.min(7, Math.floor(value / CURVE_LEVEL_STEP));
}

// The canvas's content box is its drawing surface, pixel for pixel.
function curvePosition(canvas, event) {
  const box = canvas.getBoundingClientRect();
  return { x: event.clientX - box.left - canvas.clientLeft, y: event.clientY - box.top - canvas.clientTop };
}

function findClosestPoint(x, y) {
  return state.curvePoints.findIndex((point) => Math.hypot(point.x - x, 255 - point.y - y) < CURVE_GRAB_RADIUS);
}

function resetCurve() {
  state.curvePoints = identityCurvePoints();
  state.curveSelectedPoint = null;
}

function updateCurveInfo(input, output) {
  const info = $("curve-info");
  if (!info) return;
  info.textContent =
    `Entrée: ${input} (niveau ${curveLevel(input)}) → Sortie: ${output} (niveau ${curveLevel(output)})`;
}

function drawCurve(ctx) {
  if (!ctx) return;
  const points = state.curvePoints;
  ctx.save();
  ctx.fillStyle = "#0d1016";
  ctx.fillRect(0, 0, CURVE_SIZE, CURVE_SIZE);

  ctx.strokeStyle = "#2a3142";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let at = CURVE_LEVEL_STEP; at < CURVE_SIZE; at += CURVE_LEVEL_STEP) {
    ctx.moveTo(at, 0);
    ctx.lineTo(at, CURVE_SIZE);
    ctx.moveTo(0, at);
    ctx.lineTo(CURVE_SIZE, at);
  }
  ctx.stroke();

  ctx.strokeStyle = "#3a4152";
  ctx.setLineDash([4, 4]);
  ctx.beginPath();
  ctx.moveTo(0, CURVE_SIZE);
  ctx.lineTo(CURVE_SIZE, 0);
  ctx.stroke();
  ctx.setLineDash([]);

  ctx.strokeStyle = "#4f76ff";
  ctx.lineWidth = 2;
  ctx.beginPath();
  points.forEach((point, index) => {
    if (index === 0) ctx.moveTo(point.x, CURVE_SIZE - point.y);
    else ctx.lineTo(point.x, CURVE_SIZE - point.y);
  });
  ctx.stroke();

  points.forEach((point, index) => {
    ctx.fillStyle = index === state.curveSelectedPoint ? "#6a4bff" : "#4f76ff";
    ctx.beginPath();
    ctx.arc(point.x, CURVE_SIZE - point.y, 6, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = "#ffffff";
    ctx.beginPath();
    ctx.arc(point.x, CURVE_SIZE - point.y, 3, 0, Math.PI * 2);
    ctx.fill();
  });

  ctx.fillStyle = "#6f7a8c";
  ctx.font = "9px monospace";
  ctx.textAlign = "left";
  for (let level = 0; level < 8; level++) {
    ctx.fillText(String(level), 4, CURVE_SIZE - (CURVE_LEVEL_STEP * level + 16) + 3);
  }
  ctx.restore();
}

function curveContext() {
  return $("curve-canvas")?.getContext("2d") ?? null;
}

// Straight segments between the points; an input on a point's x takes its y exactly.
function getCurveLUT() {
  const points = state.curvePoints;
  const lut = new Array(CURVE_SIZE);
  for (let i = 0; i < CURVE_SIZE; i++) {
    let j = 1;
    while (j < points.length && !(i <= points[j].x)) j++;
    if (j >= points.length) j = 1;
    const from = points[j - 1];
    const to = points[j];
    const t = (i - from.x) / (to.x - from.x);
    lut[i] = Math.round(from.y + t * (to.y - from.y));
  }
  return lut;
}

function dragCurvePoint(index, x, y) {
  const points = state.curvePoints;
  const point = points[index];
  if (index > 0 && index < points.length - 1) {
    point.x = Math.max(points[index - 1].x + 1, Math.min(points[index + 1].x - 1, x));
  }
  point.y = 255 - y;
}

function initCurveEditor() {
  const canvas = $("curve-canvas");
  if (!canvas) return;
  const ctx = canvas.getContext("2d");

  canvas.addEventListener("mousedown", (event) => {
    const { x, y } = curvePosition(canvas, event);
    const index = findClosestPoint(x, y);
    if (index < 0) return;
    event.preventDefault();
    state.curveSelectedPoint = index;
    canvas.style.cursor = "grabbing";
    drawCurve(ctx);
  });

  canvas.addEventListener("mousemove", (event) => {
    const position = curvePosition(canvas, event);
    const x = clamp(position.x, 0, 255);
    const y = clamp(position.y, 0, 255);
    if (state.curveSelectedPoint !== null) {
      dragCurvePoint(state.curveSelectedPoint, x, y);
      drawCurve(ctx);
    } else {
      canvas.style.cursor = findClosestPoint(x, y) >= 0 ? "grab" : "crosshair";
    }
    updateCurveInfo(x, 255 - y);
  });

  // A drag released outside the canvas reaches the settings with the next save.
  canvas.addEventListener("mouseup", () => saveSettings());
  window.addEventListener("mouseup", () => {
    if (state.curveSelectedPoint === null) return;
    state.curveSelectedPoint = null;
    canvas.style.cursor = "crosshair";
    drawCurve(ctx);
  });

  on("curve-reset", "click", () => {
    resetCurve();
    drawCurve(ctx);
    saveSettings();
  });

  drawCurve(ctx);
}

// ---------------------------------------------------------------- output inspection
// Tile hover (frame, magnifier, palette card, tooltip line), the output histogram and the
// CRT simulation. They only read `state` and draw; nothing here reaches the exports.

const TILE_SIZE = 8;
const TILE_ZOOM_SCALE = 10;
const VRAM_WORDS = 65536;
const TILE_WORDS = 16;
const TOOLTIP_SWATCHES = 8;
const CRT_MODES = ["scanlines", "aperture", "shadowmask", "composite"];
const CRT_BLUR_RADIUS = (4 / 100) * 3;
const HISTOGRAM_LEVELS = 8;
const HISTOGRAM_BACKGROUND = "#0d1016";

function formatVramAddress(address) {
  return `$${address.toString(16).toUpperCase().padStart(4, "0")}`;
}

// Where the exports place unique tile u (the base read as they read it): a word
// address, wrapping inside 64 K words.
function tileVramAddress(unique) {
  const address = (getVramAddress() + TILE_WORDS * unique) % VRAM_WORDS;
  return address < 0 ? address + VRAM_WORDS : address;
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
  card.scrollIntoView({ behavior: "smooth", block: "nearest", inline: "nearest" });
}

function updatePaletteTooltip(palette, tx, ty, empty, index) {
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

function clearTileHover({ hideZoom }) {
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

  // The stage is scaled by the zoom; the picture may also be shown smaller than its size.
  const zoom = zoomOf("output");
  const pictureBox = picture.getBoundingClientRect();
  const stageBox = stage.getBoundingClientRect();
  if (pictureBox.width <= 0 || pictureBox.height <= 0) return;
  const offsetX = (pictureBox.left - stageBox.left) / zoom;
  const offsetY = (pictureBox.top - stageBox.top) / zoom;
  const kx = picture.width / (pictureBox.width / zoom);
  const ky = picture.height / (pictureBox.height / zoom);
  const px = Math.floor(((event.clientX - pictureBox.left) / zoom) * kx);
  const py = Math.floor(((event.clientY - pictureBox.top) / zoom) * ky);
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
function setupTileHover() {
  if (tileHoverAttached) return;
  const view = $("output-canvas");
  if (!view) return;
  tileHoverAttached = true;
  view.addEventListener("mousemove", handleTileHover);
  view.addEventListener("mouseleave", () => clearTileHover({ hideZoom: true }));
}

// ------------------------------------------------ histogram

// Luminance level by channel sum: min(round(((R + G + B) / 3) / 36.43), 7).
const LEVEL_OF_CHANNEL_SUM = Array.from({ length: 766 }, (_, sum) => Math.min(Math.round(sum / 3 / 36.43), 7));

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

function drawHistogram() {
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

function applyCrtMode(mode) {
  const overlay = $("crt-overlay");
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
function applyCrtBlur() {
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

// ---------------------------------------------------------------- tile editor
// Pixel touch-ups in the page's copy of the output (never exported) and moving a tile to
// another palette (exported through `state.tilePaletteMap`). A step is one brush stroke
// or one palette move; each step stores a whole snapshot of pixels and map.

const LOCKED_TILE_SHADE = "rgba(0, 0, 0, 0.5)";
const DEFAULT_OUTPUT_SIDE = 256;
const CONTEXT_MENU_WIDTH = 180;
const CONTEXT_MENU_HEIGHT = 40;
const CONTEXT_MENU_MARGIN = 10;
const HEX_COLOUR = /^#*([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

// The engine's reading of a colour string: leading "#" removed, exactly six hex digits.
function colourChannels(colour) {
  const match = HEX_COLOUR.exec(String(colour ?? ""));
  if (!match) return null;
  return { r: parseInt(match[1], 16), g: parseInt(match[2], 16), b: parseInt(match[3], 16) };
}

// The engine's nearest-colour rule: strictly nearer wins, so the earliest of equals
// stays; unreadable entries never win; no usable entry gives black.
function findClosestColorInPalette(r, g, b, palette) {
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

function resetTileEditorState() {
  Object.assign(state.tileEditor, newTileEditorRecord());
  toggleTileEditing(false);
  setTileEditorTool("brush");
  $("tile-editor-palette")?.replaceChildren();
  const number = $("tile-editor-palette-num");
  if (number) number.textContent = "-";
}

function runTileEditorShortcut(action) {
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

function showTileContextMenu(x, y) {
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

function bindTileEditor() {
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

// ---------------------------------------------------------------- exports and settings record

const DEFAULT_VRAM_ADDRESS = 0x4000;
const SETTINGS_KEY = "ombrilane-settings";
const DEFAULT_VIEWER_HEIGHT = 500;
const DEFAULT_VIEWER_SPLIT = 50;

// The save dialog and the text-file write come from the shell object where they are used.
function shellSaveDialog(options) {
  if (!shell?.dialog?.save) return Promise.reject(SHELL_MISSING);
  return shell.dialog.save(options);
}

function shellWriteTextFile(path, contents) {
  if (!shell?.fs?.writeTextFile) return Promise.reject(SHELL_MISSING);
  return shell.fs.writeTextFile(path, contents);
}

function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}

function showMessageBox(text) {
  window.alert(text);
}

// A VRAM word address typed as "$4000", "0x4000", "4000" or "4000h"; no number gives $4000.
function parseVramAddress(text) {
  let digits = String(text).trim().toUpperCase();
  if (digits.startsWith("$")) digits = digits.slice(1);
  else if (digits.startsWith("0X")) digits = digits.slice(2);
  const value = parseInt(digits, 16);
  return Number.isFinite(value) ? value : DEFAULT_VRAM_ADDRESS;
}

function getVramAddress() {
  const field = $("vram-address");
  return field ? parseVramAddress(field.value) : DEFAULT_VRAM_ADDRESS;
}

function batSizeForExport() {
  const [batWidth, batHeight] = String($("bat-size")?.value || "32x32")
    .split("x")
    .map((part) => parseInt(part, 10));
  const offset = (id) => leadingInteger($(id)?.value) ?? 0;
  return { batWidth, batHeight, offsetX: offset("offset-x"), offsetY: offset("offset-y") };
}

function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// What every export starts from: the last conversion's preview and the VRAM base, or
// null (with the console warning) when nothing has been converted yet.
function exportSource() {
  if (!state.outputImageBase64 || !state.palettes || state.palettes.length === 0) {
    console.warn("Aucune image convertie à exporter");
    return null;
  }
  return { imageData: base64ToBytes(state.outputImageBase64), vramBaseAddress: getVramAddress() };
}

// Asks for the file, then writes it; gives whether it was written. The user has picked a
// file: a write that did not happen must not pass for a success, so the console line and
// the message box both say it.
async function saveThroughDialog(failure, dialogOptions, write) {
  const chosen = await shellSaveDialog(dialogOptions);
  if (!chosen) return false;
  try {
    await write(chosen);
  } catch (error) {
    console.error(`${failure}:`, error);
    showMessageBox(`${failure}: ${errorText(error)}`);
    return false;
  }
  return true;
}

async function exportPlainText() {
  const failure = "Erreur d'export";
  try {
    const source = exportSource();
    if (!source) return;
    const { batWidth, batHeight, offsetX, offsetY } = batSizeForExport();
    const result = await invoke("export_plain_text", {
      imageData: source.imageData,
      palettes: state.palettes,
      tilePaletteMap: state.tilePaletteMap,
      emptyTiles: state.emptyTiles,
      vramBaseAddress: source.vramBaseAddress,
      batWidth,
      batHeight,
      offsetX,
      offsetY,
    });
    const dialog = {
      defaultPath: "export.asm",
      filters: [
        { name: "Assembly", extensions: ["asm", "inc", "s"] },
        { name: "Text", extensions: ["txt"] },
      ],
    };
    if (!(await saveThroughDialog(failure, dialog, (path) => shellWriteTextFile(path, result.plain_text)))) return;
    console.log(`Exporté: ${result.unique_tile_count} tuiles uniques (${result.tile_count} total)`);
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

function logBinaryExportRequest(request) {
  const order = (big) => (big ? "big" : "little");
  const { palettes, tilePaletteMap, emptyTiles } = request;
  console.log(`DEBUG EXPORT: imageData size: ${request.imageData.length} bytes`);
  console.log(
    `DEBUG EXPORT: palettes: ${palettes.length}, tilePaletteMap: ${tilePaletteMap.length}, emptyTiles: ${emptyTiles.length}`,
  );
  console.log(
    `DEBUG EXPORT: Endianness - BAT: ${order(request.batBigEndian)}, PAL: ${order(request.palBigEndian)}, TILES: ${order(request.tilesBigEndian)}`,
  );
  if (palettes.length > 0) {
    console.log(`DEBUG EXPORT: Palette 0 has ${palettes[0].length} colors: ${palettes[0].slice(0, 5).join(", ")}...`);
  }
  const firstTiles = tilePaletteMap.slice(0, 20).map((palette, tile) => (emptyTiles[tile] ? "E" : palette));
  console.log(`DEBUG EXPORT: First 20 tiles (E=empty): ${firstTiles.join(", ")}`);
}

async function exportBinaries() {
  const failure = "Erreur d'export binaire";
  try {
    const source = exportSource();
    if (!source) return;
    const request = {
      imageData: source.imageData,
      palettes: state.palettes,
      tilePaletteMap: state.tilePaletteMap,
      emptyTiles: state.emptyTiles,
      vramBaseAddress: source.vramBaseAddress,
      batBigEndian: Boolean($("bat-big-endian")?.checked),
      palBigEndian: Boolean($("pal-big-endian")?.checked),
      tilesBigEndian: Boolean($("tiles-big-endian")?.checked),
      ...batSizeForExport(),
    };
    logBinaryExportRequest(request);
    const result = await invoke("export_binaries", request);
    const dialog = { defaultPath: "export", filters: [{ name: "Export name", extensions: ["bin"] }] };
    const write = (basePath) =>
      invoke("save_binaries_to_disk", { basePath, batData: result.bat, tilesData: result.tiles, palData: result.palettes });
    if (!(await saveThroughDialog(failure, dialog, write))) return;
    console.log("Binaires exportés dans le répertoire");
    console.log(`${result.unique_tile_count} tuiles uniques (${result.tile_count} total)`);
    console.log(
      `DEBUG: Image ${result.image_width}x${result.image_height}, ${result.palette_count} palettes, ${result.empty_tile_count} tuiles vides`,
    );
    console.log(`DEBUG: Tiles data size: ${result.tiles.length} bytes (expected: ${result.unique_tile_count * TILE_BYTES})`);
    if (result.debug_info) {
      console.log("DEBUG: Export diagnostics:");
      console.log(result.debug_info);
    }
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

function reportSettings() {
  const text = (id, fallback) => $(id)?.value || fallback;
  const yesNo = (id) => ($(id)?.checked ? "Oui" : "Non");
  return {
    resize: text("resize-method", "lanczos"),
    palettes: text("palette-count", "16"),
    dithering: text("dither-mode", "none"),
    transparency: yesNo("transparency"),
    keepRatio: yesNo("keep-ratio"),
    width: text("output-width-tiles", "32"),
    height: text("output-height-tiles", "32"),
  };
}

async function exportHtmlReport() {
  const failure = "Erreur d'export HTML";
  try {
    const source = exportSource();
    if (!source) return;
    const settings = reportSettings();
    const dialog = { defaultPath: "rapport", filters: [{ name: "HTML Report", extensions: ["html"] }] };
    const write = (basePath) =>
      invoke("save_html_report", {
        basePath,
        imageData: source.imageData,
        palettes: state.palettes,
        tilePaletteMap: state.tilePaletteMap,
        tileCount: state.tileStats.total,
        uniqueTileCount: state.tileStats.unique,
        vramBaseAddress: source.vramBaseAddress,
        settings,
      });
    if (!(await saveThroughDialog(failure, dialog, write))) return;
    console.log("Rapport HTML exporté avec succès");
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

function resetEndianness() {
  const set = (id, checked) => {
    const box = $(id);
    if (box) box.checked = checked;
  };
  set("bat-big-endian", false);
  set("pal-big-endian", false);
  set("tiles-big-endian", true);
  saveSettings();
}

// ------------------------------------------------ settings record

// A stored value is a control's text when it is a non-empty text or number.
function isFilledText(value) {
  return (typeof value === "string" && value !== "") || (typeof value === "number" && Number.isFinite(value));
}

function isPresentText(value) {
  return typeof value === "string" || (typeof value === "number" && Number.isFinite(value));
}

// A select keeps its value when the stored one is none of its options: it would show
// nothing and send an empty value.
function setControlValue(id, value) {
  const control = $(id);
  if (!control) return;
  const text = String(value);
  if (control.tagName === "SELECT" && ![...control.options].some((option) => option.value === text)) return;
  control.value = text;
}

function setControlChecked(id, value) {
  const control = $(id);
  if (control) control.checked = value;
}

// A curve that the editor can draw and turn into a LUT: at least two points of numbers.
function readCurvePoints(value) {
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

function controlText(id, fallback) {
  const control = $(id);
  return control ? String(control.value) : fallback;
}

function controlChecked(id, fallback) {
  const control = $(id);
  return control ? control.checked : fallback;
}

function buildSettingsRecord() {
  const viewerHeight = viewerVariable("--viewer-height", (raw) => parseInt(raw, 10), DEFAULT_VIEWER_HEIGHT);
  const viewerSplit = viewerVariable("--viewer-split", (raw) => parseFloat(raw), DEFAULT_VIEWER_SPLIT);
  return {
    resizeMethod: controlText("resize-method", "lanczos"),
    paletteCount: controlText("palette-count", "16"),
    color0Mode: controlText("color0-mode", "auto"),
    ditherMode: controlText("dither-mode", "none"),
    backgroundColor: controlText("background-color", "#000000").toLowerCase(),
    transparency: controlChecked("transparency", true),
    keepRatio: controlChecked("keep-ratio", true),
    ditherMask: controlChecked("dither-mask", false),
    vramAddress: controlText("vram-address", "$4000"),
    zoomInput: controlText("zoom-input", "2"),
    zoomOutput: controlText("zoom-output", "2"),
    crtMode: controlText("crt-mode", "none"),
    outputWidthTiles: controlText("output-width-tiles", "32"),
    outputHeightTiles: controlText("output-height-tiles", "32"),
    batSize: controlText("bat-size", "32x32"),
    offsetX: controlText("offset-x", "0"),
    offsetY: controlText("offset-y", "0"),
    viewerHeight,
    viewerSplit,
    curvePoints: state.curvePoints.map((point) => ({ x: point.x, y: point.y })),
    fixedColor0: String(state.fixedColor0).toUpperCase(),
    batBigEndian: controlChecked("bat-big-endian", false),
    palBigEndian: controlChecked("pal-big-endian", false),
    tilesBigEndian: controlChecked("tiles-big-endian", true),
  };
}

function saveSettings() {
  markProjectDirty();
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(buildSettingsRecord()));
  } catch (error) {
    console.warn("Impossible de sauvegarder les réglages:", error);
  }
}

function setSizeSlider(id, labelId, value) {
  const slider = $(id);
  if (!slider) return;
  slider.value = String(value);
  const label = $(labelId);
  if (label) label.textContent = sizeLabel(parseInt(slider.value, 10));
}

// The settings record and a project's settings name these controls alike and restore them
// by the same rules: a text only when filled, a box only from a boolean.
const CONVERSION_TEXTS = [
  ["resizeMethod", "resize-method"],
  ["paletteCount", "palette-count"],
  ["color0Mode", "color0-mode"],
  ["ditherMode", "dither-mode"],
];
const OPTION_CHECKS = [["transparency", "transparency"], ["keepRatio", "keep-ratio"], ["ditherMask", "dither-mask"]];
const BYTE_ORDER_CHECKS = [["batBigEndian", "bat-big-endian"], ["palBigEndian", "pal-big-endian"], ["tilesBigEndian", "tiles-big-endian"]];

function restoreTexts(record, pairs) {
  for (const [key, id] of pairs) if (isFilledText(record[key])) setControlValue(id, record[key]);
}

function restoreChecks(record, pairs) {
  for (const [key, id] of pairs) if (typeof record[key] === "boolean") setControlChecked(id, record[key]);
}

// The BAT size first raises the sliders' maxima, so that a wide saved size fits.
function restoreOutputSize(record) {
  if (isFilledText(record.batSize)) setControlValue("bat-size", record.batSize);
  updateSizeConstraints();
  if (isFilledText(record.outputWidthTiles)) setSizeSlider("output-width-tiles", "output-width-value", record.outputWidthTiles);
  if (isFilledText(record.outputHeightTiles)) setSizeSlider("output-height-tiles", "output-height-value", record.outputHeightTiles);
  if (isPresentText(record.offsetX)) setControlValue("offset-x", record.offsetX);
  if (isPresentText(record.offsetY)) setControlValue("offset-y", record.offsetY);
}

function loadSettings() {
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

function setupSettingsAutoSave() {
  for (const id of AUTO_SAVED_CONTROLS) {
    on(id, "change", saveSettings);
    on(id, "input", saveSettings);
  }
  // A closing window may report only one of the two.
  window.addEventListener("beforeunload", saveSettings);
  window.addEventListener("pagehide", saveSettings);
}

// ---------------------------------------------------------------- project file

const PROJECT_VERSION = 1;
const ASSET_URL_SCHEME = "asset://";

function markProjectDirty() {
  if (state.isLoadingProject || state.projectDirty) return;
  state.projectDirty = true;
  $("save-project")?.classList.add("btn--dirty");
}

function clearProjectDirty() {
  state.projectDirty = false;
  $("save-project")?.classList.remove("btn--dirty");
}

function projectSettings() {
  return {
    resizeMethod: controlText("resize-method", "lanczos"),
    paletteCount: controlText("palette-count", "16"),
    color0Mode: controlText("color0-mode", "auto"),
    ditherMode: controlText("dither-mode", "none"),
    ditherSeed: String(state.seed),
    backgroundColor: controlText("background-color", "#000000").toLowerCase(),
    transparency: controlChecked("transparency", true),
    keepRatio: controlChecked("keep-ratio", true),
    ditherMask: controlChecked("dither-mask", false),
    vramAddress: controlText("vram-address", "$4000"),
    outputWidthTiles: controlText("output-width-tiles", "32"),
    outputHeightTiles: controlText("output-height-tiles", "32"),
    batSize: controlText("bat-size", "32x32"),
    offsetX: controlText("offset-x", "0"),
    offsetY: controlText("offset-y", "0"),
    batBigEndian: controlChecked("bat-big-endian", false),
    palBigEndian: controlChecked("pal-big-endian", false),
    tilesBigEndian: controlChecked("tiles-big-endian", true),
  };
}

function projectDitherMask() {
  const mask = state.mask;
  if (!mask.canvas || !(mask.width > 0) || !(mask.height > 0)) return null;
  return { width: mask.width, height: mask.height, dataUrl: mask.canvas.toDataURL("image/png") };
}

function projectPaletteGroups() {
  const groups = state.paletteGroups;
  if (groups.assignments.length < 1) return null;
  return { gridWidth: groups.gridWidth, gridHeight: groups.gridHeight, assignments: groups.assignments };
}

function buildProjectRecord() {
  return {
    version: PROJECT_VERSION,
    sourceImagePath: typeof state.inputImage === "string" ? state.inputImage : null,
    settings: projectSettings(),
    curvePoints: state.curvePoints.map((point) => ({ x: point.x, y: point.y })),
    fixedColor0: String(state.fixedColor0).toUpperCase(),
    ditherMask: projectDitherMask(),
    paletteGroups: projectPaletteGroups(),
  };
}

async function saveProject() {
  try {
    const content = JSON.stringify(buildProjectRecord(), null, 2);
    const savedPath = await invoke("save_project", { content, defaultPath: state.projectPath });
    if (savedPath === null || savedPath === undefined) return;
    console.log("Project saved to:", savedPath);
    state.projectPath = savedPath;
    clearProjectDirty();
  } catch (error) {
    console.error("Failed to save project:", error);
    showMessageBox(`Erreur lors de la sauvegarde du projet: ${errorText(error)}`);
  }
}

// Older projects may hold the shell's file URL ("asset://localhost/" and the encoded
// path) instead of the path; the shell reads its own URLs by the same rule.
function projectSourcePath(stored) {
  if (!stored.startsWith(ASSET_URL_SCHEME)) return stored;
  const encoded = new URL(stored).pathname.slice(1);
  const path = decodeURIComponent(encoded);
  return path.startsWith("/") ? path : `/${path}`;
}

// Shows a project's picture; settles once the picture has loaded and the mask and group
// grid are built for it, or with the picture's load failure.
function loadImageFromPath(path) {
  takeSourcePicture(path);
  const picture = $("source-image");
  if (!picture) return Promise.resolve();
  // The view's own load handler was attached first: it has built the mask and the grid
  // by the time this one runs.
  return new Promise((resolve, reject) => {
    picture.addEventListener("load", () => resolve(), { once: true });
    picture.addEventListener("error", () => reject(new Error(`the picture ${path} could not be loaded`)), { once: true });
  });
}

function loadPicture(url) {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error("the picture could not be decoded"));
    picture.src = url;
  });
}

function isPositiveInteger(value) {
  return Number.isInteger(value) && value > 0;
}

function applyProjectSettings(settings) {
  restoreTexts(settings, CONVERSION_TEXTS);
  if (isFilledText(settings.ditherSeed)) setSeed(leadingInteger(settings.ditherSeed) ?? 0);
  restoreTexts(settings, [["backgroundColor", "background-color"], ["vramAddress", "vram-address"]]);
  restoreChecks(settings, OPTION_CHECKS);
  restoreOutputSize(settings);
  restoreChecks(settings, BYTE_ORDER_CHECKS);
}

// Only a data URL: a project must not make the page fetch a picture from elsewhere, and
// a foreign picture would taint the mask canvas so that it could no longer be read.
async function restoreProjectMask(stored) {
  const mask = state.mask;
  if (typeof stored.dataUrl !== "string" || !stored.dataUrl.startsWith("data:")) return;
  if (!isPositiveInteger(stored.width) || !isPositiveInteger(stored.height)) return;
  let picture;
  try {
    picture = await loadPicture(stored.dataUrl);
  } catch {
    return;
  }
  if (!mask.canvas || !mask.ctx) return;
  clearHistory(mask);
  resizeMaskCanvas(stored.width, stored.height);
  mask.ctx.drawImage(picture, 0, 0);
  saveMaskState();
}

function restoreProjectGroups(stored) {
  const groups = state.paletteGroups;
  if (!isPositiveInteger(stored.gridWidth) || !isPositiveInteger(stored.gridHeight)) return;
  clearHistory(groups);
  groups.gridWidth = stored.gridWidth;
  groups.gridHeight = stored.gridHeight;
  groups.assignments = copyAssignments(stored.assignments);
  if (!groups.canvas) return;
  groups.virtualTileWidth = state.mask.width / groups.gridWidth;
  groups.virtualTileHeight = state.mask.height / groups.gridHeight;
  groups.canvas.width = state.mask.width;
  groups.canvas.height = state.mask.height;
  renderPaletteGroupsOverlay();
  savePaletteGroupsState();
}

async function applyProject(project) {
  if (project.settings !== null && typeof project.settings === "object") applyProjectSettings(project.settings);

  const curve = readCurvePoints(project.curvePoints);
  if (curve) {
    state.curvePoints = curve;
    drawCurve(curveContext());
  }
  if (isFilledText(project.fixedColor0)) {
    state.fixedColor0 = String(project.fixedColor0);
    updateColor0Preview();
  }

  let pictureLoaded = false;
  if (isFilledText(project.sourceImagePath)) {
    try {
      await loadImageFromPath(projectSourcePath(String(project.sourceImagePath)));
      pictureLoaded = true;
    } catch (error) {
      console.warn("Could not load source image from project:", errorText(error));
    }
  }
  const mask = project.ditherMask;
  if (pictureLoaded && mask !== null && typeof mask === "object" && mask.dataUrl) await restoreProjectMask(mask);
  const groups = project.paletteGroups;
  if (pictureLoaded && groups !== null && typeof groups === "object" && Array.isArray(groups.assignments)) {
    restoreProjectGroups(groups);
  }
}

function isCompatibleVersion(version) {
  return Boolean(version) && !(version > PROJECT_VERSION);
}

async function loadProject() {
  state.isLoadingProject = true;
  try {
    const answer = await invoke("load_project", {});
    if (answer === null || answer === undefined) return;
    const [path, text] = answer;
    state.projectPath = path;
    const project = JSON.parse(text);
    if (project === null) throw new Error("the file holds no project (null)");
    if (!isCompatibleVersion(project.version)) {
      showMessageBox("Ce fichier projet est incompatible avec cette version d'Ombrilane II.");
      return;
    }
    await applyProject(project);
    console.log("Project loaded from:", path);
    clearProjectDirty();
  } catch (error) {
    console.error("Failed to load project:", error);
    showMessageBox(`Erreur lors du chargement du projet: ${errorText(error)}`);
  } finally {
    state.isLoadingProject = false;
  }
}

function bindExportAndProjectActions() {
  on("load-project", "click", loadProject);
  on("save-project", "click", saveProject);
  on("save-binaries", "click", exportBinaries);
  on("save-text", "click", exportPlainText);
  on("save-html-report", "click", exportHtmlReport);
}

// ---------------------------------------------------------------- bindings and start-up

function bindActions() {
  on("zoom-input", "input", () => applyZoom("input"));
  on("zoom-output", "input", () => applyZoom("output"));
  setupDrag("input");
  setupDrag("output");

  setSeed(state.seed);
  bindConversionPanel();
  bindExportAndProjectActions();

  bindMaskToolbar();
  bindTileEditor();

  on("about-btn", "click", showAbout);
  on("about-close", "click", hideAbout);
  on("about-modal", "click", (event) => {
    if (event.target === event.currentTarget) hideAbout();
  });

  document.addEventListener("keydown", handleKeyDown);
  on("crt-mode", "change", (event) => applyCrtMode(event.target.value));
}

function startPage() {
  loadSettings();
  bindActions();
  updateColor0Preview();
  initCurveEditor();
  const crtMode = $("crt-mode")?.value;
  if (crtMode) applyCrtMode(crtMode);
  setupViewerResize();
  setupViewerSplitter();
  setupPaletteGroupsEventListeners();
  setupSettingsAutoSave();
  on("endian-reset", "click", resetEndianness);
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage, { once: true });
} else {
  startPage();
}

// Later panels and the page tests reach the shell's functions through the module.
export {
  state,
  invoke,
  convertFileSrc,
  listen,
  showProgress,
  updateProgress,
  applyZoom,
  applyViewerHeight,
  applyViewerSplit,
  initMaskCanvas,
  toggleMaskEditing,
  saveMaskState,
  getMaskData,
  getDitherMaskData,
  initPaletteGroupsCanvas,
  togglePaletteGroupsEditing,
  savePaletteGroupsState,
  renderPaletteGroupsOverlay,
  getPaletteGroupConstraints,
  openImage,
  updateSizeConstraints,
  runConversion,
  renderPalettes,
  writeConversionStatistics,
  selectColor0,
  rgbToHex,
  updateColor0Preview,
  hexToRGB333,
  initCurveEditor,
  findClosestPoint,
  resetCurve,
  drawCurve,
  updateCurveInfo,
  getCurveLUT,
  formatVramAddress,
  highlightPalette,
  clearPaletteHighlight,
  updatePaletteTooltip,
  drawHistogram,
  applyCrtMode,
  applyCrtBlur,
  boxBlur,
  toggleTileEditing,
  setTileEditorTool,
  lockTilesExceptPalette,
  unlockAllTiles,
  updateTileEditorPalette,
  drawPixelAt,
  saveTileEditorState,
  undoTileEditor,
  redoTileEditor,
  resetTileEditorState,
  showTileContextMenu,
  hideTileContextMenu,
  showPaletteSelector,
  findClosestColorInPalette,
  convertTileToPalette,
  getVramAddress,
  exportPlainText,
  exportBinaries,
  exportHtmlReport,
  saveSettings,
  loadSettings,
  setupSettingsAutoSave,
  markProjectDirty,
  clearProjectDirty,
  saveProject,
  loadProject,
  loadImageFromPath,
};
