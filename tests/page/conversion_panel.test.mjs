// The conversion panel through the real back end: opening a picture, the output-size
// controls, the request that "Convertir" builds from the controls, the shown result
// (preview, statistics, palette cards), colour 0, the seed, the guard and the failures.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";

const TEST_TIMEOUT = { timeout: 90000 };
const CONVERSION = ["conversion.js"];

// Eight 8×8 tiles of flat colours that lie on RGB333 levels, so the preview repeats them
// exactly; two are black (empty with colour 0 black) and two are the same red.
const TILE_COLOURS = [
  [255, 0, 0], [0, 255, 0], [0, 0, 0], [255, 255, 255],
  [36, 73, 109], [255, 0, 0], [0, 0, 0], [219, 182, 0],
];
const tileColourAt = (x, y) => [...TILE_COLOURS[Math.floor(y / 8) * 4 + Math.floor(x / 8)], 255];

let session;
let page;
let workDir;
let picture;

usePageSession({ name: "convpanel", viewport: { width: 1400, height: 1600 }, clearSettings: true }, (opened) => {
  ({ session, page, workDir } = opened);
  picture = path.join(workDir, "tiles.png");
  writePng(picture, 32, 16, tileColourAt);
});

beforeEach(async () => {
  await session.reloadWithModules();
  session.invocations.length = 0;
  session.consoleMessages.length = 0;
});

const pageState = () => session.evaluateWithState((p) => JSON.parse(JSON.stringify(p.state)));
const conversions = () => session.invocations.filter((call) => call.cmd === "run_conversion");

async function openPicture(filePath) {
  session.commandDialogAnswers.push(filePath);
  await page.evaluate(() => {
    const shown = document.getElementById("source-image");
    if (shown) shown.dataset.replaced = "yes";
  });
  await page.click("#open-image");
  // Done when a new picture element has loaded and its own mask canvas holds the mask.
  await page.waitForFunction((p) => {
    const { state } = window.pageModule;
    const shown = document.getElementById("source-image");
    return state.inputImage === p && shown && !shown.dataset.replaced &&
      state.mask.canvas === document.getElementById("mask-canvas") && state.mask.width > 0;
  }, filePath);
}

// Presses "Convertir" and waits until the overlay has hidden again.
async function convert() {
  const before = conversions().length;
  await page.click("#run-conversion");
  assert.equal(await page.evaluate(() => window.pageModule.state.isConverting), true, "the press was taken");
  await page.waitForFunction(() => window.pageModule.state.isConverting === false);
  assert.equal(conversions().length, before + 1, "one run_conversion per press");
  return conversions().at(-1).args;
}

async function setControl(id, value) {
  await page.$eval(
    `#${id}`,
    (element, v) => {
      if (element.type === "checkbox") element.checked = v;
      else element.value = v;
      element.dispatchEvent(new Event("input", { bubbles: true }));
      element.dispatchEvent(new Event("change", { bubbles: true }));
    },
    value,
  );
}

// The same request straight to the back end: a conversion is deterministic.
const directAnswer = (request) =>
  page.evaluate(async (r) => (await import("/shell.js")).invoke("run_conversion", r), request);

test("opening a picture shows it with its caption and gives it a fresh white mask and group grid", TEST_TIMEOUT, async () => {
  await openPicture(picture);
  const shown = await page.evaluate(() => {
    const view = document.getElementById("input-canvas");
    const image = document.getElementById("source-image");
    return {
      caption: document.getElementById("input-meta").textContent,
      structure: [...view.children].map((e) => e.className),
      wrapper: [...view.querySelector(".viewer__stage > .viewer__image-wrapper").children].map((e) => e.id || e.className),
      image: [image.className, image.alt, image.draggable, image.naturalWidth, image.naturalHeight],
      stageTransform: view.querySelector(".viewer__stage").style.transform,
      shownSize: [image.style.width, image.style.height],
    };
  });
  assert.equal(shown.caption, picture);
  assert.deepEqual(shown.structure, ["viewer__stage", "brush-cursor"]);
  assert.deepEqual(shown.wrapper.slice(0, 2), ["source-image", "mask-canvas"]);
  assert.deepEqual(shown.image, ["viewer__image", "source", false, 32, 16]);
  // Zoom 2: the picture itself is shown at twice its size; the stage only moves it.
  assert.equal(shown.stageTransform, "translate(0px, 0px)");
  assert.deepEqual(shown.shownSize, ["64px", "32px"]);

  const state = await pageState();
  assert.deepEqual([state.mask.width, state.mask.height], [32, 16]);
  assert.ok(state.paletteGroups.gridWidth > 0 && state.paletteGroups.gridHeight > 0);
  const maskPixels = await session.evaluateWithState((p) => {
    const { ctx, width, height } = p.state.mask;
    return Array.from(ctx.getImageData(0, 0, width, height).data);
  });
  assert.equal(maskPixels.length, 32 * 16 * 4);
  assert.ok(maskPixels.every((b) => b === 255), "a fresh mask is opaque white: it allows no dithering");

  // Opening turns the mask and group editors off.
  await page.click("#mask-toggle");
  assert.equal((await pageState()).mask.isEditing, true);
  await openPicture(picture);
  assert.equal((await pageState()).mask.isEditing, false);
  await page.click("#palette-groups-toggle");
  assert.equal((await pageState()).paletteGroups.isEditing, true);
  await openPicture(picture);
  assert.equal((await pageState()).paletteGroups.isEditing, false);

  // A cancelled dialog changes nothing, once its answer is in.
  await page.evaluate(() => {
    const host = window.__ombrilaneHost;
    window.answeredCalls = 0;
    window.__ombrilaneHost = (...request) => host(...request).finally(() => { window.answeredCalls += 1; });
    document.getElementById("source-image").dataset.kept = "yes";
  });
  session.commandDialogAnswers.push(null);
  await page.click("#open-image");
  await page.waitForFunction(() => window.answeredCalls === 1);
  assert.equal((await pageState()).inputImage, picture);
  assert.equal(await page.$eval("#source-image", (image) => image.dataset.kept), "yes");
});

test("the BAT size bounds the size sliders and the offsets, with their labels", TEST_TIMEOUT, async () => {
  const read = () =>
    page.evaluate(() => {
      const value = (id) => document.getElementById(id);
      return {
        width: [value("output-width-tiles").value, value("output-width-tiles").max, value("output-width-value").textContent],
        height: [value("output-height-tiles").value, value("output-height-tiles").max, value("output-height-value").textContent],
        offsets: [value("offset-x").value, value("offset-x").max, value("offset-y").value, value("offset-y").max],
      };
    });
  await setControl("bat-size", "128x64");
  await setControl("output-width-tiles", "100");
  await setControl("output-height-tiles", "20");
  await setControl("offset-x", "90");
  await setControl("offset-y", "7");
  assert.deepEqual(await read(), {
    width: ["100", "128", "100 (800 px)"],
    height: ["20", "64", "20 (160 px)"],
    offsets: ["28", "28", "7", "44"],
  });

  await setControl("offset-x", "5");
  await setControl("bat-size", "32x32");
  assert.deepEqual(await read(), {
    width: ["32", "32", "32 (256 px)"],
    height: ["20", "32", "20 (160 px)"],
    offsets: ["0", "0", "7", "12"],
  });
});

test("the statistics estimate the VRAM in Ko and flag only what exceeds 65536 bytes", TEST_TIMEOUT, async () => {
  // [tiles, unique tiles, text, flagged]
  const cases = [
    [1024, 500, "1024 tuiles (500 uniques, 524 doublons)\nVRAM: 17.6 Ko (BAT: 2048 + Tuiles: 16000)", false],
    [1024, 1984, "1024 tuiles (1984 uniques, -960 doublons)\nVRAM: 64.0 Ko (BAT: 2048 + Tuiles: 63488)", false],
    [1025, 1984, "1025 tuiles (1984 uniques, -959 doublons)\nVRAM: 64.0 Ko (BAT: 2050 + Tuiles: 63488) — capacité VRAM dépassée", true],
    [0, 8, "0 tuiles (8 uniques, -8 doublons)\nVRAM: 0.3 Ko (BAT: 0 + Tuiles: 256)", false],
  ];
  for (const [total, unique, text, flagged] of cases) {
    const shown = await session.evaluateInModules(
      CONVERSION,
      (p, [t, u]) => {
        p.state.tileStats = { total: t, unique: u, duplicates: t - u, tilesBytes: u * 32, batBytes: t * 2 };
        p.writeConversionStatistics();
        const meta = document.getElementById("output-meta");
        return [meta.innerText, meta.querySelector("span").className];
      },
      [total, unique],
    );
    assert.deepEqual(shown, [text, flagged ? "vram-exceeded" : ""]);
  }
});

test("the palette summary counts used palettes and the active tiles", TEST_TIMEOUT, async () => {
  const palette = (...colours) => [...colours, ...new Array(16 - colours.length).fill("#000000")];
  const palettes = [palette("#000000", "#FF0000"), palette("#000000"), palette("#000000", "#00FF00")];
  // [tile map, empty flags, summary, card titles]
  const cases = [
    [[0, 0, 2, 1], [false, false, false, false], "2 palette(s)", ["Palette 0 (2 tuiles)", "Palette 1 (1 tuiles)", "Palette 2 (1 tuiles)"]],
    [[0, 0, 2, 1], [true, false, true, false], "1 palette(s) — 2/4 tuiles actives", ["Palette 0 (1 tuiles)", "Palette 1 (1 tuiles)", "Palette 2 (0 tuiles)"]],
    [[0, 0, 0], [true, true, true], "0 palette(s) — 0/3 tuiles actives", ["Palette 0 (0 tuiles)", "Palette 1 (0 tuiles)", "Palette 2 (0 tuiles)"]],
  ];
  for (const [map, empty, summary, titles] of cases) {
    const shown = await session.evaluateInModules(
      CONVERSION,
      (p, [pal, m, e]) => {
        p.state.emptyTiles = e;
        p.renderPalettes(pal, m);
        return [
          document.getElementById("palette-summary").textContent,
          [...document.querySelectorAll(".palette-card__title")].map((t) => t.textContent),
        ];
      },
      [palettes, map, empty],
    );
    assert.deepEqual(shown, [summary, titles]);
  }
});

test("a conversion shows the back end's preview, statistics and palette cards", TEST_TIMEOUT, async () => {
  await openPicture(picture);
  await setControl("keep-ratio", false);
  await setControl("resize-method", "nearest");
  await setControl("output-width-tiles", "4");
  await setControl("output-height-tiles", "2");

  // The progress follows the events and the subscription ends with the answer.
  const request = await convert();
  const answer = await directAnswer(request);
  const state = await pageState();
  assert.deepEqual(state.palettes, answer.palettes);
  assert.deepEqual(state.tilePaletteMap, answer.tile_palette_map);
  assert.deepEqual(state.emptyTiles, answer.empty_tiles);
  assert.deepEqual(state.tileToUnique, answer.tile_to_unique);
  assert.equal(state.outputImageBase64, answer.preview_base64);
  assert.deepEqual([state.outputWidth, state.outputHeight], [32, 16]);
  const unique = answer.unique_tile_count;
  assert.deepEqual(state.tileStats, { total: 8, unique, duplicates: 8 - unique, tilesBytes: unique * 32, batBytes: 16 });

  await page.waitForFunction(() => window.pageModule.state.originalImageData !== null);
  const drawn = await page.evaluate(() => {
    const canvas = document.getElementById("output-image-canvas");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const view = document.getElementById("output-canvas");
    return {
      size: [canvas.width, canvas.height],
      pixels: [...pixels],
      ids: [...view.querySelectorAll("[id]")].map((e) => e.id),
      zoom: [document.getElementById("tile-zoom").width, document.getElementById("tile-zoom").height],
    };
  });
  assert.deepEqual(drawn.size, [32, 16]);
  assert.deepEqual(drawn.ids, ["output-image-canvas", "tile-lock-overlay", "tile-highlight", "tile-zoom"]);
  assert.deepEqual(drawn.zoom, [80, 80]);
  const expected = [];
  for (let y = 0; y < 16; y++) for (let x = 0; x < 32; x++) expected.push(...tileColourAt(x, y));
  assert.deepEqual(drawn.pixels, expected);

  const meta = await page.$eval("#output-meta", (m) => ({
    text: m.innerText,
    spanClass: m.querySelector("span").className,
  }));
  const kb = ((unique * 32 + 16) / 1024).toFixed(1);
  assert.equal(
    meta.text,
    `8 tuiles (${unique} uniques, ${8 - unique} doublons)\nVRAM: ${kb} Ko (BAT: 16 + Tuiles: ${unique * 32})`,
  );
  assert.equal(meta.spanClass, "");

  // One card per palette with its non-empty tiles; swatch titles give the RGB333 levels.
  const cards = await page.$$eval("#palettes-grid .palette-card", (all) =>
    all.map((card) => ({
      index: card.dataset.paletteIndex,
      title: card.querySelector(".palette-card__title").textContent,
      swatches: [...card.querySelectorAll(".palette-swatch")].map((s) => [s.title, s.classList.contains("is-selected")]),
    })),
  );
  assert.equal(cards.length, 16);
  const level = (hex, at) => Math.round((parseInt(hex.slice(at, at + 2), 16) / 255) * 7);
  answer.palettes.forEach((palette, p) => {
    const tiles = answer.tile_palette_map.filter((q, t) => q === p && !answer.empty_tiles[t]).length;
    assert.equal(cards[p].index, String(p));
    assert.equal(cards[p].title, `Palette ${p} (${tiles} tuiles)`);
    assert.deepEqual(
      cards[p].swatches,
      palette.map((c) => [`R:${level(c, 1)} G:${level(c, 3)} B:${level(c, 5)} (${c})`, c.toUpperCase() === "#000000"]),
    );
  });
  assert.ok(cards.some((card) => card.swatches.some(([title]) => title === "R:1 G:2 B:3 (#24496D)")));
  const used = answer.palettes.filter(
    (palette, p) =>
      answer.tile_palette_map.some((q, t) => q === p && !answer.empty_tiles[t]) &&
      palette.some((c) => c !== "#000000"),
  ).length;
  assert.equal(await page.textContent("#palette-summary"), `${used} palette(s) — 6/8 tuiles actives`);

  // Once the answer is in, progress events no longer reach the overlay.
  await page.evaluate(() => window.__OMBRILANE__.__emit("conversion-progress", { percent: 42, stage: "stale" }));
  assert.notEqual(await page.textContent("#progress-text"), "stale");
  assert.deepEqual(session.pageErrors, []);

  await page.$eval("#zoom-output", (z) => { z.value = "8"; z.dispatchEvent(new Event("input")); });
  await saveScreenshot(page, "conversion-panel.png", { fullPage: true });
});

test("the progress overlay follows the conversion's stages to the end", TEST_TIMEOUT, async () => {
  await openPicture(picture);
  await page.evaluate(() => {
    window.progressSeen = [];
    const fill = document.getElementById("progress-fill");
    const text = document.getElementById("progress-text");
    new MutationObserver(() => window.progressSeen.push([fill.style.width, text.textContent])).observe(
      document.getElementById("progress-overlay"),
      { subtree: true, childList: true, attributes: true, characterData: true },
    );
  });
  await convert();
  const seen = await page.evaluate(() => window.progressSeen);
  const texts = seen.map(([, text]) => text);
  assert.equal(texts[0], "Démarrage de la conversion...");
  for (const stage of ["Chargement de l'image...", "Quantification RGB333...", "Terminé!"]) {
    assert.ok(texts.includes(stage), `progress shows ${stage}`);
  }
  assert.ok(seen.some(([width, text]) => width === "100%" && text === "Terminé!"));
  assert.equal(await page.locator("#progress-overlay").isVisible(), false);
});

test("the request carries the controls field by field", TEST_TIMEOUT, async () => {
  await openPicture(picture);
  const seed = (await pageState()).seed;
  const blankGroups = (n) => new Array(n).fill(-1);
  // [controls to set (in order), colour 0 picked or null, fields expected in the request]
  const cases = [
    [[], null, {
      resizeMethod: "lanczos", paletteCount: 16, ditherMode: "none", backgroundColor: "#000000", keepRatio: true,
      targetWidth: 256, targetHeight: 256, useDitherMask: false, ditherMask: [], maskWidth: 32, maskHeight: 16,
      paletteGroupConstraints: blankGroups(1024), seed,
    }],
    [[["bat-size", "64x32"], ["output-width-tiles", "40"], ["output-height-tiles", "3"], ["offset-x", "9"],
      ["resize-method", "catmullrom"], ["palette-count", "3"], ["dither-mode", "floyd"], ["keep-ratio", false],
      ["dither-seed", "-25"], ["transparency", false]],
     "#12ab34", {
      resizeMethod: "catmullrom", paletteCount: 3, ditherMode: "floyd", backgroundColor: "#12AB34", keepRatio: false,
      targetWidth: 320, targetHeight: 24, useDitherMask: false, ditherMask: [], maskWidth: 32, maskHeight: 16,
      paletteGroupConstraints: blankGroups(120), seed: 25,
    }],
    [[["color0-mode", "auto"], ["background-color", "#00ff00"], ["dither-mode", "ordered"], ["dither-mask", true],
      ["dither-seed", "12e5"], ["palette-count", "7.9"]],
     null, {
      paletteCount: 7, ditherMode: "ordered", backgroundColor: "#00ff00", useDitherMask: true,
      ditherMask: new Array(32 * 16).fill(255), seed: 12,
    }],
  ];
  for (const [controls, colour0, expected] of cases) {
    for (const [id, value] of controls) await setControl(id, value);
    if (colour0) await session.evaluateInModules(CONVERSION, (p, c) => p.selectColor0(c), colour0);
    const request = await convert();
    assert.equal(Object.keys(request).length, 15);
    assert.equal(request.inputPath, picture);
    assert.equal(request.curveLut.length, 256);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(request[key], value, key);
  }
  // An emptied palette count goes out as null and the back end refuses it.
  await setControl("palette-count", "");
  const request = await convert();
  assert.equal(request.paletteCount, null);
  assert.ok(session.consoleMessages.some((m) => m.type === "error" && m.text.startsWith("Conversion error:")));
});

test("a second press is ignored while a conversion runs and for 500 ms after its answer", TEST_TIMEOUT, async () => {
  await openPicture(picture);
  // The third press comes the moment the answer is shown, well inside the 500 ms.
  await page.evaluate(() => {
    const button = document.getElementById("run-conversion");
    const meta = document.getElementById("output-meta");
    window.pressedAfterAnswer = null;
    const watcher = new MutationObserver(() => {
      if (!meta.textContent.includes("tuiles")) return;
      watcher.disconnect();
      button.click();
      window.pressedAfterAnswer = { converting: window.pageModule.state.isConverting };
    });
    watcher.observe(meta, { childList: true, subtree: true, characterData: true });
    button.click();
    button.click();
  });
  await page.waitForFunction(() => window.pressedAfterAnswer !== null && window.pageModule.state.isConverting === false);
  assert.deepEqual(await page.evaluate(() => window.pressedAfterAnswer), { converting: true });
  assert.equal(conversions().length, 1);
  await convert();

  // Without a picture a press only warns.
  await session.reloadWithModules();
  session.invocations.length = 0;
  await page.click("#run-conversion");
  assert.equal(conversions().length, 0);
  assert.ok(session.consoleMessages.some((m) => m.type === "warning" && m.text === "Aucune image source sélectionnée."));
});

test("a broken picture shows Erreur de conversion with the back end's reason, never the old picture", TEST_TIMEOUT, async () => {
  const broken = path.join(workDir, "broken.png");
  fs.writeFileSync(broken, "this is not a picture");
  const progressText = () => page.textContent("#progress-text");
  const failureShown = () =>
    page.evaluate(() => ({
      title: document.querySelector("#output-canvas .viewer__failure-title")?.textContent ?? null,
      reason: document.querySelector("#output-canvas .viewer__failure-reason")?.textContent ?? null,
      picture: document.getElementById("output-image-canvas") !== null,
      meta: document.getElementById("output-meta").textContent,
    }));

  // No earlier result: the view says that the conversion failed, and why.
  await openPicture(picture);
  await session.evaluateWithState((p, b) => { p.state.inputImage = b; }, broken);
  await page.click("#run-conversion");
  await page.waitForFunction(() => document.getElementById("progress-text").textContent === "Erreur de conversion");
  assert.equal(await page.$eval("#progress-fill", (f) => f.style.width), "0%");
  await page.waitForFunction(() => window.pageModule.state.isConverting === false);
  const sent = session.invocations.filter((c) => c.cmd === "run_conversion").at(-1).args;
  const reason = await page.evaluate(async (r) =>
    (await import("/shell.js")).invoke("run_conversion", r).then(() => null, (error) => error), sent);
  assert.ok(typeof reason === "string" && reason.length > 0, `the back end refuses the file: ${reason}`);
  assert.deepEqual(await failureShown(), { title: "Erreur de conversion", reason, picture: false, meta: "Erreur de conversion" });
  assert.equal(await progressText(), "Conversion en cours...");

  // After a good conversion, a failed one keeps the result in `state` (the exports use
  // it) but the view shows the failure, not the previous picture.
  await session.evaluateWithState((p, good) => { p.state.inputImage = good; }, picture);
  await convert();
  const good = await pageState();
  assert.equal((await failureShown()).picture, true);
  await session.evaluateWithState((p, b) => { p.state.inputImage = b; }, broken);
  await convert();
  const after = await pageState();
  for (const key of ["palettes", "tilePaletteMap", "emptyTiles", "outputImageBase64", "tileStats"]) {
    assert.deepEqual(after[key], good[key], key);
  }
  assert.deepEqual(await failureShown(), { title: "Erreur de conversion", reason, picture: false, meta: "Erreur de conversion" });
  assert.ok(session.consoleMessages.filter((m) => m.text.startsWith("Conversion error:")).length >= 2);
  assert.deepEqual(session.pageErrors, []);
});

test("colour 0: auto follows the background field, a swatch click fixes it everywhere", TEST_TIMEOUT, async () => {
  const swatch = () =>
    page.$eval("#color0-preview", (s) => [s.classList.contains("is-visible"), s.title, s.style.backgroundColor]);
  assert.deepEqual(await swatch(), [true, "Couleur 0 auto: #000000", "rgb(0, 0, 0)"]);

  await openPicture(picture);
  await setControl("keep-ratio", false);
  await setControl("output-width-tiles", "4");
  await setControl("output-height-tiles", "2");
  await convert();
  await page.click('#palettes-grid .palette-swatch[title$="(#FF0000)"]');
  assert.equal(await page.inputValue("#color0-mode"), "fixed");
  assert.equal(await page.inputValue("#background-color"), "#ff0000");
  assert.deepEqual(await swatch(), [true, "Couleur 0 fixée: #FF0000", "rgb(255, 0, 0)"]);
  const marks = await page.$$eval("#palettes-grid .palette-swatch", (all) =>
    all.map((s) => [s.dataset.color, s.classList.contains("is-selected")]),
  );
  assert.ok(marks.some(([c]) => c === "#FF0000"));
  for (const [colour, selected] of marks) assert.equal(selected, colour === "#FF0000", colour);
  assert.equal((await pageState()).fixedColor0, "#FF0000");

  // A typed background colour moves the marks in either mode; the mode picks the title.
  await page.$eval("#background-color", (f) => { f.value = "#ffffff"; f.dispatchEvent(new Event("input", { bubbles: true })); });
  assert.equal((await pageState()).fixedColor0, "#FFFFFF");
  const marked = await page.$$eval("#palettes-grid .palette-swatch.is-selected", (all) => all.map((s) => s.dataset.color));
  assert.ok(marked.length > 0 && marked.every((c) => c === "#FFFFFF"));
  await setControl("color0-mode", "auto");
  assert.deepEqual(await swatch(), [true, "Couleur 0 auto: #ffffff", "rgb(255, 255, 255)"]);

  // The swatch opens a colour picker whose pick fixes colour 0.
  await page.click("#color0-preview");
  await page.$eval(".color0-picker", (f) => {
    f.value = "#0000ff";
    f.dispatchEvent(new Event("input"));
    f.dispatchEvent(new Event("change"));
  });
  assert.equal(await page.locator(".color0-picker").count(), 0);
  assert.deepEqual(await swatch(), [true, "Couleur 0 fixée: #0000ff", "rgb(0, 0, 255)"]);
  assert.equal((await pageState()).fixedColor0, "#0000FF");
});

test("typed seeds are normalised and the dice never gives a negative one", TEST_TIMEOUT, async () => {
  // [typed text, seed]
  const typed = [["-25", 25], ["", 0], ["1e3", 1], ["-7.9", 7], ["9007199254740991", 0], ["9007199254740992", 1]];
  for (const [text, seed] of typed) {
    await page.fill("#dither-seed", "");
    await page.$eval("#dither-seed", (f, t) => { f.value = t; f.dispatchEvent(new Event("change")); }, text);
    assert.equal((await pageState()).seed, seed, `typed ${text}`);
    assert.equal(await page.inputValue("#dither-seed"), String(seed));
  }
  // [clock in ms, random draw in [0, 1), seed]: low 32 bits of the clock, XOR the draw,
  // read as a signed 32-bit value, then its absolute value.
  const dice = [[0x1ffffffff, 0, 1], [0x180000000, 0, 2147483648], [1234, 0.5, 501234]];
  for (const [now, random, expected] of dice) {
    const seed = await page.evaluate(([n, r]) => {
      const realNow = Date.now;
      const realRandom = Math.random;
      Date.now = () => n;
      Math.random = () => r;
      try {
        document.getElementById("randomize-seed").click();
      } finally {
        Date.now = realNow;
        Math.random = realRandom;
      }
      return Number(document.getElementById("dither-seed").value);
    }, [now, random]);
    assert.equal(seed, expected);
    assert.equal((await pageState()).seed, seed);
  }
});
