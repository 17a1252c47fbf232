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
  curvePoints: [0, 32, 64, 96, 128, 160, 192, 224, 255].map((v) => ({ x: v, y: v })),
  curveSelectedPoint: null,
  tileEditor: {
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
  },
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

function viewerElement() {
  return document.querySelector(".viewer");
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
    viewer.style.setProperty("--viewer-height", `${clamp(raw, MIN_VIEWER_HEIGHT, MAX_VIEWER_HEIGHT)}px`);
    handle.classList.toggle("is-at-limit", raw <= MIN_VIEWER_HEIGHT || raw >= MAX_VIEWER_HEIGHT);
  });

  window.addEventListener("mouseup", () => {
    if (!drag) return;
    drag = null;
    handle.classList.remove("is-dragging", "is-at-limit");
    endPageDrag();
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
    const share = clamp(((drag.startWidth + event.clientX - drag.startX) / viewerWidth) * 100, MIN_SPLIT, MAX_SPLIT);
    viewer.style.setProperty("--viewer-split", `${share}fr`);
    viewer.style.setProperty("--viewer-split-right", `${100 - share}fr`);
  });

  window.addEventListener("mouseup", () => {
    if (!drag) return;
    drag = null;
    splitter.classList.remove("is-dragging");
    endPageDrag();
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
}

// ---------------------------------------------------------------- About panel

function showAbout() {
  $("about-modal")?.classList.add("is-visible");
}

function hideAbout() {
  $("about-modal")?.classList.remove("is-visible");
}

// ---------------------------------------------------------------- bindings and start-up

function bindActions() {
  on("zoom-input", "input", () => applyZoom("input"));
  on("zoom-output", "input", () => applyZoom("output"));
  setupDrag("input");
  setupDrag("output");

  const seedField = $("dither-seed");
  if (seedField) seedField.value = String(state.seed);

  on("about-btn", "click", showAbout);
  on("about-close", "click", hideAbout);
  on("about-modal", "click", (event) => {
    if (event.target === event.currentTarget) hideAbout();
  });

  document.addEventListener("keydown", handleKeyDown);
}

function startPage() {
  bindActions();
  setupViewerResize();
  setupViewerSplitter();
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
};
