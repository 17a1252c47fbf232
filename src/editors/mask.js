// The dither-mask editor on the source view: where the conversion may dither, painted with
// brush, eraser and shapes, with an undo history. Entry points for the other panels:
//   initMaskCanvas(width, height)  a fresh white mask on the `mask-canvas` just made (a picture is shown)
//   toggleMaskEditing(false)       turn the editor off before the source view is replaced
//   getDitherMaskData()            {data (a Uint8Array), width, height, use} for the conversion request
//   getMaskData()                  the mask bytes, or null while there is no mask
//   drawBackMask(picture, w, h)    a stored mask drawn back, as one fresh undo step
import { $, on, bindBrushSizeSlider, pointerToCanvasPixels } from "../lib/dom.js";
import { pushHistory, stepHistory, clearHistory } from "../lib/history.js";
import { state, markProjectDirty } from "../state.js";

const MASK_DITHER = "#000000";
const MASK_NO_DITHER = "#FFFFFF";
const POLYGON_CLOSE_DISTANCE = 15;

function maskExists() {
  const mask = state.mask;
  return Boolean(mask.ctx) && mask.width > 0 && mask.height > 0;
}

// One byte per mask pixel: 0 where dithering applies, 255 where not. Anti-aliased grey
// edges split at 128 on the red channel.
export function getMaskData() {
  const bytes = maskBytes();
  return bytes ? Array.from(bytes) : null;
}

function maskBytes() {
  if (!maskExists()) return null;
  const { width, height, ctx } = state.mask;
  const pixels = ctx.getImageData(0, 0, width, height).data;
  const bytes = new Uint8Array(width * height);
  for (let i = 0, p = 0; i < bytes.length; i++, p += 4) bytes[i] = pixels[p] < 128 ? 0 : 255;
  return bytes;
}

// What the conversion request carries: the bytes only with "Masque dithering" ticked,
// the size whenever a mask exists.
export function getDitherMaskData() {
  const exists = maskExists();
  const ticked = Boolean($("dither-mask")?.checked);
  const use = ticked && exists;
  return {
    data: use ? maskBytes() : new Uint8Array(0),
    width: exists ? state.mask.width : 0,
    height: exists ? state.mask.height : 0,
    use,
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

export function saveMaskState() {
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

// A stored mask (a project's), drawn back at its own size as the history's only step.
export function drawBackMask(picture, width, height) {
  const mask = state.mask;
  if (!mask.canvas || !mask.ctx) return;
  clearHistory(mask);
  resizeMaskCanvas(width, height);
  mask.ctx.drawImage(picture, 0, 0);
  saveMaskState();
}

function undoMask() {
  restoreMaskSnapshot(stepHistory(state.mask, -1));
}

function redoMask() {
  restoreMaskSnapshot(stepHistory(state.mask, +1));
}

// What turning the editor on turns off (the palette-group editor: the two are never on
// together), plugged in at start-up.
let editingStarts = () => {};

export function whenMaskEditingStarts(handler) {
  editingStarts = handler;
}

let maskDocumentHandlersAttached = false;
const wiredMaskCanvases = new WeakSet();

export function initMaskCanvas(width, height) {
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

export function toggleMaskEditing(enabled) {
  const mask = state.mask;
  if (enabled) editingStarts();
  mask.isEditing = Boolean(enabled);
  mask.canvas?.classList.toggle("is-editing", mask.isEditing);
  mask.canvas?.classList.toggle("is-visible", mask.isEditing);
  $("mask-tools")?.classList.toggle("is-visible", mask.isEditing);
  $("mask-toggle")?.classList.toggle("is-active", mask.isEditing);
  if (!mask.isEditing) hideBrushCursor();
}

export function runMaskShortcut(action) {
  if (action === "undo") undoMask();
  else if (action === "redo") redoMask();
  else if (action === "toggle-tool") setMaskTool(state.mask.tool === "brush" ? "eraser" : "brush");
}

export function bindMaskToolbar() {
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
