// A converted output to inspect and edit: a small picture on disk, opened and converted
// through the page's own controls with the real back end, and helpers to reach its pixels.
import { writePng } from "./png_fixture.mjs";
import { openSourcePicture, screenPoint } from "./source_picture.mjs";
import { waitForPage } from "./waiting.mjs";

export const LEVELS = [0, 36, 73, 109, 146, 182, 219, 255];

// 4 × 2 tiles of RGB333 colours, ten a tile, so that no two colour sets fit one palette;
// tiles 0 and 1 share their colours in different patterns (one palette, two tiles), and
// tile 7 is all black, colour 0: an empty tile.
export function writeTilesPicture(filePath) {
  writePng(filePath, 32, 16, (x, y) => {
    const tile = Math.floor(y / 8) * 4 + Math.floor(x / 8);
    if (tile === 7) return [0, 0, 0, 255];
    const set = tile === 1 ? 0 : tile;
    const k = (tile === 1 ? x * 3 + y : x + y * 8) % 10;
    const c = set * 10 + k + 1;
    return [LEVELS[(c >> 6) & 7], LEVELS[(c >> 3) & 7], LEVELS[c & 7], 255];
  });
}

async function setControl(page, id, value, eventName) {
  await page.evaluate(
    ([i, v, e]) => {
      const element = document.getElementById(i);
      element.value = v;
      element.dispatchEvent(new Event(e, { bubbles: true }));
    },
    [id, value, eventName],
  );
}

// Opens the picture, converts it at its own size with the nearest filter and a fixed
// seed, and waits until the preview is drawn and the conversion's overlay is gone.
export async function convertPicture(session, picturePath, { widthTiles, heightTiles, seed = 1 }) {
  const { page } = session;
  await openSourcePicture(session, picturePath);
  await setControl(page, "dither-seed", String(seed), "change");
  await setControl(page, "output-width-tiles", String(widthTiles), "input");
  await setControl(page, "output-height-tiles", String(heightTiles), "input");
  await setControl(page, "resize-method", "nearest", "change");
  await page.click("#run-conversion");
  await waitForPage(
    session,
    (p, size) => !p.state.isConverting && p.state.originalImageData?.width === size && p.state.tilePaletteMap.length > 0,
    widthTiles * 8,
    15000,
  );
}

export async function setOutputZoom(page, zoom) {
  await setControl(page, "zoom-output", String(zoom), "input");
}

// The screen point at the centre of output pixel (x, y).
export function outputPoint(page, x, y) {
  return screenPoint(page, "#output-image-canvas", x + 0.5, y + 0.5);
}

export async function pixelsOf(session, what) {
  return session.evaluateWithState((p, source) => {
    if (source === "state") return [...p.state.originalImageData.data];
    const canvas = document.getElementById("output-image-canvas");
    return [...canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data];
  }, what);
}
