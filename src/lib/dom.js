// Small helpers over the document that every panel uses.

export const $ = (id) => document.getElementById(id);

// A control that is missing from the markup is skipped; the page goes on without it.
export function on(id, type, handler, options) {
  const element = $(id);
  if (element) element.addEventListener(type, handler, options);
  return element;
}

// The mask and group editors' brush sliders: the size (a number only) and its label.
export function bindBrushSizeSlider(sliderId, labelId, editor) {
  on(sliderId, "input", (event) => {
    const size = parseInt(event.target.value, 10);
    if (Number.isFinite(size)) editor.brushSize = size;
    const label = $(labelId);
    if (label) label.textContent = event.target.value;
  });
}

// A pointer position in the canvas's own pixels, through its on-screen box of this very
// event, so that zoom, pan and the picture's fit need no handling of their own.
export function pointerToCanvasPixels(canvas, event) {
  const box = canvas.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  return {
    x: (event.clientX - box.left) * (canvas.width / box.width),
    y: (event.clientY - box.top) * (canvas.height / box.height),
  };
}

export function nextAnimationFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

export function showMessageBox(text) {
  window.alert(text);
}
