// Project files through the real save_project and load_project commands: the record the
// page writes, a round trip of the whole set-up, the changed mark on "Save project", and
// the projects that are refused without changing anything.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { saveScreenshot } from "./support/artifacts.mjs";
import { writePng } from "./support/png_fixture.mjs";
import { openSourcePicture } from "./support/source_picture.mjs";
import { waitUntil, waitForConsoleLine } from "./support/waiting.mjs";

const TEST_TIMEOUT = { timeout: 120000 };
// A project keeps the set-up of these panels; the test sets it through them.
const SET_UP_OWNERS = ["conversion.js", "editors/mask.js", "editors/palette-groups.js"];
const INCOMPATIBLE = "Ce fichier projet est incompatible avec cette version d'Ombrilane II.";

let session;
let page;
let workDir;
let picture;

usePageSession({ name: "projects" }, (opened) => {
  ({ session, page, workDir } = opened);
  picture = path.join(workDir, "scène 1 #.png");
  writePng(picture, 40, 24, (x, y) => [x * 6, y * 10, 128, 255]);
});

beforeEach(async () => {
  await session.reloadWithoutSettings();
  session.messageBoxes.length = 0;
  session.consoleMessages.length = 0;
  session.invocations.length = 0;
});

const isDirty = () => session.evaluateWithState((p) => [p.state.projectDirty, document.getElementById("save-project").classList.contains("btn--dirty")]);

// Everything a project keeps, as the page holds it.
function setUp() {
  return session.evaluateInModules(["editors/mask.js"], (p) => {
    const value = (id) => document.getElementById(id).value;
    const checked = (id) => document.getElementById(id).checked;
    const bytes = p.getMaskData();
    return {
      controls: {
        resize: value("resize-method"), palettes: value("palette-count"), color0Mode: value("color0-mode"),
        dither: value("dither-mode"), seedField: value("dither-seed"), background: value("background-color"),
        transparency: checked("transparency"), keepRatio: checked("keep-ratio"), ditherMask: checked("dither-mask"),
        vram: value("vram-address"), width: value("output-width-tiles"), widthLabel: document.getElementById("output-width-value").textContent,
        height: value("output-height-tiles"), bat: value("bat-size"), offsetX: value("offset-x"), offsetY: value("offset-y"),
        batBig: checked("bat-big-endian"), palBig: checked("pal-big-endian"), tilesBig: checked("tiles-big-endian"),
      },
      seed: p.state.seed,
      inputImage: p.state.inputImage,
      curve: p.state.curvePoints,
      fixedColor0: p.state.fixedColor0,
      mask: bytes ? { width: p.state.mask.width, height: p.state.mask.height, dithered: bytes.filter((b) => b === 0).length, first: bytes.slice(0, 80) } : null,
      groups: { width: p.state.paletteGroups.gridWidth, height: p.state.paletteGroups.gridHeight, assignments: p.state.paletteGroups.assignments },
    };
  });
}

async function blurFields() {
  await page.evaluate(() => document.activeElement?.blur());
}

async function loadProjectFile(projectPath) {
  session.commandDialogAnswers.push(projectPath);
  await page.click("#load-project");
  await waitUntil(() => session.evaluateWithState((p) => !p.state.isLoadingProject), "the end of the load");
}

test("a saved project loads back every setting, the seed, curve, colour 0, mask and groups, and clears the mark", TEST_TIMEOUT, async () => {
  await openSourcePicture(session, picture);
  await page.selectOption("#resize-method", "catmullrom");
  await page.fill("#palette-count", "5");
  await page.selectOption("#dither-mode", "floyd");
  await page.fill("#dither-seed", "4242");
  await page.dispatchEvent("#dither-seed", "change");
  await page.uncheck("#transparency");
  await page.uncheck("#keep-ratio");
  await page.check("#dither-mask");
  await page.fill("#vram-address", "$3000");
  await page.selectOption("#bat-size", "64x32");
  await page.evaluate(() => {
    for (const [id, v] of [["output-width-tiles", "40"], ["output-height-tiles", "3"]]) {
      const slider = document.getElementById(id);
      slider.value = v;
      slider.dispatchEvent(new Event("input"));
    }
    for (const [id, v] of [["offset-x", "5"], ["offset-y", "6"]]) document.getElementById(id).value = v;
  });
  await page.check("#bat-big-endian");
  await page.uncheck("#tiles-big-endian");
  await session.evaluateInModules(SET_UP_OWNERS, (p) => {
    p.state.curvePoints[3].y = 40;
    p.selectColor0("#24DB49");
    // Dithering allowed on the left half of the mask only.
    const { ctx, width, height } = p.state.mask;
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, width / 2, height);
    p.saveMaskState();
    const groups = p.state.paletteGroups;
    groups.assignments[0][0] = 3;
    groups.assignments[2][39] = 15;
    p.savePaletteGroupsState();
  });
  const saved = await setUp();
  assert.deepEqual(await isDirty(), [true, true]);

  // Ctrl+S saves the project, once no field has the focus.
  const projectPath = path.join(workDir, "demo.tsn");
  session.commandDialogAnswers.push(projectPath);
  await blurFields();
  await page.keyboard.press("Control+s");
  await waitForConsoleLine(session, "Project saved to:");
  assert.deepEqual(await isDirty(), [false, false]);
  const saveCall = session.invocations.find((entry) => entry.cmd === "save_project");
  assert.equal(saveCall.args.defaultPath, null);

  const text = fs.readFileSync(projectPath, "utf8");
  const record = JSON.parse(text);
  assert.equal(text, JSON.stringify(record, null, 2), "two-blank indentation, no line end after the brace");
  assert.deepEqual(Object.keys(record), ["version", "sourceImagePath", "settings", "curvePoints", "fixedColor0", "ditherMask", "paletteGroups"]);
  assert.equal(record.version, 1);
  assert.equal(record.sourceImagePath, picture);
  assert.deepEqual(Object.keys(record.settings), [
    "resizeMethod", "paletteCount", "color0Mode", "ditherMode", "ditherSeed", "backgroundColor", "transparency", "keepRatio",
    "ditherMask", "vramAddress", "outputWidthTiles", "outputHeightTiles", "batSize", "offsetX", "offsetY", "batBigEndian",
    "palBigEndian", "tilesBigEndian",
  ]);
  assert.equal(record.settings.ditherSeed, "4242");
  assert.equal(record.settings.backgroundColor, "#24db49");
  assert.equal(record.fixedColor0, "#24DB49");
  assert.deepEqual([record.ditherMask.width, record.ditherMask.height], [40, 24]);
  assert.match(record.ditherMask.dataUrl, /^data:image\/png;base64,/);
  assert.deepEqual([record.paletteGroups.gridWidth, record.paletteGroups.gridHeight], [40, 3]);

  // A fresh page at its start values, then the project through Ctrl+Shift+O.
  await page.evaluate(() => Storage.prototype.setItem = () => {});
  await page.reload({ waitUntil: "load" });
  session.invocations.length = 0;
  assert.notDeepEqual(await setUp(), saved);
  session.commandDialogAnswers.push(projectPath);
  await page.keyboard.press("Control+Shift+O");
  await waitForConsoleLine(session, "Project loaded from:");

  assert.deepEqual(await setUp(), saved);
  assert.deepEqual(await isDirty(), [false, false]);
  assert.deepEqual(session.invocations.map((entry) => entry.cmd), ["load_project"], "loading never converts");
  const after = await session.evaluateWithState((p) => ({
    projectPath: p.state.projectPath,
    maskHistory: p.state.mask.history.length,
    groupHistory: p.state.paletteGroups.history.length,
    caption: document.getElementById("input-meta").textContent,
  }));
  assert.deepEqual(after, { projectPath, maskHistory: 1, groupHistory: 1, caption: picture });

  await page.click("#palette-groups-toggle");
  await saveScreenshot(page, "project-loaded.png");

  // The next save presets the loaded file's name.
  session.commandDialogAnswers.push(null);
  await page.click("#save-project");
  await waitUntil(() => session.invocations.some((entry) => entry.cmd === "save_project"), "the second save");
  assert.equal(session.invocations.find((entry) => entry.cmd === "save_project").args.defaultPath, projectPath);
});

test("a refused project shows its message box and changes nothing", TEST_TIMEOUT, async () => {
  const settings = { resizeMethod: "nearest", paletteCount: "3", ditherSeed: "99", batSize: "128x64" };
  const write = (name, content) => {
    const file = path.join(workDir, name);
    fs.writeFileSync(file, content);
    return file;
  };
  const cases = [
    ["version 2", write("v2.tsn", JSON.stringify({ version: 2, settings })), INCOMPATIBLE],
    ["version 0", write("v0.tsn", JSON.stringify({ version: 0, settings })), INCOMPATIBLE],
    ["no version", write("none.tsn", JSON.stringify({ settings })), INCOMPATIBLE],
    ["not JSON", write("text.tsn", "settings: nearest"), /^Erreur lors du chargement du projet: ./],
    ["a byte-order mark", write("bom.tsn", `\uFEFF${JSON.stringify({ version: 1, settings })}`), /^Erreur lors du chargement du projet: ./],
    ["JSON null", write("null.tsn", "null"), /^Erreur lors du chargement du projet: ./],
    ["a missing file", path.join(workDir, "gone.tsn"), /^Erreur lors du chargement du projet: Failed to read project file: ./],
  ];
  const before = await setUp();
  for (const [name, file, wanted] of cases) {
    session.messageBoxes.length = 0;
    await loadProjectFile(file);
    await waitUntil(() => session.messageBoxes.length > 0, `the message box for ${name}`);
    assert.equal(session.messageBoxes.length, 1, name);
    if (typeof wanted === "string") assert.equal(session.messageBoxes[0], wanted, name);
    else assert.match(session.messageBoxes[0], wanted, name);
    assert.deepEqual(await setUp(), before, name);
    assert.deepEqual(await isDirty(), [false, false], name);
  }
  assert.ok(session.consoleTexts().some((line) => line.startsWith("Failed to load project:")));

  // The loading flag is off again: the next settings change marks the project.
  await page.selectOption("#dither-mode", "ordered");
  assert.deepEqual(await isDirty(), [true, true]);
});

test("missing members keep the current values; a missing picture only warns; an asset URL names the picture", TEST_TIMEOUT, async () => {
  await page.selectOption("#color0-mode", "fixed");
  const curve = [0, 32, 64, 96, 128, 160, 192, 224, 255].map((x) => ({ x, y: 255 - x }));
  const partial = path.join(workDir, "partial.tsn");
  const maskData = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 40;
    canvas.height = 24;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, 40, 24);
    return canvas.toDataURL("image/png");
  });
  fs.writeFileSync(
    partial,
    JSON.stringify({
      version: 1,
      sourceImagePath: path.join(workDir, "no such picture.png"),
      curvePoints: curve,
      fixedColor0: "#B6DB00",
      ditherMask: { width: 40, height: 24, dataUrl: maskData },
    }),
  );
  const before = await setUp();
  await loadProjectFile(partial);
  assert.ok(session.consoleTexts().some((line) => line.startsWith("Could not load source image from project:")));
  assert.ok(session.consoleTexts().some((line) => line.startsWith("Project loaded from:")));
  assert.deepEqual(session.messageBoxes, []);
  const partly = await setUp();
  assert.deepEqual(partly.controls, before.controls);
  assert.deepEqual(partly.curve, curve);
  assert.equal(partly.fixedColor0, "#B6DB00");
  assert.equal(partly.inputImage, path.join(workDir, "no such picture.png"));
  assert.equal(partly.mask, null, "no mask without the picture");
  assert.deepEqual(await isDirty(), [false, false]);

  // The shell's file URL of the picture, and seeds taken as read.
  const cases = [["-5", -5], ["many", 0]];
  for (const [seedText, seed] of cases) {
    const file = path.join(workDir, `asset-${seed}.tsn`);
    fs.writeFileSync(
      file,
      JSON.stringify({
        version: 1,
        sourceImagePath: `asset://localhost/${encodeURIComponent(picture)}`,
        settings: { ditherSeed: seedText },
        ditherMask: { width: 40, height: 24, dataUrl: maskData },
      }),
    );
    await loadProjectFile(file);
    const loaded = await setUp();
    assert.equal(loaded.inputImage, picture);
    assert.equal(loaded.seed, seed);
    assert.equal(loaded.controls.seedField, String(seed));
    assert.deepEqual([loaded.mask.width, loaded.mask.height, loaded.mask.dithered], [40, 24, 40 * 24]);
  }
});
