// What the page shows stays put and stays current: hovering never scrolls the page, the
// pan stays within the picture when the viewer shrinks, changing texts and tool bars move
// nothing, the colour-0 swatch names the colour it shows, the unsaved-changes pulse runs
// in timed steps, and the conversion request is the same JSON with its mask written as text.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { writePng } from "./support/png_fixture.mjs";
import { convertPicture, outputPoint, setOutputZoom, LEVELS } from "./support/output_fixture.mjs";
import { openSourcePicture } from "./support/source_picture.mjs";
import { waitForPage } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 120000 };

let session;
let page;
let workDir;
let manyPalettes;

usePageSession({ name: "steady", clearSettings: true }, (opened) => {
  ({ session, page, workDir } = opened);
  // 16 × 8 tiles, each of its own eight colours: sixteen palettes, many cards.
  manyPalettes = path.join(workDir, "many.png");
  writePng(manyPalettes, 128, 64, (x, y) => {
    const tile = Math.floor(y / 8) * 16 + Math.floor(x / 8);
    const k = (x + y) % 8;
    return [LEVELS[(tile + k) % 8], LEVELS[(tile >> 3) % 8], LEVELS[k], 255];
  });
});

beforeEach(async () => {
  await page.setViewportSize({ width: 1400, height: 920 });
  await page.reload({ waitUntil: "load" });
});

const setControl = (id, value, eventName = "input") =>
  page.evaluate(
    ([i, v, e]) => {
      const element = document.getElementById(i);
      element.value = v;
      element.dispatchEvent(new Event(e, { bubbles: true }));
    },
    [id, value, eventName],
  );

// On screen, where the pointer goes.
const screenBox = (selector) =>
  page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return [box.left, box.top, box.width, box.height];
  });

// In page coordinates: a click may scroll the page to reach its button.
const boxOf = (selector) =>
  page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return [box.left + window.scrollX, box.top + window.scrollY, box.width, box.height].map((v) => Math.round(v * 100) / 100);
  });

test("hovering the output highlights cards in their own list and never scrolls the page", TEST_TIMEOUT, async () => {
  await convertPicture(session, manyPalettes, { widthTiles: 16, heightTiles: 8 });
  await page.evaluate(() => document.getElementById("output-canvas").scrollIntoView({ block: "center" }));
  const palettes = await session.evaluateWithState((p) => p.state.tilePaletteMap);
  assert.ok(new Set(palettes).size >= 8, `palettes used: ${new Set(palettes).size}`);
  // The cards start below the fold: a page scroll would be needed to see them.
  const fold = await page.evaluate(() => [window.innerHeight, document.getElementById("palettes-grid").getBoundingClientRect().top]);
  assert.ok(fold[1] > fold[0] * 0.6, `cards at ${fold[1]} of ${fold[0]}`);

  const scrollBefore = await page.evaluate(() => window.scrollY);
  const pictureBefore = await boxOf("#output-image-canvas");
  // Across every tile row, so that cards at the list's bottom are asked for too.
  for (let tile = 0; tile < 128; tile += 9) {
    const point = await outputPoint(page, (tile % 16) * 8 + 4, Math.floor(tile / 16) * 8 + 4);
    await page.mouse.move(point.x, point.y);
    await page.waitForTimeout(30);
    const highlighted = await page.$$eval(".palette-card.is-highlighted", (cards) => cards.map((c) => Number(c.dataset.paletteIndex)));
    assert.deepEqual(highlighted, [palettes[tile]], `tile ${tile}`);
  }
  await page.waitForTimeout(600);
  assert.equal(await page.evaluate(() => window.scrollY), scrollBefore);
  assert.deepEqual(await boxOf("#output-image-canvas"), pictureBefore);
});

test("the highlighted card is scrolled into view inside the palette list", TEST_TIMEOUT, async () => {
  await convertPicture(session, manyPalettes, { widthTiles: 16, heightTiles: 8 });
  // A narrow list: one card a row, so that most cards lie below its visible part.
  await page.$eval("#palettes-grid", (grid) => { grid.style.maxHeight = "120px"; grid.style.width = "240px"; });
  const listed = await page.$eval("#palettes-grid", (grid) => [grid.scrollHeight, grid.clientHeight]);
  assert.ok(listed[0] > 3 * listed[1], `list ${listed}`);
  const palettes = await session.evaluateWithState((p) => p.state.tilePaletteMap);
  const lastPalette = Math.max(...palettes);
  const tile = palettes.indexOf(lastPalette);
  await page.evaluate(() => document.getElementById("output-canvas").scrollIntoView({ block: "center" }));
  const scrollBefore = await page.evaluate(() => window.scrollY);
  const point = await outputPoint(page, (tile % 16) * 8 + 4, Math.floor(tile / 16) * 8 + 4);
  await page.mouse.move(point.x, point.y);
  await page.waitForFunction((p) => {
    const grid = document.getElementById("palettes-grid");
    const card = grid.querySelector(`.palette-card[data-palette-index="${p}"]`);
    const g = grid.getBoundingClientRect();
    const c = card.getBoundingClientRect();
    return c.top >= g.top - 1 && c.bottom <= g.bottom + 1;
  }, lastPalette);
  assert.equal(await page.evaluate(() => window.scrollY), scrollBefore);
});

test("after the viewer shrinks, the pan is held within the picture's bounds", TEST_TIMEOUT, async () => {
  await convertPicture(session, manyPalettes, { widthTiles: 16, heightTiles: 8 });
  await setOutputZoom(page, 8);
  const viewBox = () => screenBox("#output-canvas");
  // A pan far to the right and down, by the pointer.
  const [left, top, width, height] = await viewBox();
  await page.mouse.move(left + width / 2, top + height / 2);
  await page.mouse.down();
  await page.mouse.move(left + width / 2 + 3000, top + height / 2 + 2000, { steps: 4 });
  await page.mouse.up();

  // Then the source panel is widened to 80 % and the viewer lowered to its least height.
  await page.evaluate(async () => {
    const viewer = document.querySelector(".viewer");
    viewer.style.setProperty("--viewer-split", "80fr");
    viewer.style.setProperty("--viewer-split-right", "20fr");
    viewer.style.setProperty("--viewer-height", "450px");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const view = await viewBox();
  const picture = await screenBox("#output-image-canvas");
  // The 1024-pixel picture is larger than the view: it still covers the whole view.
  assert.ok(picture[2] > view[2] && picture[3] > view[3], `picture ${picture}, view ${view}`);
  const inner = await page.$eval("#output-canvas", (v) => {
    const box = v.getBoundingClientRect();
    const s = getComputedStyle(v);
    return [box.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft), box.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop),
      box.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight), box.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom)];
  });
  assert.ok(picture[0] <= inner[0] + 1 && picture[1] <= inner[1] + 1, `picture ${picture}, room ${inner}`);
  assert.ok(picture[0] + picture[2] >= inner[2] - 1 && picture[1] + picture[3] >= inner[3] - 1, `picture ${picture}, room ${inner}`);
  // And a pan back moves it at once: the offset kept no excess to undo first.
  const offset = await session.evaluateWithState((p) => ({ ...p.state.drag.output }));
  await page.mouse.move(view[0] + 20, view[1] + 20);
  await page.mouse.down();
  await page.mouse.move(view[0] + 10, view[1] + 20);
  await page.mouse.up();
  assert.equal((await session.evaluateWithState((p) => p.state.drag.output.x)), offset.x - 10);
});

test("changing texts and tool bars move no control and no picture", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, manyPalettes);
  // The size sliders keep one length whatever their labels say.
  await setControl("bat-size", "128x64", "change");
  const sliders = async () => [await boxOf("#output-width-tiles"), await boxOf("#output-height-tiles")];
  const before = await sliders();
  await setControl("output-width-tiles", "128");
  await setControl("output-height-tiles", "1");
  assert.deepEqual([await page.textContent("#output-width-value"), await page.textContent("#output-height-value")], ["128 (1024 px)", "1 (8 px)"]);
  const after = await sliders();
  assert.equal(after[0][2], after[1][2], "both sliders have one length");
  assert.deepEqual(after, before);

  // The curve's read-out, short or long, moves neither the histogram nor the strip.
  const histogram = await boxOf("#histogram-canvas");
  const strip = await boxOf(".settings");
  const curve = await boxOf("#curve-canvas");
  for (const [x, y] of [[0, 255], [255, 0], [128, 128]]) {
    await page.mouse.move(curve[0] + x, curve[1] + y);
    assert.match(await page.textContent("#curve-info"), /^Entrée: /);
    assert.deepEqual(await boxOf("#histogram-canvas"), histogram);
    assert.deepEqual(await boxOf(".settings"), strip);
  }

  // The editors' tools appear in their bars without changing the views, even in a
  // narrow panel.
  await page.evaluate(() => {
    const viewer = document.querySelector(".viewer");
    viewer.style.setProperty("--viewer-split", "20fr");
    viewer.style.setProperty("--viewer-split-right", "80fr");
  });
  const views = async () => [await boxOf("#input-canvas"), await boxOf("#output-canvas"), await boxOf("#source-image")];
  const shown = await views();
  for (const toggle of ["#mask-toggle", "#palette-groups-toggle", "#palette-groups-toggle", "#tile-editor-toggle"]) {
    await page.click(toggle);
    assert.deepEqual(await views(), shown, toggle);
  }
  // The statistics' two lines were reserved before the first conversion.
  await setControl("bat-size", "32x32", "change");
  await setControl("output-width-tiles", "16");
  await setControl("output-height-tiles", "8");
  const outputView = await boxOf("#output-canvas");
  await page.click("#run-conversion");
  await waitForPage(session, (p) => !p.state.isConverting && p.state.originalImageData !== null);
  assert.match(await page.textContent("#output-meta"), /tuiles/);
  assert.deepEqual(await boxOf("#output-canvas"), outputView);
});

test("after a background colour is picked, the colour-0 swatch names it, in either mode", TEST_TIMEOUT, async () => {
  const swatch = () => page.$eval("#color0-preview", (s) => [s.title, s.style.backgroundColor]);
  assert.deepEqual(await swatch(), ["Couleur 0 auto: #000000", "rgb(0, 0, 0)"]);
  // [mode, picked colour, title afterwards]
  const cases = [
    ["auto", "#6d4924", "Couleur 0 auto: #6d4924"],
    ["auto", "#123456", "Couleur 0 auto: #123456"],
    ["fixed", "#a0b0c0", "Couleur 0 fixée: #A0B0C0"],
  ];
  for (const [mode, colour, title] of cases) {
    await setControl("color0-mode", mode, "change");
    await setControl("background-color", colour);
    const [shownTitle, shownColour] = await swatch();
    assert.equal(shownTitle, title);
    const n = parseInt(colour.slice(1), 16);
    assert.equal(shownColour, `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`);
    assert.equal(await session.evaluateWithState((p) => p.state.fixedColor0), colour.toUpperCase());
  }
});

test("the unsaved-changes mark pulses in timed steps, with no animation running between them", TEST_TIMEOUT, async () => {
  const button = () =>
    page.$eval("#save-project", (b) => ({
      dirty: b.classList.contains("btn--dirty"),
      opacity: b.style.opacity,
      animations: document.getAnimations().length,
    }));
  // The page's own start-up transitions end first.
  await page.waitForTimeout(500);
  assert.deepEqual(await button(), { dirty: false, opacity: "", animations: 0 });
  await page.locator("#output-canvas").dispatchEvent("wheel", { deltaY: -100 });
  // The button's own short colour transitions end first.
  await page.waitForTimeout(300);
  const seen = new Set();
  for (let i = 0; i < 12; i++) {
    const now = await button();
    assert.equal(now.dirty, true);
    assert.equal(now.animations, 0, "no CSS animation or transition runs");
    seen.add(now.opacity);
    await page.waitForTimeout(250);
  }
  assert.deepEqual([...seen].sort(), ["0.85", "1"]);
  await session.evaluateWithState(async (p) => (await import("/state.js")).clearProjectDirty());
  await page.waitForTimeout(1200);
  assert.deepEqual(await button(), { dirty: false, opacity: "", animations: 0 });
});

test("byte lists are written as the same JSON text the standard writer gives", TEST_TIMEOUT, async () => {
  const matches = await session.evaluateInModules(["lib/json-bytes.js"], (p) => {
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    const mixed = Uint8Array.from({ length: 5000 }, (_, i) => (i * 97 + (i >> 3)) & 255);
    const cases = [new Uint8Array(0), Uint8Array.of(0), Uint8Array.of(255), every, mixed, [7, 10, 100]];
    return cases.map((bytes) => p.byteListJson(bytes) === JSON.stringify(Array.from(bytes)));
  });
  assert.deepEqual(matches, [true, true, true, true, true, true]);
});

test("a masked conversion sends the request as one JSON text, keys in order, mask as numbers", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, manyPalettes);
  // Dithering allowed on the left half of the picture.
  await session.evaluateWithState((p) => {
    const { ctx, width, height } = p.state.mask;
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, width / 2, height);
  });
  await page.setChecked("#dither-mask", true);
  await setControl("dither-mode", "ordered", "change");
  await page.click("#run-conversion");
  await waitForPage(session, (p) => !p.state.isConverting && p.state.originalImageData !== null);
  const call = session.invocations.filter((c) => c.cmd === "run_conversion").at(-1);
  assert.equal(typeof call.argsText, "string");
  // Exactly what the standard writer makes of the same request.
  assert.equal(call.argsText, JSON.stringify(call.args));
  assert.deepEqual(Object.keys(call.args), [
    "inputPath", "resizeMethod", "paletteCount", "ditherMode", "backgroundColor", "keepRatio", "curveLut",
    "targetWidth", "targetHeight", "useDitherMask", "ditherMask", "maskWidth", "maskHeight",
    "paletteGroupConstraints", "seed",
  ]);
  const expected = Array.from({ length: 128 * 64 }, (_, i) => (i % 128 < 64 ? 0 : 255));
  assert.deepEqual([call.args.useDitherMask, call.args.maskWidth, call.args.maskHeight], [true, 128, 64]);
  assert.deepEqual(call.args.ditherMask, expected);
  assert.equal(await page.textContent("#output-meta").then((t) => /tuiles/.test(t)), true);
});
