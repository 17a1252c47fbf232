// The page's three exports written through the real commands into a temporary folder,
// the VRAM field and the byte-order switches, and the settings record that survives a
// reload of the page.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";
import { openSourcePicture } from "./support/source_picture.mjs";
import { waitUntil, waitForPage, waitForConsoleLine } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 120000 };

let session;
let page;
let workDir;
let picture;

usePageSession({ name: "exports" }, (opened) => {
  ({ session, page, workDir } = opened);
  picture = path.join(workDir, "quarters.png");
  // Four tiles of 8×8: red, green, a red and blue check, and black (an empty tile).
  writePng(picture, 16, 16, (x, y) => {
    if (y < 8) return x < 8 ? [255, 0, 0, 255] : [0, 255, 0, 255];
    if (x < 8) return (x + y) % 2 ? [0, 0, 255, 255] : [255, 0, 0, 255];
    return [0, 0, 0, 255];
  });
});

beforeEach(async () => {
  await session.reloadWithoutSettings();
  session.messageBoxes.length = 0;
  session.consoleMessages.length = 0;
  session.invocations.length = 0;
  session.saveDialogRequests.length = 0;
  session.saveDialogAnswers.length = 0;
});

const call = (cmd, args) => page.evaluate(([c, a]) => window.__OMBRILANE__.invoke(c, a), [cmd, args]);
const commandsRun = () => session.invocations.map((entry) => entry.cmd);

async function convertSmallPicture() {
  await openSourcePicture(session, picture);
  await page.evaluate(() => {
    document.getElementById("bat-size").value = "32x32";
    for (const id of ["output-width-tiles", "output-height-tiles"]) {
      const slider = document.getElementById(id);
      slider.value = "2";
      slider.dispatchEvent(new Event("input"));
    }
    document.getElementById("keep-ratio").checked = false;
    document.getElementById("resize-method").value = "nearest";
  });
  await page.click("#run-conversion");
  await waitForPage(session, (p) => p.state.outputImageBase64 !== null && !p.state.isConverting);
  return session.evaluateWithState((p) => ({
    preview: p.state.outputImageBase64,
    palettes: p.state.palettes,
    tilePaletteMap: p.state.tilePaletteMap,
    emptyTiles: p.state.emptyTiles,
    tileStats: p.state.tileStats,
  }));
}

async function setRange(id, value) {
  await page.evaluate(([i, v]) => {
    const slider = document.getElementById(i);
    slider.value = v;
    slider.dispatchEvent(new Event("input"));
  }, [id, value]);
}

const previewBytes = (preview) => [...Buffer.from(preview, "base64")];

test("the VRAM field reads as the exports' word address", TEST_TIMEOUT, async () => {
  const cases = [
    ["$4000", 16384],
    ["0x4000", 16384],
    ["4000", 16384],
    ["  4000h  ", 16384],
    ["", 16384],
    ["G", 16384],
    ["0", 0],
    ["-10", -16],
    ["$1F00", 7936],
    ["$1f00", 7936],
  ];
  const read = await session.evaluateInModules(["controls.js"], (p, texts) => {
    const field = document.getElementById("vram-address");
    return texts.map((text) => {
      field.value = text;
      return p.getVramAddress();
    });
  }, cases.map(([text]) => text));
  assert.deepEqual(read, cases.map(([, value]) => value));
});

test("before any conversion every export only logs that there is nothing to export", TEST_TIMEOUT, async () => {
  for (const id of ["#save-binaries", "#save-text", "#save-html-report"]) await page.click(id);
  await waitForConsoleLine(session, "Aucune image convertie à exporter");
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(session.consoleTexts().filter((line) => line === "Aucune image convertie à exporter").length, 3);
  assert.deepEqual(commandsRun(), []);
  assert.deepEqual(session.saveDialogRequests, []);
  assert.deepEqual(session.messageBoxes, []);
});

test("Save .asm writes the assembler text of the last conversion with the tile map as it stands", TEST_TIMEOUT, async () => {
  const converted = await convertSmallPicture();
  // The tile editor may move a tile to another palette; the export sends the map as it is.
  await session.evaluateWithState((p) => {
    p.state.tilePaletteMap = [...p.state.tilePaletteMap];
    p.state.tilePaletteMap[0] = 5;
  });
  await page.fill("#vram-address", "$2000");
  await page.selectOption("#bat-size", "64x32");
  await page.fill("#offset-x", "3");

  const target = path.join(workDir, "scene.asm");
  session.saveDialogAnswers.push(target);
  await page.click("#save-text");
  await waitForConsoleLine(session, "Exporté:");

  const tileMap = [5, ...converted.tilePaletteMap.slice(1)];
  const expected = await call("export_plain_text", {
    imageData: previewBytes(converted.preview),
    palettes: converted.palettes,
    tilePaletteMap: tileMap,
    emptyTiles: converted.emptyTiles,
    vramBaseAddress: 0x2000,
    batWidth: 64,
    batHeight: 32,
    offsetX: 3,
    offsetY: 0,
  });
  assert.equal(fs.readFileSync(target, "utf8"), expected.plain_text);
  assert.ok(session.consoleTexts().includes(`Exporté: ${expected.unique_tile_count} tuiles uniques (${expected.tile_count} total)`));
  assert.deepEqual(session.saveDialogRequests, [
    {
      defaultPath: "export.asm",
      filters: [
        { name: "Assembly", extensions: ["asm", "inc", "s"] },
        { name: "Text", extensions: ["txt"] },
      ],
    },
  ]);
  assert.deepEqual(session.messageBoxes, []);
});

test("Save binaries writes the three files in the chosen byte orders; a cancelled dialog writes nothing", TEST_TIMEOUT, async () => {
  const converted = await convertSmallPicture();
  await page.check("#bat-big-endian");
  await page.uncheck("#tiles-big-endian");

  session.saveDialogAnswers.push(null);
  await page.click("#save-binaries");
  await waitUntil(() => session.saveDialogRequests.length === 1, "the save dialog");
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(commandsRun().filter((cmd) => cmd !== "run_conversion" && cmd !== "open_image"), ["export_binaries"]);
  assert.deepEqual(session.saveDialogRequests, [{ defaultPath: "export", filters: [{ name: "Export name", extensions: ["bin"] }] }]);

  const basePath = path.join(workDir, "out", "level.bin");
  session.saveDialogAnswers.push(basePath);
  await page.click("#save-binaries");
  await waitForConsoleLine(session, "Binaires exportés dans le répertoire");

  const expected = await call("export_binaries", {
    imageData: previewBytes(converted.preview),
    palettes: converted.palettes,
    tilePaletteMap: converted.tilePaletteMap,
    emptyTiles: converted.emptyTiles,
    vramBaseAddress: 0x4000,
    batBigEndian: true,
    palBigEndian: false,
    tilesBigEndian: false,
    batWidth: 32,
    batHeight: 32,
    offsetX: 0,
    offsetY: 0,
  });
  const folder = path.join(workDir, "out", "level");
  assert.deepEqual([...fs.readFileSync(path.join(folder, "level.bat"))], expected.bat);
  assert.deepEqual([...fs.readFileSync(path.join(folder, "level.tiles"))], expected.tiles);
  assert.deepEqual([...fs.readFileSync(path.join(folder, "level.pal"))], expected.palettes);
  const lines = session.consoleTexts();
  assert.ok(lines.includes("DEBUG EXPORT: Endianness - BAT: big, PAL: little, TILES: little"));
  assert.ok(lines.includes(`DEBUG EXPORT: First 20 tiles (E=empty): ${converted.tilePaletteMap.map((p, t) => (converted.emptyTiles[t] ? "E" : p)).join(", ")}`));
  assert.ok(lines.includes(`${expected.unique_tile_count} tuiles uniques (${expected.tile_count} total)`));
  assert.ok(lines.includes(`DEBUG: Tiles data size: ${expected.tiles.length} bytes (expected: ${expected.unique_tile_count * 32})`));
});

test("HTML report writes the page and its image as the command does for the same conversion", TEST_TIMEOUT, async () => {
  const converted = await convertSmallPicture();
  await page.selectOption("#dither-mode", "ordered");
  const basePath = path.join(workDir, "page", "rapport.html");
  session.saveDialogAnswers.push(basePath);
  await page.click("#save-html-report");
  await waitForConsoleLine(session, "Rapport HTML exporté avec succès");

  const reference = path.join(workDir, "reference", "rapport.html");
  await call("save_html_report", {
    basePath: reference,
    imageData: previewBytes(converted.preview),
    palettes: converted.palettes,
    tilePaletteMap: converted.tilePaletteMap,
    tileCount: converted.tileStats.total,
    uniqueTileCount: converted.tileStats.unique,
    vramBaseAddress: 0x4000,
    settings: { resize: "nearest", palettes: "16", dithering: "ordered", transparency: "Oui", keepRatio: "Non", width: "2", height: "2" },
  });
  const written = (dir, name) => fs.readFileSync(path.join(workDir, dir, "rapport", name));
  assert.deepEqual(written("page", "rapport.png"), Buffer.from(converted.preview, "base64"));
  assert.equal(written("page", "rapport.html").toString("utf8"), written("reference", "rapport.html").toString("utf8"));
  assert.deepEqual(session.saveDialogRequests, [{ defaultPath: "rapport", filters: [{ name: "HTML Report", extensions: ["html"] }] }]);

  await saveScreenshot(page, "exports-after-report.png");
});

test("a write that fails after the dialog is shown in a message box; a refused export only in the console", TEST_TIMEOUT, async () => {
  await convertSmallPicture();
  const blocker = path.join(workDir, "not-a-folder");
  fs.writeFileSync(blocker, "x");
  const cases = [
    ["#save-binaries", path.join(blocker, "b.bin"), /^Erreur d'export binaire: Failed to create directory: /],
    ["#save-text", path.join(workDir, "missing-folder", "t.asm"), /^Erreur d'export: /],
    ["#save-html-report", path.join(blocker, "r.html"), /^Erreur d'export HTML: Failed to create directory: /],
  ];
  for (const [button, chosen, wanted] of cases) {
    session.messageBoxes.length = 0;
    session.saveDialogAnswers.push(chosen);
    await page.click(button);
    await waitUntil(() => session.messageBoxes.length > 0, `the message box of ${button}`);
    assert.equal(session.messageBoxes.length, 1, button);
    assert.match(session.messageBoxes[0], wanted);
    const prefix = session.messageBoxes[0].slice(0, session.messageBoxes[0].indexOf(":") + 1);
    assert.ok(session.consoleMessages.some((m) => m.type === "error" && m.text.startsWith(prefix)), button);
  }

  // An offset of -1 is refused by the command before any dialog: console only.
  session.messageBoxes.length = 0;
  session.consoleMessages.length = 0;
  session.saveDialogRequests.length = 0;
  await page.fill("#offset-x", "-1");
  await page.click("#save-binaries");
  await waitForConsoleLine(session, "Erreur d'export binaire:");
  assert.deepEqual(session.saveDialogRequests, []);
  assert.deepEqual(session.messageBoxes, []);
});

const settingsRecord = () => page.evaluate(() => JSON.parse(localStorage.getItem("ombrilane-settings")));

test("settings survive a reload (the record's members, the seed not among them) and every save marks the project as changed", TEST_TIMEOUT, async () => {
  await page.selectOption("#resize-method", "catmullrom");
  await page.fill("#palette-count", "7");
  await page.selectOption("#dither-mode", "floyd");
  await page.uncheck("#transparency");
  await page.check("#dither-mask");
  await page.fill("#vram-address", "$2000");
  await page.selectOption("#crt-mode", "scanlines");
  await page.uncheck("#tiles-big-endian");
  await page.check("#pal-big-endian");
  // A wide BAT and a width beyond the narrow one's room, with an offset that fits.
  await page.selectOption("#bat-size", "64x32");
  await page.evaluate(() => {
    const slider = document.getElementById("output-width-tiles");
    slider.value = "48";
    slider.dispatchEvent(new Event("input"));
    document.getElementById("offset-x").value = "16";
  });
  await session.evaluateInModules(["views.js"], (p) => {
    p.state.curvePoints[4].y = 100;
    p.applyViewerHeight(640);
    p.applyViewerSplit(35);
  });
  await setRange("zoom-output", "5");
  assert.equal(await page.getAttribute("#save-project", "class").then((c) => c.includes("btn--dirty")), true);

  const record = await settingsRecord();
  assert.deepEqual(Object.keys(record), [
    "resizeMethod", "paletteCount", "color0Mode", "ditherMode", "backgroundColor", "transparency", "keepRatio",
    "ditherMask", "vramAddress", "zoomInput", "zoomOutput", "crtMode", "outputWidthTiles", "outputHeightTiles",
    "batSize", "offsetX", "offsetY", "viewerHeight", "viewerSplit", "curvePoints", "fixedColor0", "batBigEndian",
    "palBigEndian", "tilesBigEndian",
  ]);
  assert.equal(record.offsetX, "16", "the offset reaches the record with the next save");

  // The last change reaches the record when the page unloads.
  await page.evaluate(() => (document.getElementById("offset-x").value = "10"));
  await page.reload({ waitUntil: "load" });
  const restored = await session.evaluateWithState((p) => {
    const value = (id) => document.getElementById(id).value;
    const checked = (id) => document.getElementById(id).checked;
    return {
      controls: [
        value("resize-method"), value("palette-count"), value("dither-mode"), checked("transparency"),
        checked("dither-mask"), value("vram-address"), value("crt-mode"), value("zoom-output"), value("bat-size"),
        value("output-width-tiles"), document.getElementById("output-width-value").textContent, value("offset-x"),
        checked("bat-big-endian"), checked("pal-big-endian"), checked("tiles-big-endian"),
      ],
      curveY: p.state.curvePoints[4].y,
      viewer: [
        document.querySelector(".viewer").style.getPropertyValue("--viewer-height"),
        document.querySelector(".viewer").style.getPropertyValue("--viewer-split"),
      ],
      dirty: p.state.projectDirty,
    };
  });
  assert.deepEqual(restored.controls, [
    "catmullrom", "7", "floyd", false, true, "$2000", "scanlines", "5", "64x32", "48", "48 (384 px)", "10",
    false, true, false,
  ]);
  assert.equal(restored.curveY, 100);
  assert.deepEqual(restored.viewer, ["640px", "35fr"]);
  assert.equal(restored.dirty, false, "restoring saves nothing and marks nothing");
});

test("the byte-order reset restores the defaults and saves them", TEST_TIMEOUT, async () => {
  await page.check("#bat-big-endian");
  await page.check("#pal-big-endian");
  await page.uncheck("#tiles-big-endian");
  await page.click("#endian-reset");
  const boxes = await page.evaluate(() =>
    ["bat-big-endian", "pal-big-endian", "tiles-big-endian"].map((id) => document.getElementById(id).checked),
  );
  assert.deepEqual(boxes, [false, false, true]);
  const record = await settingsRecord();
  assert.deepEqual([record.batBigEndian, record.palBigEndian, record.tilesBigEndian], [false, false, true]);
});

test("an unreadable record warns and keeps the start values; a value no select offers is left out", TEST_TIMEOUT, async () => {
  const cases = [
    ["{not json", ["lanczos", "16", "$4000", "32x32", "32", "2"], true],
    ['{"resizeMethod":"bogus","paletteCount":"9","batSize":"huge","zoomInput":"6"}', ["lanczos", "9", "$4000", "32x32", "32", "6"], false],
  ];
  for (const [stored, wanted, warns] of cases) {
    await page.evaluate((text) => {
      localStorage.setItem("ombrilane-settings", text);
      Storage.prototype.setItem = () => {};
    }, stored);
    session.consoleMessages.length = 0;
    await page.reload({ waitUntil: "load" });
    const controls = await page.evaluate(() =>
      ["resize-method", "palette-count", "vram-address", "bat-size", "output-width-tiles", "zoom-input"].map(
        (id) => document.getElementById(id).value,
      ),
    );
    assert.deepEqual(controls, wanted, stored);
    assert.equal(session.consoleTexts().some((line) => line.startsWith("Impossible de charger les réglages:")), warns, stored);
  }
});
