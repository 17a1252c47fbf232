// The two picture views and the viewer around them: zoom, pan and wheel zoom of each view,
// the viewer's height handle and its column splitter.
import { $ } from "./lib/dom.js";
import { clamp } from "./lib/numbers.js";
import { state } from "./state.js";

// What a zoom step and the end of a handle's drag lead to (the settings save), plugged
// in at start-up so that the views need nothing above them.
let viewerChanged = () => {};

export function whenViewerChanges(handler) {
  viewerChanged = handler;
}

export function viewerElement() {
  return document.querySelector(".viewer");
}

// ------------------------------------------------ zoom and pan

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
export function newViewerStage() {
  const stage = document.createElement("div");
  stage.className = "viewer__stage";
  const wrapper = document.createElement("div");
  wrapper.className = "viewer__image-wrapper";
  stage.append(wrapper);
  return { stage, wrapper };
}

// The picture's size in its own pixels: a canvas's buffer, or a loaded picture's.
function pictureSize(picture) {
  if (picture instanceof HTMLCanvasElement) return { width: picture.width, height: picture.height };
  return { width: picture.naturalWidth, height: picture.naturalHeight };
}

// The space a picture may fill at zoom 1: the view's box inside its padding.
function viewRoom(view) {
  const style = getComputedStyle(view);
  const across = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const down = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  return { width: Math.max(0, view.clientWidth - across), height: Math.max(0, view.clientHeight - down) };
}

// Whole device pixels, so that every picture pixel covers whole screen pixels.
function toDevicePixels(cssPixels) {
  const ratio = window.devicePixelRatio || 1;
  return Math.max(1, Math.round(cssPixels * ratio)) / ratio;
}

// The zoom sizes the picture itself rather than scaling a layer: a scaled layer is
// resampled smoothly by the web view, whatever the picture's own rendering asks for. The
// picture is shown at most at the view's size, times the zoom, centred in the view; the
// pan moves it by whole pixels and is held so that the picture never leaves its bounds.
export function applyZoom(target) {
  const view = $(VIEWS[target].view);
  const stage = view?.querySelector(".viewer__stage");
  if (!stage) return;
  const offset = state.drag[target];
  const picture = stage.querySelector(".viewer__image");
  const size = picture ? pictureSize(picture) : { width: 0, height: 0 };
  if (size.width > 0 && size.height > 0) {
    const room = viewRoom(view);
    const fit = Math.min(1, room.width / size.width, room.height / size.height);
    const zoom = zoomOf(target);
    const width = toDevicePixels(size.width * fit * zoom);
    const height = toDevicePixels(size.height * fit * zoom);
    picture.style.width = `${width}px`;
    picture.style.height = `${height}px`;
    const reachX = Math.floor(Math.abs(width - room.width) / 2);
    const reachY = Math.floor(Math.abs(height - room.height) / 2);
    offset.x = clamp(Math.round(offset.x), -reachX, reachX);
    offset.y = clamp(Math.round(offset.y), -reachY, reachY);
  }
  stage.style.transform = `translate(${offset.x}px, ${offset.y}px)`;
}

// A picture is sized once it has loaded, and again whenever its view changes size.
export function watchViewSizes() {
  for (const target of Object.keys(VIEWS)) {
    const view = $(VIEWS[target].view);
    if (!view) continue;
    new ResizeObserver(() => applyZoom(target)).observe(view);
    view.addEventListener("load", () => applyZoom(target), true);
  }
}

// The editors own a plain press on their view; Shift still pans there.
function pressStartsPan(target, event) {
  if (event.shiftKey) return true;
  if (target === "input") return !state.mask.isEditing && !state.paletteGroups.isEditing;
  return !state.tileEditor.isEditing;
}

export function setupDrag(target) {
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
      viewerChanged();
    },
    { passive: false },
  );
}

// ------------------------------------------------ viewer height and split

const MIN_VIEWER_HEIGHT = 450;
const MAX_VIEWER_HEIGHT = 1200;
const MIN_SPLIT = 20;
const MAX_SPLIT = 80;

export function applyViewerHeight(height) {
  const viewer = viewerElement();
  if (!viewer || !height) return;
  viewer.style.setProperty("--viewer-height", `${height}px`);
}

export function applyViewerSplit(leftPercent) {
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

// A handle dragged with the first button: `begin` makes the drag's record from the press,
// `move` follows the pointer over the whole window; letting go anywhere ends it and keeps
// the viewer's new shape.
function bindHandleDrag(handle, cursor, begin, move) {
  let drag = null;
  handle.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag = begin(event);
    handle.classList.add("is-dragging");
    beginPageDrag(cursor);
  });
  window.addEventListener("mousemove", (event) => {
    if (drag) move(drag, event);
  });
  window.addEventListener("mouseup", () => {
    if (!drag) return;
    drag = null;
    handle.classList.remove("is-dragging", "is-at-limit");
    endPageDrag();
    viewerChanged();
  });
}

export function setupViewerResize() {
  const handle = $("viewer-resize-handle");
  const viewer = viewerElement();
  if (!handle || !viewer) return;
  bindHandleDrag(
    handle,
    "ns-resize",
    (event) => ({ startY: event.clientY, startHeight: viewer.getBoundingClientRect().height }),
    (drag, event) => {
      const raw = drag.startHeight + (event.clientY - drag.startY);
      applyViewerHeight(clamp(raw, MIN_VIEWER_HEIGHT, MAX_VIEWER_HEIGHT));
      handle.classList.toggle("is-at-limit", raw <= MIN_VIEWER_HEIGHT || raw >= MAX_VIEWER_HEIGHT);
    },
  );
}

export function setupViewerSplitter() {
  const splitter = $("viewer-splitter");
  const viewer = viewerElement();
  if (!splitter || !viewer) return;
  bindHandleDrag(
    splitter,
    "col-resize",
    (event) => {
      const sourcePanel = viewer.querySelector(".viewer__panel--source");
      const viewerWidth = viewer.getBoundingClientRect().width;
      const startWidth = sourcePanel ? sourcePanel.getBoundingClientRect().width : viewerWidth / 2;
      return { startX: event.clientX, startWidth };
    },
    (drag, event) => {
      const viewerWidth = viewer.getBoundingClientRect().width;
      if (viewerWidth <= 0) return;
      applyViewerSplit(clamp(((drag.startWidth + event.clientX - drag.startX) / viewerWidth) * 100, MIN_SPLIT, MAX_SPLIT));
    },
  );
}
