// The dither-mask editor on the source view: painting through the view's zoom, the
// shapes and their fill modes, the undo history's limit, the whole-mask actions, and the
// bytes a conversion receives with the dithering they allow.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";
import { openSourcePicture, screenPoint, decodePreview } from "./support/source_picture.mjs";
import { waitForPage } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 120000 };
const MASK = ["editors/mask.js"];
const SIZE = 64;

let session;
let page;
let workDir;
let picture;

usePageSession({ name: "mask", clearSettings: true }, (opened) => {
  ({ session, page, workDir } = opened);
  picture = path.join(workDir, "grey.png");
  // Grey 120 lies between the RGB333 levels 109 and 146; the bottom row brings 146 into
  // the palette, so ordered dithering shows as 146 pixels among 109 ones.
  writePng(picture, SIZE, SIZE, (x, y) => (y === SIZE - 1 ? [146, 146, 146, 255] : [120, 120, 120, 255]));
});

async function freshPage() {
  await page.reload({ waitUntil: "load" });
}

beforeEach(async () => {
  await freshPage();
  await openSourcePicture(session, picture);
  await page.click("#mask-toggle");
});

const maskBytes = () => session.evaluateInModules(MASK, (p) => p.getMaskData());
const maskHistory = () => session.evaluateWithState((p) => [p.state.mask.history.length, p.state.mask.historyIndex]);
const at = (bytes, x, y) => bytes[y * SIZE + x];

async function pointOnMask(x, y) {
  return screenPoint(page, "#mask-canvas", x, y);
}

async function clickMask(x, y, options) {
  const point = await pointOnMask(x, y);
  await page.mouse.click(point.x, point.y, options);
}

async function dragOnMask(from, to, { shift = false } = {}) {
  const start = await pointOnMask(from.x, from.y);
  const end = await pointOnMask(to.x, to.y);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move((start.x + end.x) / 2, (start.y + end.y) / 2);
  await page.mouse.move(end.x, end.y);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

// Pixels well inside (0) and well outside (255) a painted shape; its rim is left out.
function assertRegion(bytes, inside, outside, label) {
  for (const [x, y] of inside) assert.equal(at(bytes, x, y), 0, `${label}: (${x}, ${y}) should allow dithering`);
  for (const [x, y] of outside) assert.equal(at(bytes, x, y), 255, `${label}: (${x}, ${y}) should not`);
}

test("a new mask is white; Inverser, Remplir and Effacer act on it whole, one undo step each", TEST_TIMEOUT, async () => {
  assert.ok((await maskBytes()).every((b) => b === 255));
  assert.deepEqual(await maskHistory(), [1, 0]);
  // Undo right after creation does nothing.
  await page.keyboard.press("Control+z");
  assert.ok((await maskBytes()).every((b) => b === 255));

  // [button, every byte afterwards]
  const steps = [["#mask-invert", 0], ["#mask-clear-white", 255], ["#mask-fill-black", 0], ["#mask-invert", 255]];
  for (const [button, expected] of steps) {
    await page.click(button);
    assert.ok((await maskBytes()).every((b) => b === expected), `after ${button}`);
  }
  assert.deepEqual(await maskHistory(), [5, 4]);
  await page.click("#mask-undo");
  assert.ok((await maskBytes()).every((b) => b === 0));
  await page.click("#mask-redo");
  assert.ok((await maskBytes()).every((b) => b === 255));
});

test("undo and redo give back the exact pixels of flat, grey-rimmed and noisy masks", TEST_TIMEOUT, async () => {
  const exact = await session.evaluateInModules(MASK, (p) => {
    const { ctx, width, height } = p.state.mask;
    const read = () => Array.from(ctx.getImageData(0, 0, width, height).data);
    const noise = new ImageData(width, height);
    let seed = 12345;
    for (let i = 0; i < noise.data.length; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      noise.data[i] = i % 4 === 3 ? 255 : seed >>> 24;
    }
    const states = [read()];
    ctx.fillStyle = "#000000";
    ctx.beginPath();
    ctx.arc(20.3, 17.7, 9.4, 0, Math.PI * 2);
    ctx.fill();
    p.saveMaskState();
    states.push(read());
    ctx.putImageData(noise, 0, 0);
    p.saveMaskState();
    states.push(read());
    p.saveMaskState();
    states.push(read());
    const seen = [];
    for (let step = states.length - 2; step >= 0; step--) {
      document.getElementById("mask-undo").click();
      seen.push(JSON.stringify(read()) === JSON.stringify(states[step]));
    }
    for (let step = 1; step < states.length; step++) {
      document.getElementById("mask-redo").click();
      seen.push(JSON.stringify(read()) === JSON.stringify(states[step]));
    }
    return seen;
  });
  assert.deepEqual(exact, new Array(6).fill(true));
});

test("the brush paints discs through the zoomed view, any button, and the eraser takes them back", TEST_TIMEOUT, async () => {
  await page.$eval("#zoom-input", (slider) => {
    slider.value = "3";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await page.$eval("#mask-brush-size", (slider) => {
    slider.value = "10";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  });
  assert.equal(await page.textContent("#mask-brush-size-value"), "10");

  await clickMask(20, 20, { button: "right" });
  let bytes = await maskBytes();
  assertRegion(bytes, [[20, 20], [16, 20], [20, 24]], [[13, 20], [20, 27], [30, 30]], "right-button disc of 10");
  // The cursor shows the brush's size on screen: 10 mask pixels at zoom 3.
  const cursor = await page.$eval("#brush-cursor", (c) => [c.classList.contains("is-visible"), c.getBoundingClientRect().width]);
  assert.equal(cursor[0], true);
  assert.ok(Math.abs(cursor[1] - 30) < 1.5, `cursor width ${cursor[1]}`);

  await page.keyboard.press("x");
  assert.equal(await page.$eval("#mask-eraser", (b) => b.classList.contains("is-active")), true);
  // From a shape tool the key chooses the brush, not the eraser.
  await page.click("#mask-circle");
  await page.keyboard.press("x");
  assert.equal(await session.evaluateWithState((p) => p.state.mask.tool), "brush");
  await page.keyboard.press("x");
  await clickMask(20, 20);
  assert.ok((await maskBytes()).every((b) => b === 255));
  assert.deepEqual(await maskHistory(), [3, 2]);
});

test("undo reaches back 49 strokes and no further; a new stroke drops the redo branch", TEST_TIMEOUT, async () => {
  for (let stroke = 0; stroke < 49; stroke++) await clickMask(10, 10);
  for (let i = 0; i < 60; i++) await page.keyboard.press("Control+z");
  assert.ok((await maskBytes()).every((b) => b === 255), "49 strokes can all be undone");

  await page.keyboard.press("Control+y");
  assert.equal(at(await maskBytes(), 10, 10), 0, "redo brings the first stroke back");

  // From a fresh mask: 50 strokes push the white state out of the history.
  await freshPage();
  await openSourcePicture(session, picture);
  await page.click("#mask-toggle");
  for (let stroke = 0; stroke < 50; stroke++) await clickMask(40, 40);
  assert.deepEqual(await maskHistory(), [50, 49]);
  for (let i = 0; i < 60; i++) await page.keyboard.press("Control+z");
  assert.equal(at(await maskBytes(), 40, 40), 0, "the oldest snapshot left holds the first stroke");

  await page.keyboard.press("Control+Shift+Z");
  await clickMask(55, 10);
  const before = await maskBytes();
  await page.keyboard.press("Control+y");
  assert.deepEqual(await maskBytes(), before, "nothing to redo after a new stroke");
});

test("circles, rectangles and polygons fill their shape, in either fill mode and with Shift", TEST_TIMEOUT, async () => {
  const circle = {
    draw: () => dragOnMask({ x: 32, y: 32 }, { x: 42, y: 36 }),
    inside: [[32, 32], [39, 32], [32, 25], [26, 37]],
    outside: [[45, 32], [41, 41], [32, 20]],
  };
  const rectangle = {
    draw: () => dragOnMask({ x: 10, y: 40 }, { x: 30, y: 50 }),
    inside: [[20, 45], [12, 42], [28, 48]],
    outside: [[8, 45], [32, 45], [20, 38], [20, 52]],
  };
  const polygon = {
    draw: async () => {
      for (const [x, y] of [[5, 5], [25, 5], [5, 25], [6, 6]]) await clickMask(x, y);
    },
    inside: [[9, 9], [18, 7], [7, 18]],
    outside: [[20, 20], [28, 5], [5, 28]],
  };
  const flip = (region) => ({ ...region, inside: region.outside, outside: region.inside });
  // [name, tool, expected 0 and 255 pixels, start from a black mask, double-click the tool first, Shift at release]
  const cases = [
    ["circle", "circle", circle, false, false, false],
    ["rectangle", "rectangle", rectangle, false, false, false],
    ["polygon", "polygon", polygon, false, false, false],
    ["circle in white mode", "circle", flip(circle), true, true, false],
    ["rectangle with Shift", "rectangle", flip(rectangle), true, false, true],
    ["polygon in white mode", "polygon", flip(polygon), true, true, false],
  ];
  for (const [name, tool, shape, fromBlack, whiteMode, shift] of cases) {
    await freshPage();
    await openSourcePicture(session, picture);
    await page.click("#mask-toggle");
    if (fromBlack) await page.click("#mask-fill-black");
    if (whiteMode) {
      await page.dblclick(`#mask-${tool}`);
      assert.equal(await page.$eval(`#mask-${tool}`, (b) => b.classList.contains("erase-mode")), true, name);
    } else {
      await page.click(`#mask-${tool}`);
    }
    const [snapshots] = await maskHistory();
    if (shift) {
      const start = await pointOnMask(10, 40);
      const end = await pointOnMask(30, 50);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(end.x, end.y);
      await page.keyboard.down("Shift");
      await page.mouse.up();
      await page.keyboard.up("Shift");
    } else {
      await shape.draw();
    }
    assertRegion(await maskBytes(), shape.inside, shape.outside, name);
    assert.deepEqual((await maskHistory())[0], snapshots + 1, `${name} is one undo step`);
    assert.equal(await page.locator(".mask-preview-canvas").count(), 0, `${name} leaves no preview`);
  }
});

test("an open polygon is cancelled by Escape, a right click or another tool, without a snapshot", TEST_TIMEOUT, async () => {
  await page.click("#mask-polygon");
  const cancellers = [
    ["Escape", () => page.keyboard.press("Escape")],
    ["right click", () => clickMask(40, 40, { button: "right" })],
    ["choosing the brush", () => page.click("#mask-brush")],
  ];
  for (const [name, cancel] of cancellers) {
    await page.click("#mask-polygon");
    for (const [x, y] of [[5, 5], [30, 5], [30, 30]]) await clickMask(x, y);
    assert.equal(await page.locator(".mask-preview-canvas").count(), 1, name);
    await cancel();
    const left = await session.evaluateWithState((p) => p.state.mask.polygonPoints.length);
    assert.equal(left, 0, name);
    assert.equal(await page.locator(".mask-preview-canvas").count(), 0, name);
    assert.deepEqual(await maskHistory(), [1, 0], name);
    assert.ok((await maskBytes()).every((b) => b === 255), name);
  }

  // A press closes the polygon only with three points and less than 15 mask pixels from
  // the first one. [points pressed, then a press at, points left, snapshots added]
  const closing = [
    [[[10, 10], [40, 10]], [12, 10], 3, 0],
    [[[10, 10], [40, 10], [40, 40]], [24, 10], 0, 1],
    [[[10, 10], [40, 10], [40, 40]], [25, 10], 4, 0],
  ];
  await page.click("#mask-polygon");
  for (const [points, [x, y], left, added] of closing) {
    const [snapshots] = await maskHistory();
    for (const [px, py] of points) await clickMask(px, py);
    await clickMask(x, y);
    const after = [await session.evaluateWithState((p) => p.state.mask.polygonPoints.length), (await maskHistory())[0]];
    assert.deepEqual(after, [left, snapshots + added], `${points.length} points, then (${x}, ${y})`);
    await page.keyboard.press("Escape");
  }
  await page.click("#mask-clear-white");

  // A press far from the first point adds a fourth point; a double-click closes.
  for (const [x, y] of [[5, 5], [40, 5], [40, 40], [5, 40]]) await clickMask(x, y);
  assert.equal(await session.evaluateWithState((p) => p.state.mask.polygonPoints.length), 4);
  const corner = await pointOnMask(5, 50);
  await page.mouse.dblclick(corner.x, corner.y);
  assertRegion(await maskBytes(), [[20, 20], [35, 35]], [[50, 20], [20, 55], [8, 45]], "closed by double-click");
});

test("a painted region's bytes reach the conversion and only that region is dithered", TEST_TIMEOUT, async () => {
  await page.selectOption("#dither-mode", "ordered");
  await page.selectOption("#resize-method", "nearest");
  await page.fill("#palette-count", "1");
  await page.setChecked("#keep-ratio", false);
  for (const id of ["#output-width-tiles", "#output-height-tiles"]) {
    await page.$eval(id, (slider) => {
      slider.value = "8";
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  // The bottom-left quarter: a rectangle from the centre to beyond the canvas's corner.
  await page.click("#mask-rectangle");
  const start = await pointOnMask(32, 32);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x - 200, start.y + 200);
  await page.mouse.up();
  const painted = await maskBytes();
  const region = (x, y) => x <= 30 && y >= 33;
  const outside = (x, y) => x >= 33 || y <= 30;

  // Unticked, the request carries the size but no bytes.
  await page.click("#run-conversion");
  await page.waitForFunction(() => document.getElementById("output-image-canvas"));
  let request = session.invocations.filter((c) => c.cmd === "run_conversion").at(-1).args;
  assert.deepEqual([request.useDitherMask, request.ditherMask, request.maskWidth, request.maskHeight], [false, [], SIZE, SIZE]);

  await waitForPage(session, (p) => !p.state.isConverting);
  await page.setChecked("#dither-mask", true);
  const previous = await session.evaluateWithState((p) => p.state.outputImageBase64);
  await page.click("#run-conversion");
  await waitForPage(session, (p, old) => p.state.outputImageBase64 !== old, previous);
  request = session.invocations.filter((c) => c.cmd === "run_conversion").at(-1).args;
  assert.equal(request.useDitherMask, true);
  assert.deepEqual(request.ditherMask, painted);
  assert.deepEqual([request.maskWidth, request.maskHeight], [SIZE, SIZE]);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      if (region(x, y)) assert.equal(at(painted, x, y), 0, `(${x}, ${y})`);
      if (outside(x, y)) assert.equal(at(painted, x, y), 255, `(${x}, ${y})`);
    }
  }

  const preview = await decodePreview(page, await session.evaluateWithState((p) => p.state.outputImageBase64));
  assert.deepEqual([preview.width, preview.height], [SIZE, SIZE]);
  let ditheredInside = 0;
  for (let y = 0; y < SIZE - 1; y++) {
    for (let x = 0; x < SIZE; x++) {
      const red = preview.data[(y * SIZE + x) * 4];
      assert.ok(red === 109 || red === 146, `(${x}, ${y}) is ${red}`);
      if (red !== 146) continue;
      assert.ok(!outside(x, y), `dithered pixel (${x}, ${y}) outside the painted region`);
      if (region(x, y)) ditheredInside++;
    }
  }
  assert.ok(ditheredInside > 50, `only ${ditheredInside} dithered pixels in the painted region`);

  // The editor is on: the painted quarter shows darkened over the source.
  await saveScreenshot(page, "dither-mask.png");
});
