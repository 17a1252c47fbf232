// The tile editor on a real conversion: locking by palette, brush strokes over locked and
// empty tiles, the undo history's limits, the tile menu and palette selector, and what
// the binary export receives afterwards (the palette move, never a touch-up).
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { decodePreview } from "./support/source_picture.mjs";
import {
  writeTilesPicture,
  convertPicture,
  setOutputZoom,
  outputPoint,
  pixelsOf,
} from "./support/output_fixture.mjs";
import { waitForPage } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 180000 };
const WIDTH = 32;

let session;
let page;
let workDir;
let picture;

usePageSession({ name: "tile-editor", viewport: { width: 1400, height: 2000 } }, (opened) => {
  ({ session, page, workDir } = opened);
  picture = path.join(workDir, "tiles.png");
  writeTilesPicture(picture);
});

let result;

beforeEach(async () => {
  await page.reload({ waitUntil: "load" });
  await convertPicture(session, picture, { widthTiles: 4, heightTiles: 2 });
  await setOutputZoom(page, 8);
  await page.click("#tile-editor-toggle");
  result = await session.evaluateWithState((p) => ({
    map: p.state.tilePaletteMap.slice(),
    empty: p.state.emptyTiles,
    palettes: p.state.palettes,
  }));
  // Tiles 0 and 1 hold the same colours, so they share a palette; tile 7 is empty.
  assert.equal(result.map[0], result.map[1]);
  assert.equal(result.empty[7], true);
});

const editor = () => session.evaluateWithState((p) => JSON.parse(JSON.stringify(p.state.tileEditor)));
const pixelAt = (pixels, x, y) => pixels.slice((y * WIDTH + x) * 4, (y * WIDTH + x) * 4 + 4);

async function clickPixel(x, y, options) {
  const point = await outputPoint(page, x, y);
  await page.mouse.click(point.x, point.y, options);
}

// Press on the first pixel, move through every other one, release on the last.
async function strokeThrough(pixels) {
  for (const [i, [x, y]] of pixels.entries()) {
    const point = await outputPoint(page, x, y);
    await page.mouse.move(point.x, point.y);
    if (i === 0) await page.mouse.down();
  }
  await page.mouse.up();
}

async function selectTileAt(x, y) {
  await page.click("#tile-editor-select");
  await clickPixel(x, y);
  await page.click("#tile-editor-brush");
}

const channels = (colour) => {
  const n = parseInt(colour.slice(1), 16);
  return [n >> 16, (n >> 8) & 255, n & 255];
};

test("the select tool locks every other palette and takes entry 1 as the brush colour", TEST_TIMEOUT, async () => {
  const before = await pixelsOf(session, "state");
  // The brush before any selection: nothing, and no step.
  await clickPixel(2, 2);
  assert.deepEqual(await pixelsOf(session, "state"), before);
  assert.equal((await editor()).history.length, 0);

  const palette = result.map[0];
  await page.click("#tile-editor-select");
  assert.ok(await page.locator("#output-canvas.tile-editing.tool-select").count());
  await clickPixel(3, 3);
  const state = await editor();
  assert.equal(state.activePaletteIndex, palette);
  assert.deepEqual(state.lockedTiles, result.map.map((p) => p !== palette));
  assert.equal(state.selectedColor, result.palettes[palette][1]);
  assert.equal(await page.textContent("#tile-editor-palette-num"), String(palette));
  const swatches = await page.$$eval("#tile-editor-palette .tile-editor-swatch", (all) =>
    all.map((s) => ({ index: s.dataset.colorIndex, selected: s.classList.contains("is-selected"), title: s.title })),
  );
  assert.equal(swatches.length, 16);
  assert.deepEqual(swatches.filter((s) => s.selected).map((s) => s.index), ["1"]);
  assert.match(swatches[1].title, new RegExp(`^R:\\d G:\\d B:\\d \\(${result.palettes[palette][1]}, index 1\\)$`));

  // Locked tiles are darkened on the overlay, the others left clear.
  const overlay = await page.evaluate(() => {
    const canvas = document.getElementById("tile-lock-overlay");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    return { active: canvas.classList.contains("is-active"), data: [...data] };
  });
  assert.ok(overlay.active);
  for (let tile = 0; tile < 8; tile++) {
    const x = (tile % 4) * 8 + 4;
    const y = Math.floor(tile / 4) * 8 + 4;
    assert.equal(overlay.data[(y * WIDTH + x) * 4 + 3], state.lockedTiles[tile] ? 128 : 0, `tile ${tile}`);
  }

  // Selecting on an empty tile changes nothing; X switches back to the brush.
  await clickPixel(28, 12);
  assert.equal((await editor()).activePaletteIndex, palette);
  await page.keyboard.press("x");
  assert.equal((await editor()).tool, "brush");

  // Off: unlocked, no brush colour, no selection; the history stays.
  await page.click("#tile-editor-toggle");
  const off = await editor();
  assert.deepEqual([off.isEditing, off.lockedTiles, off.selectedColor, off.activePaletteIndex], [false, [], null, null]);
});

test("a stroke skips locked tiles, paints an unlocked empty tile, and undoes as one step", TEST_TIMEOUT, async () => {
  const palette = result.map[0];
  assert.equal(result.map[7], palette, "the empty tile counts for the first palette");
  const locked = result.map.map((p) => p !== palette);
  assert.deepEqual([locked[1], locked[2], locked[3]], [false, true, true]);

  await selectTileAt(1, 1);
  const brush = [...channels((await editor()).selectedColor), 255];
  const before = await pixelsOf(session, "state");
  // Along row 4 from tile 0 through tile 1 and the locked tiles 2 and 3, then down
  // column 31 through tile 3 into the empty tile 7.
  const path = [];
  for (let x = 4; x < WIDTH; x++) path.push([x, 4]);
  for (let y = 5; y < 16; y++) path.push([WIDTH - 1, y]);
  await strokeThrough(path);
  const after = await pixelsOf(session, "state");

  const changed = new Set();
  for (const [x, y] of path) {
    const tile = Math.floor(y / 8) * 4 + Math.floor(x / 8);
    const expected = locked[tile] ? pixelAt(before, x, y) : brush;
    assert.deepEqual(pixelAt(after, x, y), expected, `pixel (${x}, ${y})`);
    changed.add(`${x},${y}`);
  }
  for (let y = 0; y < 16; y++) {
    for (let x = 0; x < WIDTH; x++) {
      if (!changed.has(`${x},${y}`)) assert.deepEqual(pixelAt(after, x, y), pixelAt(before, x, y), `(${x}, ${y}) untouched`);
    }
  }
  assert.deepEqual(await pixelsOf(session, "canvas"), after);
  assert.equal((await editor()).history.length, 1);

  await page.keyboard.press("Control+z");
  assert.deepEqual(await pixelsOf(session, "state"), before);
  await page.keyboard.press("Control+Shift+z");
  assert.deepEqual(await pixelsOf(session, "state"), after);
  assert.deepEqual(await pixelsOf(session, "canvas"), after);
});

test("undo and redo keep fifty steps and stop at both ends", TEST_TIMEOUT, async () => {
  await selectTileAt(1, 1);
  // Colour 0 (black) appears nowhere in tiles 0 and 1, so every stroke shows.
  await page.click('#tile-editor-palette .tile-editor-swatch[data-color-index="0"]');
  const pixelOfStroke = (i) => [i % 16, Math.floor(i / 16)];
  const states = [await pixelsOf(session, "state")];
  const stroke = async (i) => {
    await clickPixel(...pixelOfStroke(i));
    states.push(await pixelsOf(session, "state"));
  };
  const now = () => pixelsOf(session, "state");

  // Three strokes, two undos, two redos; a third redo does nothing.
  for (let i = 0; i < 3; i++) await stroke(i);
  await page.click("#tile-editor-undo");
  await page.click("#tile-editor-undo");
  assert.deepEqual(await now(), states[1]);
  await page.click("#tile-editor-redo");
  await page.click("#tile-editor-redo");
  assert.deepEqual(await now(), states[3]);
  await page.click("#tile-editor-redo");
  assert.deepEqual(await now(), states[3]);

  // A new stroke after an undo makes redo impossible.
  await page.click("#tile-editor-undo");
  await stroke(3);
  const afterNewStroke = await now();
  await page.click("#tile-editor-redo");
  assert.deepEqual(await now(), afterNewStroke);

  // Reaching past fifty steps: the oldest are forgotten.
  states.length = 0;
  for (let i = 4; i < 4 + 51; i++) await stroke(i);
  for (let i = 0; i < 50; i++) await page.keyboard.press("Control+z");
  assert.deepEqual(await now(), states[0], "back to the state after the first of the 51 strokes");
  await page.keyboard.press("Control+z");
  assert.deepEqual(await now(), states[0]);
  for (let i = 0; i < 50; i++) await page.keyboard.press("Control+y");
  assert.deepEqual(await now(), states[50]);
});

// The engine's nearest-colour index: strictly nearer wins, the earliest of equals stays.
function nearestIndex(pixel, palette) {
  let best = 0;
  let bestDistance = Infinity;
  palette.forEach((colour, i) => {
    const [r, g, b] = channels(colour);
    const distance = (r - pixel[0]) ** 2 + (g - pixel[1]) ** 2 + (b - pixel[2]) ** 2;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  });
  return best;
}

// 32 planar bytes: planes 0 and 1 of row y at 2y and 2y + 1, planes 2 and 3 at 16 + 2y
// and 17 + 2y; bit 7 is the leftmost pixel.
function planarTile(pixels, tile, palette) {
  const bytes = new Array(32).fill(0);
  const left = (tile % 4) * 8;
  const top = Math.floor(tile / 4) * 8;
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) {
      const index = nearestIndex(pixelAt(pixels, left + x, top + y), palette);
      const bit = 0x80 >> x;
      if (index & 1) bytes[2 * y] |= bit;
      if (index & 2) bytes[2 * y + 1] |= bit;
      if (index & 4) bytes[16 + 2 * y] |= bit;
      if (index & 8) bytes[17 + 2 * y] |= bit;
    }
  }
  return bytes;
}

test("a tile moved to another palette is exported with it; a touch-up is not", TEST_TIMEOUT, async () => {
  // Tile 2 moves to tile 3's palette, a palette number that shows in bits 15-12.
  const target = result.map[3];
  const moved = 2;
  assert.notEqual(result.map[moved], target);
  assert.notEqual(target, 0);
  await selectTileAt(1, 1);

  // No menu on an empty tile; a locked tile may be chosen.
  await clickPixel(28, 12, { button: "right" });
  assert.equal(await page.locator("#tile-context-menu.is-visible").count(), 0);
  const exact = await outputPoint(page, 20, 3);
  const point = { x: Math.round(exact.x), y: Math.round(exact.y) };
  await page.mouse.click(point.x, point.y, { button: "right" });
  const menu = await page.evaluate(() => {
    const element = document.getElementById("tile-context-menu");
    return { visible: element.classList.contains("is-visible"), left: element.style.left, top: element.style.top };
  });
  assert.deepEqual(menu, { visible: true, left: `${point.x}px`, top: `${point.y}px` });
  assert.equal((await editor()).contextMenuTileIndex, moved);

  await page.click("#convert-to-palette-btn");
  assert.equal(await page.locator("#tile-context-menu.is-visible").count(), 0);
  const items = await page.$$eval(".palette-selector-item", (all) =>
    all.map((item) => ({ label: item.querySelector("span").textContent, current: item.classList.contains("is-current") })),
  );
  assert.equal(items.length, result.palettes.length);
  items.forEach((item, i) => {
    const current = i === result.map[moved];
    assert.deepEqual(item, { label: `Palette ${i}${current ? " (current)" : ""}`, current });
  });
  // A click beside the dialog's content leaves it open.
  await page.mouse.click(3, 3);
  assert.equal(await page.locator("#palette-selector-modal.is-visible").count(), 1);
  await page.click(`.palette-selector-item >> nth=${target}`);
  assert.equal(await page.locator("#palette-selector-modal.is-visible").count(), 0);

  const beforeMove = (await session.evaluateWithState((p) => [...p.state.tileEditor.history[0].pixels.data]));
  const afterMove = await pixelsOf(session, "state");
  const view = await session.evaluateWithState((p) => ({
    map: p.state.tilePaletteMap.slice(),
    locked: p.state.tileEditor.lockedTiles,
    active: p.state.tileEditor.activePaletteIndex,
  }));
  assert.equal(view.map[moved], target);
  assert.equal(view.active, target);
  assert.equal(view.locked[moved], false);
  // Every pixel of the moved tile now holds its nearest colour of the target palette.
  for (let y = 0; y < 8; y++) {
    for (let x = 16; x < 24; x++) {
      const wanted = channels(result.palettes[target][nearestIndex(pixelAt(beforeMove, x, y), result.palettes[target])]);
      assert.deepEqual(pixelAt(afterMove, x, y), [...wanted, 255], `pixel (${x}, ${y})`);
    }
  }

  // A touch-up in tile 3 (of the selected palette now), then the binary export.
  await page.click('#tile-editor-palette .tile-editor-swatch[data-color-index="0"]');
  await clickPixel(25, 1);
  const touchedUp = await pixelsOf(session, "state");
  assert.deepEqual(pixelAt(touchedUp, 25, 1), [0, 0, 0, 255]);

  const basePath = path.join(workDir, "moved.bin");
  session.saveDialogAnswers.push(basePath);
  await page.click("#save-binaries");
  const batFile = path.join(workDir, "moved", "moved.bat");
  const tilesFile = path.join(workDir, "moved", "moved.tiles");
  for (let i = 0; i < 100 && !fs.existsSync(path.join(workDir, "moved", "moved.pal")); i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const bat = fs.readFileSync(batFile);
  const tiles = fs.readFileSync(tilesFile);
  const entry = (cell) => bat[cell * 2] | (bat[cell * 2 + 1] << 8); // little-endian by default
  const tileBytes = (cell) => {
    const unique = (entry(cell) & 0x0fff) - 0x0400; // base $4000
    return [...tiles.subarray(unique * 32, unique * 32 + 32)];
  };

  const preview = (await decodePreview(page, await session.evaluateWithState((p) => p.state.outputImageBase64))).data;
  assert.equal(entry(moved) >> 12, target);
  assert.deepEqual(tileBytes(moved), planarTile(preview, moved, result.palettes[target]));
  // Tile 3 is exported from the conversion's own pixels, not from the touched-up ones.
  assert.deepEqual(tileBytes(3), planarTile(preview, 3, result.palettes[target]));
  assert.notDeepEqual(planarTile(touchedUp, 3, result.palettes[target]), tileBytes(3));

  await saveScreenshot(page.locator(".viewer__panel--output"), "tile-editor.png");

  // Undoing the touch-up and the move restores the tile's pixels and its palette; the
  // lock follows the restored map.
  await page.click("#tile-editor-undo");
  await page.click("#tile-editor-undo");
  assert.deepEqual(await pixelsOf(session, "state"), beforeMove);
  const undone = await session.evaluateWithState((p) => ({
    map: p.state.tilePaletteMap.slice(),
    locked: p.state.tileEditor.lockedTiles,
  }));
  assert.deepEqual(undone.map, result.map);
  assert.deepEqual(undone.locked, result.map.map((p) => p !== target));
});

test("the menu stays inside the window, and a conversion resets the editor", TEST_TIMEOUT, async () => {
  const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  await session.evaluateInModules(["editors/tile.js"], (p, [w, h]) => p.showTileContextMenu(w, h), size);
  const menu = await page.evaluate(() => document.getElementById("tile-context-menu").style.cssText);
  assert.match(menu, new RegExp(`left: ${size[0] - 190}px; top: ${size[1] - 50}px`));

  // Any click outside the menu closes it.
  await page.mouse.click(2, 2);
  assert.equal(await page.locator("#tile-context-menu.is-visible").count(), 0);
  await selectTileAt(1, 1);
  await clickPixel(2, 2);
  assert.equal((await editor()).history.length, 1);

  await page.click("#run-conversion");
  await waitForPage(session, (p) => !p.state.isConverting && p.state.originalImageData?.width === 32, undefined, 15000);
  const reset = await editor();
  assert.deepEqual(
    [reset.isEditing, reset.history.length, reset.historyIndex, reset.tool, reset.activePaletteIndex],
    [false, 0, -1, "brush", null],
  );
  assert.equal(await page.textContent("#tile-editor-palette-num"), "-");
  assert.equal(await page.locator("#tile-editor-palette .tile-editor-swatch").count(), 0);
  assert.equal(await page.locator("#tile-editor-tools.is-visible").count(), 0);
});
