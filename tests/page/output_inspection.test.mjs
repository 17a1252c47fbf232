// Output inspection on a real conversion: the tile hover with its video-memory address
// and palette card, the luminance histogram, and the CRT simulation over the output.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";
import {
  writeTilesPicture,
  convertPicture,
  setOutputZoom,
  outputPoint,
  pixelsOf,
} from "./support/output_fixture.mjs";

const TEST_TIMEOUT = { timeout: 120000 };

let session;
let page;
let workDir;
let tilesPicture;

usePageSession({ name: "inspection", viewport: { width: 1400, height: 2000 } }, (opened) => {
  ({ session, page, workDir } = opened);
  tilesPicture = path.join(workDir, "tiles.png");
  writeTilesPicture(tilesPicture);
  // Tall enough that the palette cards need no scrolling: the highlighted card scrolls
  // into view smoothly, which would move the output under the mouse.
});

beforeEach(async () => {
  await page.reload({ waitUntil: "load" });
});

const result = () =>
  session.evaluateWithState((p) => ({
    map: p.state.tilePaletteMap,
    empty: p.state.emptyTiles,
    unique: p.state.tileToUnique,
    palettes: p.state.palettes,
  }));

async function hoverFromOutside(x, y) {
  await page.mouse.move(5, 5);
  const point = await outputPoint(page, x, y);
  await page.mouse.move(point.x, point.y);
}

const hoverView = () =>
  page.evaluate(() => {
    const box = document.getElementById("tile-highlight");
    return {
      label: document.querySelector("#palette-tooltip .palette-tooltip__label")?.textContent ?? "",
      swatches: [...document.querySelectorAll("#palette-tooltip .palette-tooltip__swatch")].map((s) => s.style.background),
      cards: [...document.querySelectorAll(".palette-card.is-highlighted")].map((c) => c.dataset.paletteIndex),
      box: { visible: box.classList.contains("is-visible"), left: box.style.left, width: box.style.width, height: box.style.height },
      zoomShown: document.getElementById("tile-zoom").classList.contains("is-visible"),
    };
  });

// The swatch styles come back from the browser in rgb() form.
const rgbOf = (colour) => {
  const n = parseInt(colour.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

test("the hover names the tile, its palette and the address the exports give it", TEST_TIMEOUT, async () => {
  await convertPicture(session, tilesPicture, { widthTiles: 4, heightTiles: 2 });
  await setOutputZoom(page, 8);
  const { map, empty, unique, palettes } = await result();
  // The unique-tile numbers the cases below rely on.
  assert.deepEqual([unique[1], unique[2], unique[7], empty[7]], [2, 3, 0, true]);

  // [VRAM field, pixel hovered, expected tooltip label]
  const cases = [
    ["$4000", [20, 3], `Tuile (2,0) → Palette ${map[2]} @ $4030`],
    ["4000", [20, 3], `Tuile (2,0) → Palette ${map[2]} @ $4030`],
    ["0", [20, 3], `Tuile (2,0) → Palette ${map[2]} @ $0030`],
    ["no number", [20, 3], `Tuile (2,0) → Palette ${map[2]} @ $4030`],
    ["$FFF0", [9, 6], `Tuile (1,0) → Palette ${map[1]} @ $0010`],
    ["$4000", [30, 12], "Tuile (3,1) — vide @ $4000"],
  ];
  for (const [vram, [x, y], expected] of cases) {
    await page.fill("#vram-address", vram);
    await hoverFromOutside(x, y);
    const view = await hoverView();
    assert.equal(view.label, expected, `VRAM ${vram}, pixel (${x}, ${y})`);
    const tile = Math.floor(y / 8) * 4 + Math.floor(x / 8);
    if (empty[tile]) {
      assert.deepEqual(view.swatches, []);
      assert.deepEqual(view.cards, []);
    } else {
      assert.deepEqual(view.swatches, palettes[map[tile]].slice(0, 8).map(rgbOf));
      assert.deepEqual(view.cards, [String(map[tile])]);
    }
    assert.ok(view.box.visible && view.zoomShown);
  }

  // Out onto the view's empty border: the hover display clears; back on the same tile
  // it shows again.
  const border = await outputPoint(page, 40, 8);
  await page.mouse.move(border.x, border.y);
  assert.equal((await hoverView()).label, "");
  assert.deepEqual((await hoverView()).cards, []);
  await page.mouse.move((await outputPoint(page, 30, 12)).x, (await outputPoint(page, 30, 12)).y);
  assert.equal((await hoverView()).label, "Tuile (3,1) — vide @ $4000");

  // Shown at half its pixel size, the picture still reports the tile under the mouse,
  // and the frame is 4 stage pixels wide.
  await page.evaluate(() => {
    const canvas = document.getElementById("output-image-canvas");
    canvas.style.width = "16px";
    canvas.style.height = "8px";
  });
  await hoverFromOutside(20, 3);
  const shrunk = await hoverView();
  assert.equal(shrunk.label, `Tuile (2,0) → Palette ${map[2]} @ $4030`);
  assert.deepEqual(shrunk.box, { visible: true, left: "8px", width: "4px", height: "4px" });

  await page.mouse.move(5, 5);
  const left = await hoverView();
  assert.equal(left.label, "");
  assert.ok(!left.box.visible && !left.zoomShown);
});

test("the histogram's bars follow the output's luminance levels", TEST_TIMEOUT, async () => {
  // 64 black, 32 of level 1, 96 of level 3, 64 white pixels: the scale is 96 (level 3),
  // level 0 counting half.
  const picture = path.join(workDir, "levels.png");
  writePng(picture, 16, 16, (x, y) => {
    const i = y * 16 + x;
    if (i < 64) return [0, 0, 0, 255];
    if (i < 96) return [36, 36, 36, 255];
    if (i < 192) return [109, 109, 109, 255];
    return [255, 255, 255, 255];
  });
  await convertPicture(session, picture, { widthTiles: 2, heightTiles: 2 });

  const drawn = await page.evaluate(() => {
    const canvas = document.getElementById("histogram-canvas");
    const ctx = canvas.getContext("2d");
    return {
      width: canvas.width,
      height: canvas.height,
      clientWidth: canvas.clientWidth,
      pixels: [...ctx.getImageData(0, 0, canvas.width, canvas.height).data],
    };
  });
  assert.equal(drawn.clientWidth, 256);
  const { width, height, pixels } = drawn;
  const at = (x, y) => pixels.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
  const background = [13, 16, 22];
  const column = width / 8;

  // [level, bar height in canvas pixels, bar colour]
  const bars = [
    [0, (64 / 96) * height, [0, 0, 0]],
    [1, (32 / 96) * height, [36, 36, 36]],
    [2, 0, null],
    [3, height, [109, 109, 109]],
    [4, 0, null],
    [5, 0, null],
    [6, 0, null],
    [7, (64 / 96) * height, [255, 255, 255]],
  ];
  for (const [level, barHeight, colour] of bars) {
    const x = Math.round(level * column + 4);
    if (colour === null) {
      // No bar and no label anywhere in the column.
      for (let y = 0; y < height; y++) assert.deepEqual(at(Math.round(level * column + column / 2), y), background);
      continue;
    }
    const top = Math.round(height - barHeight);
    assert.deepEqual(at(x, height - 1), colour, `level ${level} bottom`);
    assert.deepEqual(at(x, Math.min(height - 1, top + 3)), colour, `level ${level} below its top`);
    if (top > 3) assert.deepEqual(at(x, top - 3), background, `level ${level} above its top`);
  }
  // Shares are labelled in white across their bars.
  const labelled = (level) =>
    Array.from({ length: 60 }, (_, d) => at(Math.round(level * column + column / 2), height - 25 - d)).some(
      (p) => p[0] > 240 && p[1] > 240 && p[2] > 240,
    );
  assert.ok(labelled(1) && labelled(3));
});

// The closed form of the CRT blur: 0.88 of the pixel and 0.12 of three rounds of a
// horizontal then a vertical 3-tap box filter, edges repeated, each pass rounded.
function referenceBlur(data, width, height) {
  const pass = (src, horizontal) => {
    const out = new Array(src.length);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        for (let c = 0; c < 4; c++) {
          const get = (dx, dy) => {
            const xx = Math.min(width - 1, Math.max(0, x + dx));
            const yy = Math.min(height - 1, Math.max(0, y + dy));
            return src[(yy * width + xx) * 4 + c];
          };
          const sum = horizontal ? get(-1, 0) + get(0, 0) + get(1, 0) : get(0, -1) + get(0, 0) + get(0, 1);
          out[(y * width + x) * 4 + c] = Math.round(sum / 3);
        }
      }
    }
    return out;
  };
  let blurred = data;
  for (let round = 0; round < 3; round++) blurred = pass(pass(blurred, true), false);
  return data.map((p, i) => Math.round(0.88 * p + 0.12 * blurred[i]));
}

test("each CRT mode blurs the output and shows its pattern; none puts the plain pixels back", TEST_TIMEOUT, async () => {
  await convertPicture(session, tilesPicture, { widthTiles: 4, heightTiles: 2 });
  const plain = await pixelsOf(session, "state");
  assert.deepEqual(await pixelsOf(session, "canvas"), plain);
  const blurred = referenceBlur(plain, 32, 16);
  assert.notDeepEqual(blurred, plain);

  const looks = () =>
    page.evaluate(() => ({
      overlay: [...document.getElementById("crt-overlay").classList].sort(),
      glow: document.getElementById("output-canvas").parentElement.classList.contains("crt-glow"),
      background: getComputedStyle(document.getElementById("crt-overlay")).backgroundImage,
    }));

  for (const mode of ["scanlines", "aperture", "shadowmask", "composite"]) {
    await page.selectOption("#crt-mode", mode);
    assert.deepEqual(await pixelsOf(session, "canvas"), blurred, mode);
    const look = await looks();
    assert.deepEqual(look.overlay, ["crt-overlay", `crt-${mode}`, "is-active"].sort());
    assert.ok(look.glow, mode);
    // Lines and stripes are tiles of whole device pixels; the shadow mask and the
    // composite's vignette are gradients.
    assert.equal(look.background.includes("url(\"data:image/png"), mode !== "shadowmask", mode);
    assert.equal(look.background.includes("gradient"), mode === "shadowmask" || mode === "composite", mode);
    if (mode === "scanlines") {
      await setOutputZoom(page, 8);
      await saveScreenshot(page.locator(".viewer__panel--output"), "crt-scanlines.png");
    }
  }

  // At one device pixel per page pixel: scanlines one pixel clear, one dark; stripes of
  // red, green and blue, one pixel each.
  const tiles = await page.evaluate(async () => {
    const overlay = document.getElementById("crt-overlay");
    const decode = async (name) => {
      const url = overlay.style.getPropertyValue(`--crt-${name}`).match(/url\("(.*)"\)/)[1];
      const picture = new Image();
      picture.src = url;
      await picture.decode();
      const canvas = document.createElement("canvas");
      canvas.width = picture.naturalWidth;
      canvas.height = picture.naturalHeight;
      canvas.getContext("2d").drawImage(picture, 0, 0);
      return {
        size: [canvas.width, canvas.height],
        shown: overlay.style.getPropertyValue(`--crt-${name}-size`),
        pixels: [...canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data],
      };
    };
    return { ratio: window.devicePixelRatio, scanlines: await decode("scanlines"), stripes: await decode("stripes") };
  });
  assert.equal(tiles.ratio, 1);
  assert.deepEqual(tiles.scanlines, { size: [1, 2], shown: "1px 2px", pixels: [0, 0, 0, 0, 0, 0, 0, 64] });
  assert.deepEqual(tiles.stripes, {
    size: [3, 1],
    shown: "3px 1px",
    pixels: [255, 0, 0, 15, 0, 255, 0, 15, 0, 0, 255, 15],
  });

  // A touch-up (the tile editor's) while a mode is on is blurred with the rest and kept
  // under the blur.
  await session.evaluateInModules(["inspection.js"], (p) => {
    p.state.originalImageData.data.set([255, 255, 255, 255], 0);
    p.applyCrtBlur();
  });
  const edited = await pixelsOf(session, "state");
  assert.deepEqual(edited.slice(0, 4), [255, 255, 255, 255]);
  assert.deepEqual(await pixelsOf(session, "canvas"), referenceBlur(edited, 32, 16));

  await page.selectOption("#crt-mode", "none");
  assert.deepEqual(await pixelsOf(session, "canvas"), edited);
  const off = await looks();
  assert.deepEqual(off.overlay, ["crt-overlay"]);
  assert.equal(off.glow, false);
});
