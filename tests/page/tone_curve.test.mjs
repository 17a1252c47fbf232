// The tone-curve editor: the curve LUT from its nine points, dragging them with the
// mouse within their bounds, the read-out, the drawing, the reset, and the LUT that a
// conversion carries.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { writePng } from "./support/png_fixture.mjs";

const TEST_TIMEOUT = { timeout: 60000 };
const CURVE = ["editors/tone-curve.js"];
const IDENTITY = [0, 32, 64, 96, 128, 160, 192, 224, 255].map((v) => ({ x: v, y: v }));

let session;
let page;
let workDir;

usePageSession({ name: "curve", viewport: { width: 1400, height: 1200 }, clearSettings: true }, (opened) => {
  ({ session, page, workDir } = opened);
});

beforeEach(async () => {
  await session.reloadWithModules(CURVE);
});

const curvePoints = () => page.evaluate(() => JSON.parse(JSON.stringify(window.pageModule.state.curvePoints)));
const savedCurve = () => page.evaluate(() => JSON.parse(localStorage.getItem("ombrilane-settings") ?? "{}").curvePoints);
const lutWith = (points) =>
  page.evaluate((p) => {
    window.pageModule.state.curvePoints = p;
    return window.pageModule.getCurveLUT();
  }, points);
const withPoint = (index, point) => IDENTITY.map((p, i) => (i === index ? point : p));

// Page coordinates of a canvas position (the canvas's drawing surface is its content box).
async function canvasPoint(x, y) {
  const box = await page.locator("#curve-canvas").boundingBox();
  const border = await page.$eval("#curve-canvas", (c) => c.clientLeft);
  return { x: box.x + border + x, y: box.y + border + y };
}

// The canvas may sit at a fractional page position while the mouse moves in whole
// pixels, so a position is checked to within a pixel.
function assertNear(actual, expected, what) {
  for (const key of Object.keys(expected)) {
    assert.ok(Math.abs(actual[key] - expected[key]) <= 1, `${what}: ${key} ${actual[key]} is not near ${expected[key]}`);
  }
}

function readOut(text) {
  const match = /^Entrée: ([\d.]+) \(niveau (\d)\) → Sortie: ([\d.]+) \(niveau (\d)\)$/.exec(text);
  assert.ok(match, `read-out ${text}`);
  return { input: Number(match[1]), inputLevel: Number(match[2]), output: Number(match[3]), outputLevel: Number(match[4]) };
}

async function mouseTo(x, y) {
  const at = await canvasPoint(x, y);
  await page.mouse.move(at.x, at.y);
}

test("the curve LUT interpolates the nine points, halves rounding upward", TEST_TIMEOUT, async () => {
  assert.deepEqual(await lutWith(IDENTITY), Array.from({ length: 256 }, (_, i) => i));
  // [points, {input: output}]
  const cases = [
    [withPoint(1, { x: 32, y: 40 }), { 16: 20, 32: 40, 48: 52, 64: 64 }],
    [withPoint(1, { x: 32, y: 33 }), { 16: 17 }],
    [withPoint(0, { x: 0, y: 20 }), { 0: 20, 16: 26, 32: 32 }],
    [withPoint(8, { x: 255, y: 200 }), { 224: 224, 240: 212, 255: 200 }],
    [withPoint(4, { x: 100.5, y: 250 }), { 100: 233, 101: 249, 128: 208, 160: 160 }],
  ];
  for (const [points, entries] of cases) {
    const lut = await lutWith(points);
    assert.equal(lut.length, 256);
    assert.ok(lut.every((v) => Number.isInteger(v) && v >= 0 && v <= 255));
    for (const [input, output] of Object.entries(entries)) assert.equal(lut[input], output, `entry ${input} of ${JSON.stringify(points)}`);
  }
});

test("a dragged point follows the mouse within its neighbours and the end points keep their x", TEST_TIMEOUT, async () => {
  const canvas = page.locator("#curve-canvas");
  const cursor = () => canvas.evaluate((c) => c.style.cursor);

  // Point 2 sits at (64, 255 − 64); a press within 12 pixels grabs it.
  await mouseTo(70, 196);
  assert.equal(await cursor(), "grab");
  await page.mouse.down();
  assert.equal(await page.evaluate(() => window.pageModule.state.curveSelectedPoint), 2);
  assert.equal(await cursor(), "grabbing");
  await mouseTo(80, 50);
  const dragged = (await curvePoints())[2];
  assertNear(dragged, { x: 80, y: 205 }, "dragged point");
  const shown = readOut(await page.textContent("#curve-info"));
  assert.deepEqual(shown, { input: dragged.x, inputLevel: 2, output: dragged.y, outputLevel: 6 });
  // Past the right neighbour (96) it stops one short; over the frame it is clamped.
  await mouseTo(200, -1);
  assert.deepEqual((await curvePoints())[2], { x: 95, y: 255 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window.pageModule.state.curveSelectedPoint), null);
  assert.equal(await cursor(), "crosshair");
  // The release over the canvas saved the settings with the moved point.
  assert.deepEqual((await savedCurve())[2], { x: 95, y: 255 });

  // The last point moves only up and down (grabbed just inside the canvas's round corner).
  await mouseTo(247, 6);
  await page.mouse.down();
  await mouseTo(230, 60);
  await page.mouse.up();
  const last = (await curvePoints())[8];
  assert.equal(last.x, 255);
  assertNear(last, { y: 195 }, "last point");

  // A press far from every point grabs nothing; the read-out still follows.
  const before = await curvePoints();
  await mouseTo(140, 30);
  await page.mouse.down();
  await mouseTo(150, 40);
  await page.mouse.up();
  assert.deepEqual(await curvePoints(), before);
  const followed = readOut(await page.textContent("#curve-info"));
  assertNear(followed, { input: 150, output: 215 }, "read-out");
  assert.deepEqual([followed.inputLevel, followed.outputLevel], [4, 6]);
  assert.equal(await cursor(), "crosshair");
});

test("the editor draws its grid, diagonal, curve and points, and Reset restores the identity", TEST_TIMEOUT, async () => {
  const pixels = (spots) =>
    page.evaluate((s) => {
      const ctx = document.getElementById("curve-canvas").getContext("2d");
      return s.map(([x, y]) => {
        const [r, g, b] = ctx.getImageData(x, y, 1, 1).data;
        return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
      });
    }, spots);
  // Background, a point's white dot and its blue disc; the grid line at x = 32 shows.
  assert.deepEqual(await pixels([[20, 100], [128, 128], [132, 128]]), ["#0d1016", "#ffffff", "#4f76ff"]);
  assert.notEqual((await pixels([[32, 100]]))[0], "#0d1016");

  await mouseTo(128, 127);
  await page.mouse.down();
  await mouseTo(128, 27);
  assert.deepEqual(await pixels([[128, 28]]), ["#ffffff"]);
  await page.mouse.up();
  assertNear((await curvePoints())[4], { x: 128, y: 228 }, "raised point");

  await page.click("#curve-reset");
  assert.deepEqual(await curvePoints(), IDENTITY);
  assert.deepEqual(await savedCurve(), IDENTITY);
  const [centre, raised] = await pixels([[128, 128], [128, 28]]);
  assert.deepEqual([centre, raised === "#ffffff"], ["#ffffff", false]);
  assert.deepEqual(
    await page.evaluate(() => window.pageModule.getCurveLUT()),
    Array.from({ length: 256 }, (_, i) => i),
  );
});

test("every conversion carries the curve's LUT", TEST_TIMEOUT, async () => {
  const picture = path.join(workDir, "grey.png");
  writePng(picture, 16, 16, (x) => [x * 16, x * 16, x * 16, 255]);
  session.commandDialogAnswers.push(picture);
  await page.click("#open-image");
  await page.waitForFunction((p) => window.pageModule.state.inputImage === p, picture);

  const convertOnce = async () => {
    const before = session.invocations.length;
    await page.click("#run-conversion");
    await page.waitForFunction(() => window.pageModule.state.isConverting === false);
    const request = session.invocations.slice(before).find((call) => call.cmd === "run_conversion");
    assert.ok(request, "the press sent a conversion");
    return request.args.curveLut;
  };

  const bent = withPoint(1, { x: 32, y: 40 });
  await page.evaluate((p) => { window.pageModule.state.curvePoints = p; }, bent);
  const lut = await convertOnce();
  assert.deepEqual([lut.length, lut[16], lut[32], lut[48], lut[64], lut[200]], [256, 20, 40, 52, 64, 200]);

  await page.click("#curve-reset");
  assert.deepEqual(await convertOnce(), Array.from({ length: 256 }, (_, i) => i));
  assert.equal(await page.textContent("#progress-text"), "Conversion en cours...");
  assert.ok((await page.textContent("#output-meta")).includes("tuiles"));
});
