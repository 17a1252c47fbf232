// How long the page takes to write a 24 MP dither mask into the conversion request, in
// headless Chromium: the bytes written straight into JSON text, against the former road
// (a list of numbers, then JSON.stringify of the request). A measurement, not a test.
//   node bench/page_mask_request.mjs [megapixels]   (run from tests/page's node_modules)
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../tests/page/package.json"));
const { chromium } = require("playwright-core");
const { startStaticServer } = await import(path.join(here, "../tests/page/support/static_server.mjs"));

const megapixels = Number(process.argv[2] ?? 24);
const server = await startStaticServer();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--js-flags=--max-old-space-size=8192"],
});
const page = await browser.newPage();
await page.goto(`${server.origin}/index.html`);
const figures = await page.evaluate(async (pixels) => {
  const { byteListJson } = await import("/lib/json-bytes.js");
  // A mask's canvas pixels: dithering allowed on a disc, elsewhere not.
  const rgba = new Uint8ClampedArray(pixels * 4);
  const side = Math.round(Math.sqrt(pixels));
  for (let i = 0; i < pixels; i++) {
    const x = (i % side) - side / 2;
    const y = Math.floor(i / side) - side / 2;
    rgba[4 * i] = x * x + y * y < (side * side) / 9 ? 0 : 255;
  }
  const head = { inputPath: "/photos/camera.jpg", useDitherMask: true };
  const tail = { maskWidth: side, maskHeight: side, seed: 1 };
  const time = (fn) => {
    const start = performance.now();
    const text = fn();
    return { ms: performance.now() - start, length: text.length, text };
  };
  const before = time(() => {
    const bytes = new Array(pixels);
    for (let i = 0, p = 0; i < pixels; i++, p += 4) bytes[i] = rgba[p] < 128 ? 0 : 255;
    return JSON.stringify({ ...head, ditherMask: bytes, ...tail });
  });
  const after = time(() => {
    const bytes = new Uint8Array(pixels);
    for (let i = 0, p = 0; i < pixels; i++, p += 4) bytes[i] = rgba[p] < 128 ? 0 : 255;
    return `${JSON.stringify(head).slice(0, -1)},"ditherMask":${byteListJson(bytes)},${JSON.stringify(tail).slice(1)}`;
  });
  return { same: before.text === after.text, before: before.ms, after: after.ms, length: after.length };
}, megapixels * 1e6);
console.log(`${megapixels} MP mask, request of ${(figures.length / 1e6).toFixed(1)} MB of JSON, same text: ${figures.same}`);
console.log(`  list of numbers + JSON.stringify: ${figures.before.toFixed(0)} ms`);
console.log(`  bytes written straight into text: ${figures.after.toFixed(0)} ms (${(figures.before / figures.after).toFixed(1)}x faster)`);
await browser.close();
await server.close();
