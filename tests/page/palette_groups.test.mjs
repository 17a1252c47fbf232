// The palette-group editor: the group buttons and keys, the brush over the virtual tile
// grid, its undo history's limit, when the grid is rebuilt, the constraints a conversion
// receives for fitted and stretched pictures, and the groups honoured by the engine.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";
import { openSourcePicture, screenPoint } from "./support/source_picture.mjs";
import { waitForPage } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 120000 };
const GROUPS = ["editors/palette-groups.js"];

let session;
let page;
let workDir;
const pictures = {};

usePageSession({ name: "groups", clearSettings: true }, (opened) => {
  ({ session, page, workDir } = opened);
  const grey = () => [128, 128, 128, 255];
  const sizes = [["square", 64, 64], ["other", 64, 64], ["wide", 200, 100], ["tall", 200, 256], ["photo", 451, 300]];
  for (const [name, width, height] of sizes) {
    pictures[name] = path.join(workDir, `${name}.png`);
    writePng(pictures[name], width, height, grey);
  }
  // Red, green and blue bands: three colours that want three palettes.
  pictures.bands = path.join(workDir, "bands.png");
  writePng(pictures.bands, 128, 64, (x) => (x < 32 ? [255, 0, 0, 255] : x < 96 ? [0, 255, 0, 255] : [0, 0, 255, 255]));
});

async function freshPage() {
  await page.reload({ waitUntil: "load" });
}

beforeEach(async () => {
  await freshPage();
});

const groupsState = () =>
  session.evaluateWithState((p) => {
    const g = p.state.paletteGroups;
    return { ...g, canvas: undefined, ctx: undefined, history: g.history.length };
  });
const constraints = () => session.evaluateInModules(GROUPS, (p) => p.getPaletteGroupConstraints());
const paintedCells = (assignments) =>
  assignments.flatMap((row, r) => row.flatMap((value, c) => (value === null ? [] : [[c, r, value]])));

async function cellPoint(column, row) {
  const g = await groupsState();
  return screenPoint(page, ".palette-groups-canvas", (column + 0.5) * g.virtualTileWidth, (row + 0.5) * g.virtualTileHeight);
}

async function clickCell(column, row) {
  const point = await cellPoint(column, row);
  await page.mouse.click(point.x, point.y);
}

async function dragCells(from, to) {
  const start = await cellPoint(...from);
  const end = await cellPoint(...to);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 30 });
  await page.mouse.up();
}

async function setSlider(id, value) {
  await page.$eval(`#${id}`, (slider, v) => {
    slider.value = String(v);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

test("sixteen group buttons; a click or a hex key picks a group, even with Ctrl, but not in a field", TEST_TIMEOUT, async () => {
  const buttons = await page.$$eval("#palette-groups-selector .pg-group-btn", (all) =>
    all.map((b) => [b.dataset.group, b.textContent, b.title, b.classList.contains("is-selected")]),
  );
  assert.deepEqual(
    buttons,
    Array.from({ length: 16 }, (_, i) => [String(i), i.toString(16).toUpperCase(), `Groupe ${i}`, i === 0]),
  );
  const selected = async () => {
    const marked = await page.$$eval(".pg-group-btn.is-selected", (all) => all.map((b) => Number(b.dataset.group)));
    return [(await groupsState()).selectedGroup, marked];
  };

  await page.click("#palette-groups-toggle");
  await page.click('.pg-group-btn[data-group="5"]');
  assert.deepEqual(await selected(), [5, [5]]);
  // [keys, group afterwards]
  for (const [keys, group] of [["b", 11], ["Control+c", 12], ["F", 15], ["0", 0], ["g", 0]]) {
    await page.keyboard.press(keys);
    assert.deepEqual(await selected(), [group, [group]], keys);
  }
  await page.keyboard.press("x");
  assert.deepEqual(await page.$$eval("#pg-brush, #pg-eraser", (b) => b.map((e) => e.classList.contains("is-active"))), [false, true]);
  assert.equal((await groupsState()).tool, "eraser");

  await page.click("#vram-address");
  await page.keyboard.press("b");
  assert.deepEqual(await selected(), [0, [0]]);
  assert.ok((await page.inputValue("#vram-address")).includes("b"));
});

test("the two editors are never on together", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, pictures.square);
  const editors = () =>
    page.evaluate(() => ({
      mask: [
        document.getElementById("mask-toggle").classList.contains("is-active"),
        document.getElementById("mask-tools").classList.contains("is-visible"),
        document.getElementById("mask-canvas").classList.contains("is-editing"),
      ],
      groups: [
        document.getElementById("palette-groups-toggle").classList.contains("is-active"),
        document.getElementById("palette-groups-tools").classList.contains("is-visible"),
        document.querySelector(".palette-groups-canvas").classList.contains("is-editing"),
      ],
    }));
  const on = [true, true, true];
  const off = [false, false, false];
  // [button, mask editor afterwards, group editor afterwards]
  const steps = [
    ["#mask-toggle", on, off],
    ["#palette-groups-toggle", off, on],
    ["#mask-toggle", on, off],
    ["#mask-toggle", off, off],
    ["#palette-groups-toggle", off, on],
    ["#palette-groups-toggle", off, off],
  ];
  for (const [button, mask, groups] of steps) {
    await page.click(button);
    assert.deepEqual(await editors(), { mask, groups }, `after ${button}`);
    const s = await session.evaluateWithState((p) => [p.state.mask.isEditing, p.state.paletteGroups.isEditing]);
    assert.deepEqual(s, [mask[0], groups[0]]);
  }
});

test("the brush covers squares of 1, 3, 3, 5 and 5 cells, clipped at the grid's edge", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, pictures.square);
  await page.click("#palette-groups-toggle");
  await page.$eval("#zoom-input", (slider) => {
    slider.value = "3";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  });
  // [brush size, cell pressed, painted columns, painted rows]
  const cases = [
    [1, [10, 10], [10, 10], [10, 10]],
    [2, [10, 10], [9, 11], [9, 11]],
    [3, [10, 10], [9, 11], [9, 11]],
    [4, [10, 10], [8, 12], [8, 12]],
    [5, [10, 10], [8, 12], [8, 12]],
    [5, [0, 0], [0, 2], [0, 2]],
    [3, [31, 31], [30, 31], [30, 31]],
  ];
  for (const [size, [column, row], [c0, c1], [r0, r1]] of cases) {
    await page.click("#pg-clear");
    await setSlider("pg-brush-size", size);
    assert.equal(await page.textContent("#pg-brush-size-value"), String(size));
    await clickCell(column, row);
    const expected = [];
    for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) expected.push([c, r, 0]);
    assert.deepEqual(paintedCells((await groupsState()).assignments), expected, `size ${size} at ${column},${row}`);
  }

  // The eraser empties what it covers.
  await page.click("#pg-eraser");
  await setSlider("pg-brush-size", 1);
  await clickCell(31, 30);
  assert.deepEqual(paintedCells((await groupsState()).assignments), [[30, 30, 0], [30, 31, 0], [31, 31, 0]]);
});

test("undo reaches back 49 strokes and no further; nothing before the grid's first state", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, pictures.square);
  await page.click("#palette-groups-toggle");
  await page.keyboard.press("Control+z");
  assert.deepEqual([(await groupsState()).history, (await groupsState()).historyIndex], [1, 0]);

  for (let stroke = 0; stroke < 50; stroke++) await clickCell(stroke % 32, Math.floor(stroke / 32));
  let g = await groupsState();
  assert.deepEqual([g.history, g.historyIndex, paintedCells(g.assignments).length], [50, 49, 50]);
  for (let i = 0; i < 60; i++) await page.click("#pg-undo");
  assert.deepEqual(paintedCells((await groupsState()).assignments), [[0, 0, 0]], "the first stroke is the oldest state left");

  await page.keyboard.press("Control+y");
  await page.keyboard.press("Control+Shift+Z");
  assert.equal(paintedCells((await groupsState()).assignments).length, 3);
  await clickCell(20, 20);
  await page.click("#pg-redo");
  g = await groupsState();
  assert.equal(paintedCells(g.assignments).length, 4, "a new stroke drops the redo branch");
  assert.equal(g.historyIndex, g.history - 1);
});

test("a new output size rebuilds the grid empty; an offset or another picture keeps it", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, pictures.square);
  await page.click("#palette-groups-toggle");
  await clickCell(3, 4);
  const kept = [[3, 4, 0]];

  await page.fill("#offset-x", "0");
  await page.$eval("#offset-x", (field) => field.dispatchEvent(new Event("input", { bubbles: true })));
  assert.deepEqual(paintedCells((await groupsState()).assignments), kept);

  await openSourcePicture(session, pictures.other);
  let g = await groupsState();
  assert.deepEqual([paintedCells(g.assignments), g.history], [kept, 2]);

  await setSlider("output-width-tiles", 20);
  g = await groupsState();
  assert.deepEqual([g.gridWidth, g.gridHeight, g.virtualTileWidth, g.virtualTileHeight], [20, 32, 4, 2]);
  assert.deepEqual([paintedCells(g.assignments), g.assignments.length, g.assignments[0].length, g.history, g.historyIndex], [[], 32, 20, 1, 0]);
});

// Paints the cells [column, row, group] of a fresh 32 × 32 grid, then sets keep ratio and
// the output size without rebuilding the grid.
async function paintAndSize(name, cells, keepRatio, [across, down]) {
  await freshPage();
  await openSourcePicture(session, pictures[name]);
  // A fresh grid sends -1 for every tile, not an empty list.
  assert.deepEqual(await constraints(), new Array(32 * 32).fill(-1), name);
  await session.evaluateWithState(
    (p, [painted, w, h]) => {
      for (const [column, row, group] of painted) p.state.paletteGroups.assignments[row][column] = group;
      document.getElementById("output-width-tiles").value = String(w);
      document.getElementById("output-height-tiles").value = String(h);
    },
    [cells, across, down],
  );
  await page.setChecked("#keep-ratio", keepRatio);
}

const tilesOf = (across, down, cell) => {
  const out = [];
  for (let y = 0; y < down; y++) for (let x = 0; x < across; x++) out.push(cell(x, y));
  return out;
};

test("constraints: every painted cell over the picture reaches the tiles that show it; the largest area wins", TEST_TIMEOUT, async () => {
  const row = (r, group) => Array.from({ length: 32 }, (_, c) => [c, r, group]);
  const column = (c, group) => Array.from({ length: 32 }, (_, r) => [c, r, group]);
  // [picture, painted cells, keep ratio, output tiles, expected group of output tile (x, y)]
  const cases = [
    // 451 × 300 into 256 × 256: placed 256 × 170 at y 43; cells of 15 × 10 source pixels.
    // Cell row 15 (source rows 150–159) lands on output rows 128–133: tile row 16.
    ["photo", row(15, 4), true, [32, 32], (x, y) => (y === 16 ? 4 : -1)],
    // Cell column 30 holds the picture's last source column (450), shown in output column
    // 255 from row 43 to 212: tile column 31, tile rows 5 to 26. Column 31 lies past the
    // picture's edge and governs nothing.
    ["photo", [...column(30, 2), ...column(31, 6)], true, [32, 32], (x, y) => (x === 31 && y >= 5 && y <= 26 ? 2 : -1)],
    // 200 × 100 into 256 × 256: 256 × 128 at y 64, cells of 7 × 4 source pixels, 8.96 ×
    // 5.12 output pixels. Cell (0, 0) covers most of tile (0, 8); cell (1, 0) most of tile
    // (1, 8) and alone reaches into tile (2, 8).
    ["wide", [[0, 0, 5], [1, 0, 3]], true, [32, 32], (x, y) => (y !== 8 ? -1 : x === 0 ? 5 : x === 1 || x === 2 ? 3 : -1)],
    // Stretched, cells of 4 × 4 output pixels: four to a tile. Equal areas: the lower
    // group wins; a larger area wins whatever its number.
    ["square", [[0, 0, 7], [1, 0, 2]], false, [16, 16], (x, y) => (x === 0 && y === 0 ? 2 : -1)],
    ["square", [[0, 0, 7], [1, 0, 2], [0, 1, 7]], false, [16, 16], (x, y) => (x === 0 && y === 0 ? 7 : -1)],
    // The grid is the output's own tiles: each cell is its tile, cells past the picture's
    // edge included.
    ["wide", [[31, 0, 9], [3, 4, 1]], false, [32, 32], (x, y) => (x === 31 && y === 0 ? 9 : x === 3 && y === 4 ? 1 : -1)],
  ];
  for (const [name, cells, keepRatio, [across, down], cell] of cases) {
    await paintAndSize(name, cells, keepRatio, [across, down]);
    assert.deepEqual(await constraints(), tilesOf(across, down, cell), `${name}, ${cells.length} cells, keep ratio ${keepRatio}`);
  }
});

test("constraints: numbered cells show where each one lands", TEST_TIMEOUT, async () => {
  const numbered = Array.from({ length: 32 * 32 }, (_, i) => [i % 32, Math.floor(i / 32), Math.floor(i / 32) * 100 + (i % 32)]);
  // [picture, keep ratio, output tiles, expected value of output tile (x, y)]
  const cases = [
    ["square", false, [32, 32], (x, y) => y * 100 + x],
    // A grid of 32 × 32 stretched over 16 × 16 output tiles: four equal cells a tile, the
    // lowest number wins.
    ["square", false, [16, 16], (x, y) => 2 * y * 100 + 2 * x],
    // 200 × 256 into 256 × 256: 200 × 256 at x 28, cells of 7 × 8 source pixels. Tile
    // columns 3 and 28 show 4 pixel columns of cells 0 and 28 alone; the others take the
    // cell over their centre, the left one where a cell edge is the centre (tiles 10, 17
    // and 24: a tie). Columns 0–2 and 29–31 show no picture.
    ["tall", true, [32, 32], (x, y) => {
      if (x < 3 || x > 28) return -1;
      if (x === 3) return y * 100;
      if (x === 28) return y * 100 + 28;
      return y * 100 + Math.ceil((8 * x - 24) / 7) - 1;
    }],
  ];
  for (const [name, keepRatio, size, cell] of cases) {
    await paintAndSize(name, numbered, keepRatio, size);
    assert.deepEqual(await constraints(), tilesOf(...size, cell), name);
  }

  // A stored cell that names no group reaches the conversion only as a whole number.
  await paintAndSize("square", numbered, false, [32, 32]);
  await session.evaluateWithState((p) => {
    const row = p.state.paletteGroups.assignments[0];
    row[0] = "7";
    row[2] = 2.5;
    row[4] = 99;
  });
  assert.deepEqual((await constraints()).slice(0, 5), [-1, 1, -1, 3, 99]);
});

test("groups painted on two separated areas force one palette on their tiles", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, pictures.bands);
  await page.fill("#palette-count", "4");
  for (const id of ["output-width-tiles", "output-height-tiles"]) await setSlider(id, 16);
  const convert = async () => {
    // The groups change palette numbers, not the preview: the run's end is the overlay's.
    const runs = () => session.invocations.filter((c) => c.cmd === "run_conversion");
    const before = runs().length;
    await waitForPage(session, (p) => !p.state.isConverting);
    await page.click("#run-conversion");
    await waitForPage(session, (p) => !p.state.isConverting);
    assert.equal(runs().length, before + 1);
    assert.match(await page.textContent("#output-meta"), /tuiles/);
    const request = runs().at(-1).args;
    return { request, map: await session.evaluateWithState((p) => p.state.tilePaletteMap) };
  };
  // The 128 × 64 picture lands on output tile rows 4 to 11 of 16 × 16 tiles.
  const paletteOf = (map, columns) => {
    const seen = new Set();
    for (let y = 4; y < 12; y++) for (const x of columns) seen.add(map[y * 16 + x]);
    return [...seen];
  };
  const red = [0, 1, 2, 3];
  const blue = [12, 13, 14, 15];

  const plain = await convert();
  assert.equal(paletteOf(plain.map, red).length, 1);
  assert.notDeepEqual(paletteOf(plain.map, red), paletteOf(plain.map, blue), "without groups the bands differ");

  await page.click("#palette-groups-toggle");
  await page.keyboard.press("3");
  await setSlider("pg-brush-size", 3);
  for (const column of [1, 2, 13, 14]) await dragCells([column, 0], [column, 15]);
  await saveScreenshot(page, "palette-groups.png");

  const grouped = await convert();
  const sent = grouped.request.paletteGroupConstraints;
  assert.equal(sent.length, 256);
  for (let y = 0; y < 16; y++) {
    for (let x = 0; x < 16; x++) {
      const expected = y >= 4 && y < 12 && (red.includes(x) || blue.includes(x)) ? 3 : -1;
      assert.equal(sent[y * 16 + x], expected, `tile ${x},${y}`);
    }
  }
  const shared = paletteOf(grouped.map, [...red, ...blue]);
  assert.equal(shared.length, 1, `grouped tiles use palettes ${shared}`);

  await page.click("#pg-clear");
  const cleared = await convert();
  assert.deepEqual(cleared.request.paletteGroupConstraints, new Array(256).fill(-1));
});
