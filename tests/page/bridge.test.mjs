// The test bridge that stands in for the GTK shell: the page's shell object reaches the
// real dispatcher and commands in ombrilane-harness, gets their events, and keeps the
// shell's rules for the save dialog, the text-file write and local pictures.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePageSession } from "./support/page_test.mjs";
import { writePng } from "./support/png_fixture.mjs";

const TEST_TIMEOUT = { timeout: 60000 };
let session;
let page;
let workDir;

usePageSession({ name: "bridge" }, (opened) => {
  ({ session, page, workDir } = opened);
});

function conversionRequest(inputPath) {
  return {
    inputPath,
    resizeMethod: "nearest",
    paletteCount: 4,
    ditherMode: "none",
    backgroundColor: "#000000",
    keepRatio: false,
    curveLut: [],
    targetWidth: 16,
    targetHeight: 16,
    useDitherMask: false,
    ditherMask: [],
    maskWidth: 0,
    maskHeight: 0,
    paletteGroupConstraints: [],
    seed: 7,
  };
}

test("a conversion through the page's invoke answers its result and delivers its progress events", TEST_TIMEOUT, async () => {
  const picture = path.join(workDir, "quarters.png");
  // Four 8×8 tiles: red, green, blue and a black one that is all colour 0.
  writePng(picture, 16, 16, (x, y) => [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [0, 0, 0, 255]][(y >= 8) * 2 + (x >= 8)]);

  const outcome = await page.evaluate(async (request) => {
    const { invoke, listen } = await import("/shell.js");
    const events = [];
    const unlisten = await listen("conversion-progress", (event) => events.push(event));
    const result = await invoke("run_conversion", request);
    unlisten();
    return { events, result };
  }, conversionRequest(picture));

  assert.deepEqual(outcome.events.map((e) => [e.event, e.payload.percent]), [5, 15, 25, 35, 50, 70, 90, 100].map((p) => ["conversion-progress", p]));
  assert.ok(outcome.events.every((e) => typeof e.payload.stage === "string" && e.payload.stage.length > 0));
  const { result } = outcome;
  assert.equal(result.tile_count, 4);
  assert.deepEqual(result.empty_tiles, [false, false, false, true]);
  assert.equal(result.palettes.length, 16);
  assert.ok(result.preview_base64.startsWith("iVBORw0KGgo"), "preview is a PNG in Base64");
});

test("a failed command rejects with the bare error text and the bridge goes on", TEST_TIMEOUT, async () => {
  const rejections = await page.evaluate(async (missing) => {
    const { invoke } = await import("/shell.js");
    const outcomes = [];
    for (const [cmd, args] of [["no_such_command", {}], ["run_conversion", missing]]) {
      try {
        outcomes.push({ ok: await invoke(cmd, args) });
      } catch (error) {
        outcomes.push({ type: typeof error, text: error });
      }
    }
    return outcomes;
  }, conversionRequest(path.join(workDir, "missing.png")));
  assert.deepEqual(rejections[0], { type: "string", text: "Command no_such_command not found" });
  assert.equal(rejections[1].type, "string");
  assert.ok(rejections[1].text.length > 0);

  // Answers for the native dialog of a command are handed to the harness with it.
  session.commandDialogAnswers.push(null);
  assert.equal(await page.evaluate(() => window.__OMBRILANE__.invoke("open_image", {})), null);
});

test("invokeText hands the arguments to the command as written, with the same answers and events", TEST_TIMEOUT, async () => {
  const picture = path.join(workDir, "halves.png");
  writePng(picture, 16, 16, (x) => (x < 8 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
  const request = conversionRequest(picture);
  const text = JSON.stringify(request, null, 2);
  const outcome = await page.evaluate(async ([r, written, respelt]) => {
    const shell = window.__OMBRILANE__;
    const events = [];
    const unlisten = await shell.listen("conversion-progress", (event) => events.push(event.payload.percent));
    const asObject = await shell.invoke("run_conversion", r);
    const asText = await shell.invokeText("run_conversion", written);
    unlisten();
    const failure = (promise) => promise.then((value) => ({ value }), (error) => ({ type: typeof error, error }));
    return {
      asObject,
      asText,
      events,
      respelt: await failure(shell.invokeText("run_conversion", respelt)),
      unknown: await failure(shell.invokeText("no_such_command", "{}")),
    };
  }, [request, text, text.replace('"paletteCount": 4', '"paletteCount": 4.0')]);
  assert.deepEqual(outcome.asText, outcome.asObject);
  assert.equal(outcome.asText.tile_count, 4);
  assert.deepEqual(outcome.events, [5, 15, 25, 35, 50, 70, 90, 100, 5, 15, 25, 35, 50, 70, 90, 100]);
  // "4.0" reaches the command as written, where the object's 4.0 would have been 4.
  assert.equal(outcome.respelt.type, "string");
  assert.match(outcome.respelt.error, /^invalid args `paletteCount` for command `run_conversion`: .*`4\.0`/);
  assert.deepEqual(outcome.unknown, { type: "string", error: "Command no_such_command not found" });
  assert.deepEqual(session.invocations.at(-1), { cmd: "no_such_command", args: {}, argsText: "{}" });
});

test("invokeText refuses a text that is not one JSON value, and the bridge goes on", TEST_TIMEOUT, async () => {
  const texts = ['{"inputPath": "x"}, "cmd": "open_image"', "{", "", "1 2"];
  const outcome = await page.evaluate(async (all) => {
    const shell = window.__OMBRILANE__;
    const failures = [];
    for (const text of [...all, undefined]) {
      failures.push(await shell.invokeText("run_conversion", text).then((value) => ({ value }), (error) => error));
    }
    return { failures, after: await shell.invokeText("no_such_command", "{}").catch((error) => error) };
  }, texts);
  for (const failure of outcome.failures) {
    assert.equal(failure, "test bridge: the arguments of run_conversion are not one JSON value");
  }
  assert.equal(outcome.after, "Command no_such_command not found");
});

test("the text-file write is refused unless the save dialog returned that path", TEST_TIMEOUT, async () => {
  const chosen = path.join(workDir, "export.asm");
  const other = path.join(workDir, "other.asm");
  session.saveDialogAnswers.push(chosen, null);
  const outcome = await page.evaluate(async ([otherPath]) => {
    const shell = window.__OMBRILANE__;
    const attempt = (p) => shell.fs.writeTextFile(p, "; text\n").then(() => "written", (error) => error);
    const refusedBefore = await attempt(otherPath);
    const picked = await shell.dialog.save({ defaultPath: "export.asm", filters: [{ name: "Assembly", extensions: ["asm"] }] });
    const written = await attempt(picked);
    const cancelled = await shell.dialog.save({ defaultPath: "export.asm" });
    const refusedAfter = await attempt(otherPath);
    return { refusedBefore, picked, written, cancelled, refusedAfter };
  }, [other]);
  assert.equal(outcome.picked, chosen);
  assert.equal(outcome.written, "written");
  assert.equal(fs.readFileSync(chosen, "utf8"), "; text\n");
  assert.equal(outcome.cancelled, null);
  assert.match(outcome.refusedBefore, /save dialog/);
  assert.match(outcome.refusedAfter, /save dialog/);
  assert.equal(fs.existsSync(other), false);
  assert.deepEqual(session.saveDialogRequests[0].filters, [{ name: "Assembly", extensions: ["asm"] }]);
});

test("a local picture shows through the file-URL conversion; a missing one fails to load", TEST_TIMEOUT, async () => {
  const picture = path.join(workDir, "a picture #1 %.png");
  writePng(picture, 3, 2, () => [10, 20, 30, 255]);
  const sizes = await page.evaluate(async (paths) => {
    const { convertFileSrc } = await import("/shell.js");
    const load = (p) =>
      new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
        image.onerror = () => resolve("error");
        image.src = convertFileSrc(p);
      });
    return [await load(paths[0]), await load(paths[1])];
  }, [picture, path.join(workDir, "gone.png")]);
  assert.deepEqual(sizes, [[3, 2], "error"]);
});
