// The page shell in headless Chromium: regions and texts, zoom and pan, wheel zoom, the
// viewer's height handle and splitter, the progress overlay, the About panel with its
// outside link, and the keyboard shortcuts.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";

const TEST_TIMEOUT = { timeout: 60000 };
const VIEWS = ["views.js"];
const PROGRESS = ["progress.js"];

let session;
let page;

usePageSession({ name: "shell", viewport: { width: 1400, height: 2000 }, clearSettings: true }, (opened) => {
  ({ session, page } = opened);
  // Tall enough that the height handle can be dragged past its upper limit.
});

beforeEach(async () => {
  await page.reload({ waitUntil: "load" });
});

// Puts a small picture stage into a view, as opening a picture or converting does.
async function putStage(viewId) {
  await page.evaluate((id) => {
    document.getElementById(id).innerHTML =
      '<div class="viewer__stage"><div class="viewer__image-wrapper">' +
      '<canvas class="viewer__image" width="64" height="64"></canvas></div></div>';
  }, viewId);
}

async function centreOf(selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function dragFrom(start, dx, dy, { shift = false } = {}) {
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + dx / 2, start.y + dy / 2);
  await page.mouse.move(start.x + dx, start.y + dy);
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

const pageState = () => session.evaluateWithState((p) => JSON.parse(JSON.stringify(p.state)));

async function setEditors(editors) {
  await session.evaluateWithState((p, on) => {
    p.state.tileEditor.isEditing = on.includes("tile");
    p.state.mask.isEditing = on.includes("mask");
    p.state.paletteGroups.isEditing = on.includes("palette-groups");
  }, editors);
}

test("every region and control is present in order with its start texts and values", TEST_TIMEOUT, async () => {
  assert.equal(await page.title(), "Ombrilane II");

  const idsInOrder = [
    "about-btn", "open-image", "load-project", "save-project", "save-binaries", "save-text",
    "save-html-report", "vram-address", "bat-big-endian", "pal-big-endian", "tiles-big-endian",
    "endian-reset", "resize-method", "palette-count", "color0-mode", "color0-preview",
    "dither-mode", "dither-seed", "randomize-seed", "background-color", "transparency",
    "keep-ratio", "dither-mask", "run-conversion", "bat-size", "output-width-tiles",
    "output-width-value", "output-height-tiles", "output-height-value", "offset-x", "offset-y",
    "curve-reset", "curve-canvas", "curve-info", "histogram-canvas", "input-meta", "input-canvas",
    "mask-toolbar", "mask-toggle", "mask-tools", "mask-brush", "mask-eraser", "mask-circle",
    "mask-rectangle", "mask-polygon", "mask-undo", "mask-redo", "mask-brush-size",
    "mask-brush-size-value", "mask-clear-white", "mask-fill-black", "mask-invert",
    "palette-groups-toolbar", "palette-groups-toggle", "palette-groups-tools", "pg-brush",
    "pg-eraser", "palette-groups-selector", "pg-brush-size", "pg-brush-size-value", "pg-undo",
    "pg-redo", "pg-clear", "zoom-input", "viewer-splitter", "output-meta", "output-canvas",
    "crt-overlay", "progress-overlay", "progress-fill", "progress-text", "palette-tooltip",
    "tile-editor-toolbar", "tile-editor-toggle", "tile-editor-tools", "tile-editor-brush",
    "tile-editor-select", "tile-editor-palette-num", "tile-editor-palette", "tile-editor-undo",
    "tile-editor-redo", "zoom-output", "crt-mode", "viewer-resize-handle", "palette-summary",
    "palettes-grid", "tile-context-menu", "convert-to-palette-btn", "palette-selector-modal",
    "palette-selector-grid", "palette-selector-cancel", "about-modal", "about-version", "about-close",
  ];
  const found = await page.evaluate((wanted) => {
    const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
    return { order: ids.filter((id) => wanted.includes(id)), duplicates: ids.filter((id, i) => ids.indexOf(id) !== i) };
  }, idsInOrder);
  assert.deepEqual(found.order, idsInOrder);
  assert.deepEqual(found.duplicates, []);

  // [selector, what to read, expected]
  const expectations = [
    [".brand__title", "text", "Ombrilane II"],
    [".brand__subtitle", "text", "Convertisseur d'images PC-Engine"],
    ["#about-btn", "text", "?"],
    ["#about-btn", "title", "À propos"],
    ["#open-image", "text", "Open image"],
    ["#load-project", "text", "Load project"],
    ["#save-project", "text", "Save project"],
    ["#save-binaries", "text", "Save binaries"],
    ["#save-text", "text", "Save .asm"],
    ["#save-html-report", "text", "HTML report"],
    ["#vram-address", "value", "$4000"],
    ["#vram-address", "placeholder", "$4000"],
    ["#bat-big-endian", "checked", false],
    ["#pal-big-endian", "checked", false],
    ["#tiles-big-endian", "checked", true],
    ["#endian-reset", "title", "Réinitialiser les valeurs par défaut"],
    ["#resize-method", "value", "lanczos"],
    ["#palette-count", "value", "16"],
    ["#color0-mode", "value", "auto"],
    ["#dither-mode", "value", "none"],
    ["#background-color", "value", "#000000"],
    ["#transparency", "checked", true],
    ["#keep-ratio", "checked", true],
    ["#dither-mask", "checked", false],
    ["#run-conversion", "text", "Convertir"],
    ["#bat-size", "value", "32x32"],
    ["#output-width-tiles", "value", "32"],
    ["#output-width-value", "text", "32 (256 px)"],
    ["#output-height-value", "text", "32 (256 px)"],
    ["#offset-x", "value", "0"],
    ["#curve-info", "text", "Entrée: — Sortie: —"],
    ["#input-meta", "text", "Aucune image chargée"],
    ["#input-canvas", "text", "Chargez une image pour commencer."],
    ["#mask-brush-size", "value", "20"],
    ["#pg-brush-size", "value", "1"],
    ["#zoom-input", "value", "2"],
    ["#output-meta", "text", "En attente de conversion"],
    ["#output-canvas", "text", "Le rendu final apparaîtra ici."],
    ["#progress-text", "text", "Conversion en cours..."],
    ["#tile-editor-palette-num", "text", "-"],
    ["#zoom-output", "value", "2"],
    ["#crt-mode", "value", "none"],
    ["#palette-summary", "text", "0 palette utilisée"],
    ["#palettes-grid .palette-card__title", "text", "Palette 0"],
    ["#convert-to-palette-btn", "text", "Convert to palette..."],
    ["#palette-selector-cancel", "text", "Cancel"],
    ["#about-version", "text", "0.1.6"],
    ["#about-close", "text", "Fermer"],
  ];
  const actual = await page.evaluate(
    (rows) =>
      rows.map(([selector, what]) => {
        const element = document.querySelector(selector);
        if (!element) return "(missing)";
        if (what === "text") return element.textContent.trim();
        if (what === "checked") return element.checked;
        return element[what];
      }),
    expectations,
  );
  assert.deepEqual(
    expectations.map((row, i) => [row[0], row[1], actual[i]]),
    expectations,
  );

  const crtOptions = await page.$$eval("#crt-mode option", (options) => options.map((o) => [o.value, o.textContent]));
  assert.deepEqual(crtOptions, [
    ["none", "Aucune"], ["scanlines", "Scanlines"], ["aperture", "Aperture Grille"],
    ["shadowmask", "Shadow Mask"], ["composite", "Composite"],
  ]);

  // The seed field starts with the state's seed; the floating layers start hidden.
  const state = await pageState();
  assert.equal(await page.inputValue("#dither-seed"), String(state.seed));
  assert.ok(state.seed >= 0 && state.seed < 9007199254740991);
  for (const id of ["progress-overlay", "crt-overlay", "tile-context-menu", "palette-selector-modal", "about-modal", "mask-tools", "palette-groups-tools", "tile-editor-tools"]) {
    assert.equal(await page.locator(`#${id}`).isVisible(), false, `${id} should start hidden`);
  }
  assert.deepEqual(session.pageErrors, []);

  await page.setViewportSize({ width: 1400, height: 920 });
  await saveScreenshot(page, "page-shell.png", { fullPage: true });
  await page.setViewportSize({ width: 1400, height: 2000 });
});

test("the state record starts with its fields in order and their start values", TEST_TIMEOUT, async () => {
  const drag = { x: 0, y: 0, isDragging: false, lastX: 0, lastY: 0 };
  const history = { history: [], historyIndex: -1, maxHistory: 50 };
  const all = await pageState();
  const { seed, tileToUnique, outputWidth, outputHeight, ...rest } = all;
  // The seed closes the record's own fields; what each conversion sets follows it.
  assert.deepEqual(Object.keys(all).slice(-4), ["seed", "tileToUnique", "outputWidth", "outputHeight"]);
  assert.ok(Number.isInteger(seed) && seed >= 0 && seed < 9007199254740991);
  assert.deepEqual([tileToUnique, outputWidth, outputHeight], [[], 0, 0]);
  assert.deepEqual(JSON.stringify(rest), JSON.stringify({
    inputImage: null, outputImageBase64: null, originalImageData: null, palettes: [], tilePaletteMap: [],
    emptyTiles: [], fixedColor0: "#000000", isConverting: false, hoveredTile: null, hoveredTileIndex: null,
    tileStats: { total: 0, unique: 0, duplicates: 0, tilesBytes: 0, batBytes: 0 },
    drag: { input: drag, output: drag },
    mask: {
      canvas: null, ctx: null, width: 0, height: 0, isEditing: false, isDrawing: false, tool: "brush", brushSize: 20,
      shapeStart: null, previewCanvas: null, shapeFillMode: "black", polygonPoints: [], ...history,
    },
    curvePoints: [0, 32, 64, 96, 128, 160, 192, 224, 255].map((v) => ({ x: v, y: v })),
    curveSelectedPoint: null,
    tileEditor: {
      isEditing: false, isDrawing: false, tool: "brush", selectedColor: null, activePaletteIndex: null,
      lockedTiles: [], ...history, lastPixel: null, contextMenuTileIndex: null,
    },
    paletteGroups: {
      canvas: null, ctx: null, isEditing: false, isDrawing: false, tool: "brush", brushSize: 1, selectedGroup: 0,
      gridWidth: 0, gridHeight: 0, virtualTileWidth: 0, virtualTileHeight: 0, assignments: [], ...history,
    },
    projectDirty: false, projectPath: null, isLoadingProject: false,
  }));
});

test("the top bar, the settings strip, each viewer panel and the palettes are the regions", TEST_TIMEOUT, async () => {
  // [region, padding]
  const regions = [
    [".topbar", "16px 20px"],
    [".settings", "16px"],
    [".viewer__panel--source", "16px"],
    [".viewer__panel--output", "16px"],
    [".palettes", "16px"],
  ];
  const looks = await page.evaluate(
    (selectors) =>
      selectors.map((selector) => {
        const style = getComputedStyle(document.querySelector(selector));
        return [selector, style.backgroundColor, style.border, style.borderRadius, style.padding];
      }),
    regions.map(([selector]) => selector),
  );
  assert.deepEqual(
    looks,
    regions.map(([selector, padding]) => [selector, "rgb(21, 25, 36)", "1px solid rgb(31, 36, 50)", "16px", padding]),
  );
  // The strip is one region: its five groups sit side by side inside it.
  assert.equal(await page.locator(".settings > .settings__group").count(), 5);
});

// The room a picture has at zoom 1 in a view: its box inside the padding.
const viewRoom = (viewId) =>
  page.$eval(`#${viewId}`, (view) => {
    const style = getComputedStyle(view);
    return {
      width: view.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      height: view.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
    };
  });

const shownPicture = (viewId) =>
  page.$eval(`#${viewId} .viewer__stage`, (stage) => {
    const picture = stage.querySelector(".viewer__image");
    return { transform: stage.style.transform, width: picture.style.width, height: picture.style.height };
  });

test("the zoom slider sizes the picture and a press pans it by the pointer's travel, within its bounds", TEST_TIMEOUT, async () => {
  await putStage("input-canvas");
  await page.$eval("#zoom-input", (slider) => {
    slider.value = "5";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  });
  const transform = () => page.$eval("#input-canvas .viewer__stage", (stage) => stage.style.transform);
  // The 64-pixel picture fits the view: five screen pixels a picture pixel.
  assert.deepEqual(await shownPicture("input-canvas"), { transform: "translate(0px, 0px)", width: "320px", height: "320px" });
  const room = await viewRoom("input-canvas");
  const reach = { x: Math.floor(Math.abs(320 - room.width) / 2), y: Math.floor(Math.abs(320 - room.height) / 2) };
  assert.ok(reach.x > 100 && reach.x < 500 && reach.y < 400, `room ${room.width} x ${room.height}`);

  // The pan follows the pointer anywhere in the window, even far outside the view.
  const start = await centreOf("#input-canvas");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  assert.equal(await page.$eval("#input-canvas", (v) => v.classList.contains("is-dragging")), true);
  await page.mouse.move(start.x + 30, start.y - 20);
  await page.mouse.move(start.x + 500, start.y + 400);
  await page.mouse.up();
  // Held where the picture meets the view's edge.
  assert.equal(await transform(), `translate(${reach.x}px, ${reach.y}px)`);
  assert.equal(await page.$eval("#input-canvas", (v) => v.classList.contains("is-dragging")), false);

  // The offset lasts: a later pan adds to it, and the other view is untouched.
  await dragFrom(start, -100, 0);
  const state = await pageState();
  assert.deepEqual([state.drag.input.x, state.drag.input.y, state.drag.input.isDragging], [reach.x - 100, reach.y, false]);
  assert.deepEqual([state.drag.output.x, state.drag.output.y], [0, 0]);
  // No text got selected by the presses.
  assert.equal(await page.evaluate(() => String(window.getSelection())), "");
});

test("a press pans only while the view's editor is off, or with Shift held", TEST_TIMEOUT, async () => {
  // [view, editors on, shift, pans]
  const cases = [
    ["output", ["tile"], false, false],
    ["output", ["tile"], true, true],
    ["output", ["mask"], false, true],
    ["input", ["mask"], false, false],
    ["input", ["palette-groups"], false, false],
    ["input", ["palette-groups"], true, true],
    ["input", ["tile"], false, true],
  ];
  for (const [view, editors, shift, pans] of cases) {
    await page.reload({ waitUntil: "load" });
    await putStage(`${view}-canvas`);
    await setEditors(editors);
    await dragFrom(await centreOf(`#${view}-canvas`), 40, 25, { shift });
    const offset = (await pageState()).drag[view];
    assert.deepEqual([offset.x, offset.y], pans ? [40, 25] : [0, 0], `${view} view, editors ${editors}, shift ${shift}`);
  }
});

test("the wheel steps the zoom by one within 1 to 8 and never scrolls the page", TEST_TIMEOUT, async () => {
  await page.setViewportSize({ width: 1400, height: 700 });
  try {
    await putStage("output-canvas");
    // [start zoom, vertical movement, zoom after]
    const cases = [[2, 100, 1], [2, -100, 3], [1, 100, 1], [8, -100, 8], [8, 100, 7], [3, 0, 4]];
    for (const [startZoom, deltaY, expected] of cases) {
      await page.$eval("#zoom-output", (slider, z) => { slider.value = String(z); }, startZoom);
      await page.evaluate(() => { window.scrollTo(0, 0); localStorage.removeItem("ombrilane-settings"); });
      await page.locator("#output-canvas").dispatchEvent("wheel", { deltaY, deltaX: deltaY === 0 ? 50 : 0 });
      assert.equal(await page.inputValue("#zoom-output"), String(expected), `zoom ${startZoom}, deltaY ${deltaY}`);
      // Only a step that changes the zoom saves the settings.
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("ombrilane-settings"))?.zoomOutput ?? null);
      assert.equal(saved, expected !== startZoom ? String(expected) : null, `saved after zoom ${startZoom}, deltaY ${deltaY}`);
      if (expected !== startZoom) {
        assert.deepEqual(await shownPicture("output-canvas"), {
          transform: "translate(0px, 0px)",
          width: `${64 * expected}px`,
          height: `${64 * expected}px`,
        });
      }
    }
    // A real wheel over the view: the zoom moves, the page does not.
    await page.$eval("#zoom-output", (slider) => { slider.value = "8"; });
    await page.locator("#output-canvas").scrollIntoViewIfNeeded();
    const centre = await centreOf("#output-canvas");
    await page.mouse.move(centre.x, centre.y);
    const scrollBefore = await page.evaluate(() => window.scrollY);
    await page.mouse.wheel(0, 120);
    await page.waitForFunction(() => document.getElementById("zoom-output").value === "7");
    assert.equal(await page.evaluate(() => window.scrollY), scrollBefore);
  } finally {
    await page.setViewportSize({ width: 1400, height: 2000 });
  }
});

test("the height handle keeps the viewer between 450 and 1200 pixels and turns red at a limit", TEST_TIMEOUT, async () => {
  const viewerHeight = () => page.$eval(".viewer", (v) => v.getBoundingClientRect().height);
  const handleClasses = () => page.$eval("#viewer-resize-handle", (h) => [...h.classList].filter((c) => c.startsWith("is-")).sort());
  assert.equal(await viewerHeight(), 500);

  const start = await centreOf("#viewer-resize-handle");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x, start.y + 200);
  assert.equal(await viewerHeight(), 700);
  assert.deepEqual(await handleClasses(), ["is-dragging"]);
  assert.equal(await page.evaluate(() => document.body.style.cursor), "ns-resize");

  await page.mouse.move(start.x, start.y + 900);
  assert.equal(await viewerHeight(), 1200);
  assert.deepEqual(await handleClasses(), ["is-at-limit", "is-dragging"]);

  await page.mouse.move(start.x, start.y - 300);
  assert.equal(await viewerHeight(), 450);
  assert.deepEqual(await handleClasses(), ["is-at-limit", "is-dragging"]);

  await page.mouse.move(start.x, start.y + 100);
  assert.deepEqual(await handleClasses(), ["is-dragging"]);
  await page.mouse.up();
  assert.equal(await viewerHeight(), 600);
  assert.deepEqual(await handleClasses(), []);
  assert.deepEqual(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect]), ["", ""]);
});

test("the splitter keeps the source panel between 20 and 80 percent of the viewer", TEST_TIMEOUT, async () => {
  const shares = () =>
    page.evaluate(() => {
      const viewer = document.querySelector(".viewer");
      const source = viewer.querySelector(".viewer__panel--source").getBoundingClientRect().width;
      const output = viewer.querySelector(".viewer__panel--output").getBoundingClientRect().width;
      return {
        split: viewer.style.getPropertyValue("--viewer-split"),
        right: viewer.style.getPropertyValue("--viewer-split-right"),
        sourceShare: source / (source + output),
      };
    });
  const start = await centreOf("#viewer-splitter");

  await dragFrom(start, -start.x + 1, 0);
  let result = await shares();
  assert.deepEqual([result.split, result.right], ["20fr", "80fr"]);
  assert.ok(Math.abs(result.sourceShare - 0.2) < 0.01, `source share ${result.sourceShare}`);

  const moved = await centreOf("#viewer-splitter");
  await dragFrom(moved, 1399 - moved.x, 0);
  result = await shares();
  assert.deepEqual([result.split, result.right], ["80fr", "20fr"]);
  assert.ok(Math.abs(result.sourceShare - 0.8) < 0.01, `source share ${result.sourceShare}`);
});

test("stored viewer height and split apply, and a missing or zero value changes nothing", TEST_TIMEOUT, async () => {
  const read = () =>
    page.$eval(".viewer", (v) => [v.style.getPropertyValue("--viewer-height"), v.style.getPropertyValue("--viewer-split"), v.style.getPropertyValue("--viewer-split-right")]);
  await session.evaluateInModules(VIEWS, (p) => { p.applyViewerHeight(0); p.applyViewerSplit(undefined); });
  assert.deepEqual(await read(), ["", "", ""]);
  await session.evaluateInModules(VIEWS, (p) => { p.applyViewerHeight(640); p.applyViewerSplit(35); });
  assert.deepEqual(await read(), ["640px", "35fr", "65fr"]);
  await session.evaluateInModules(VIEWS, (p) => { p.applyViewerHeight(null); p.applyViewerSplit(0); });
  assert.deepEqual(await read(), ["640px", "35fr", "65fr"]);
  assert.equal(await page.$eval(".viewer", (v) => v.getBoundingClientRect().height), 640);
});

test("the progress overlay shows, follows the progress, hides, and lets the mouse through", TEST_TIMEOUT, async () => {
  const overlay = () =>
    page.evaluate(() => {
      const fill = document.getElementById("progress-fill");
      return {
        visible: document.getElementById("progress-overlay").classList.contains("is-visible"),
        text: document.getElementById("progress-text").textContent,
        indeterminate: fill.classList.contains("is-indeterminate"),
        width: fill.style.width,
      };
    });
  const converting = async () => (await pageState()).isConverting;

  await session.evaluateInModules(PROGRESS, (p) => p.showProgress(true));
  assert.deepEqual(await overlay(), { visible: true, text: "Conversion en cours...", indeterminate: true, width: "0%" });
  assert.equal(await converting(), true);
  assert.equal(await page.locator("#progress-overlay").isVisible(), true);

  await session.evaluateInModules(PROGRESS, (p) => p.updateProgress(35, "Quantification RGB333..."));
  assert.deepEqual(await overlay(), { visible: true, text: "Quantification RGB333...", indeterminate: false, width: "35%" });
  await session.evaluateInModules(PROGRESS, (p) => { p.updateProgress(50, ""); p.updateProgress(undefined, "Palettes"); });
  assert.deepEqual(await overlay(), { visible: true, text: "Palettes", indeterminate: false, width: "50%" });

  // The overlay covers the output view, yet a pan under it still reaches the view.
  const overlayBox = await page.locator("#progress-overlay").boundingBox();
  const viewBox = await page.locator("#output-canvas").boundingBox();
  assert.deepEqual(overlayBox, viewBox);
  await putStage("output-canvas");
  await dragFrom(await centreOf("#output-canvas"), 12, 8);
  const drag = (await pageState()).drag.output;
  assert.deepEqual([drag.x, drag.y], [12, 8]);

  await session.evaluateInModules(PROGRESS, (p) => p.showProgress(false));
  assert.deepEqual(await overlay(), { visible: false, text: "Conversion en cours...", indeterminate: false, width: "50%" });
  assert.equal(await converting(), false);
  assert.equal(await page.locator("#progress-overlay").isVisible(), false);

  await session.evaluateInModules(PROGRESS, (p) => p.showProgress(true, "Démarrage de la conversion..."));
  assert.deepEqual(await overlay(), { visible: true, text: "Démarrage de la conversion...", indeterminate: true, width: "0%" });
  await session.evaluateInModules(PROGRESS, (p) => p.showProgress(false, "Erreur de conversion"));
  assert.equal((await overlay()).text, "Erreur de conversion");
});

test("the About panel opens with ?, ignores clicks on its content and closes on the backdrop or Fermer", TEST_TIMEOUT, async () => {
  const modal = page.locator("#about-modal");
  await page.click("#about-btn");
  assert.equal(await modal.isVisible(), true);
  assert.equal(await page.locator("#about-modal .modal__title").textContent(), "Ombrilane II");

  await page.click("#about-modal .modal__title");
  await page.click("#about-version");
  assert.equal(await modal.isVisible(), true);

  await page.mouse.click(10, 10);
  assert.equal(await modal.isVisible(), false);

  await page.click("#about-btn");
  await page.click("#about-close");
  assert.equal(await modal.isVisible(), false);
});

test("the About link goes to the system's handler and the page stays where it is", TEST_TIMEOUT, async () => {
  const before = page.url();
  await page.click("#about-btn");
  const link = page.locator("#about-modal a");
  assert.equal(await link.getAttribute("target"), "_blank");
  assert.equal(await link.getAttribute("rel"), "noopener");
  const href = await link.evaluate((a) => a.href);
  session.openedUrls.length = 0;
  await link.click();
  // The shell hears of the link asynchronously, through the bridge.
  const deadline = Date.now() + 5000;
  while (session.openedUrls.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(session.openedUrls, [href]);
  // The click took the panel's content, not its backdrop: the panel stays open.
  assert.equal(await page.locator("#about-modal").isVisible(), true);
  assert.equal(page.url(), before);
  assert.equal(page.context().pages().length, 1);
});

test("shortcuts take their keys only outside fields and only for the editor that is on", TEST_TIMEOUT, async () => {
  await page.evaluate(() => {
    window.addEventListener("keydown", (event) => { window.lastKeyTaken = event.defaultPrevented; });
  });
  // [editors on, focused field, key, taken from the browser]
  const cases = [
    [[], null, "Control+s", true],
    [[], null, "Control+S", true],
    [[], null, "Meta+s", true],
    [[], null, "Control+Shift+O", true],
    [[], null, "Control+o", false],
    [[], null, "x", false],
    [[], null, "Control+z", false],
    [[], "vram-address", "Control+s", false],
    [["tile"], null, "Control+z", true],
    [["tile"], null, "Control+Shift+Z", true],
    [["tile"], null, "Control+y", true],
    [["tile"], null, "X", true],
    [["tile"], null, "a", false],
    [["tile"], "vram-address", "x", false],
    [["tile"], "dither-seed", "Control+z", false],
    [["mask"], null, "Control+y", true],
    [["mask"], null, "x", true],
    [["mask"], "crt-mode", "x", false],
    [["palette-groups"], null, "a", true],
    [["palette-groups"], null, "F", true],
    [["palette-groups"], null, "7", true],
    [["palette-groups"], null, "g", false],
    [["palette-groups"], null, "Control+Shift+Z", true],
    [["palette-groups"], "vram-address", "b", false],
  ];
  for (const [editors, field, key, taken] of cases) {
    await setEditors(editors);
    await page.evaluate(() => { window.lastKeyTaken = null; document.activeElement?.blur(); });
    if (field) await page.focus(`#${field}`);
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => window.lastKeyTaken), taken, `${key} with ${editors} in ${field}`);
  }

  // Typed into the VRAM field while an editor is on, the keys land in the field.
  await setEditors(["palette-groups"]);
  await page.fill("#vram-address", "");
  await page.focus("#vram-address");
  await page.keyboard.type("x1F");
  assert.equal(await page.inputValue("#vram-address"), "x1F");
});
