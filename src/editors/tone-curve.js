// The tone-curve editor ("Courbe RGB333"): nine points dragged on a 256 x 256 canvas, the
// read-out of the point under the mouse, and the 256-entry LUT a conversion carries.
import { $, on } from "../lib/dom.js";
import { clamp } from "../lib/numbers.js";
import { RGB333_LEVEL_COUNT } from "../pce.js";
import { identityCurvePoints, state } from "../state.js";

const CURVE_SIZE = 256;
const CURVE_GRAB_RADIUS = 12;
// The read-out's level: the canvas split into the eight RGB333 levels.
const CURVE_LEVEL_STEP = CURVE_SIZE / RGB333_LEVEL_COUNT;

// What a point dropped on the canvas and the reset lead to (the settings save), plugged in
// at start-up.
let curveChanged = () => {};

export function whenCurveChanges(handler) {
  curveChanged = handler;
}

function curveLevel(value) {
  return Math.min(RGB333_LEVEL_COUNT - 1, Math.floor(value / CURVE_LEVEL_STEP));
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

export function drawCurve(ctx) {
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
  for (let level = 0; level < RGB333_LEVEL_COUNT; level++) {
    ctx.fillText(String(level), 4, CURVE_SIZE - (CURVE_LEVEL_STEP * level + 16) + 3);
  }
  ctx.restore();
}

export function curveContext() {
  return $("curve-canvas")?.getContext("2d") ?? null;
}

// Straight segments between the points; an input on a point's x takes its y exactly.
export function getCurveLUT() {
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

export function initCurveEditor() {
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
  canvas.addEventListener("mouseup", () => curveChanged());
  window.addEventListener("mouseup", () => {
    if (state.curveSelectedPoint === null) return;
    state.curveSelectedPoint = null;
    canvas.style.cursor = "crosshair";
    drawCurve(ctx);
  });

  on("curve-reset", "click", () => {
    resetCurve();
    drawCurve(ctx);
    curveChanged();
  });

  drawCurve(ctx);
}
