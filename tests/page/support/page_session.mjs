// One page under test: headless Debian Chromium with a fresh profile, the page's files
// from a local server, and the page's shell object provided by a test bridge that
// forwards commands to the harness and answers the page's own dialogs from queues.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startStaticServer, ASSET_PREFIX } from "./static_server.mjs";
import { HarnessClient } from "./harness_client.mjs";

const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const STEP_TIMEOUT_MS = 10000;
const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];
const SETTINGS_KEY = "ombrilane-settings";

// Runs in the page before its own script: the same object the GTK shell injects.
function installShellObject({ assetPrefix, openerSchemes }) {
  const listeners = new Map();
  const host = (...request) => window.__ombrilaneHost(...request);
  const settle = (reply) => ("error" in reply ? Promise.reject(reply.error) : reply.ok);
  window.__OMBRILANE__ = {
    invoke: (cmd, args) => host("invoke", cmd, args ?? {}).then(settle),
    invokeText: (cmd, argsText) => host("invoke-text", cmd, argsText).then(settle),
    convertFileSrc: (filePath) => `${location.origin}${assetPrefix}${encodeURIComponent(filePath)}`,
    listen(eventName, handler) {
      if (!listeners.has(eventName)) listeners.set(eventName, new Set());
      listeners.get(eventName).add(handler);
      return Promise.resolve(() => listeners.get(eventName)?.delete(handler));
    },
    dialog: { save: (options) => host("dialog-save", options ?? {}).then(settle) },
    fs: { writeTextFile: (filePath, contents) => host("write-text-file", filePath, contents).then(settle) },
    opener: { openUrl: (url) => host("open-url", url).then(settle) },
    __emit(eventName, payload) {
      for (const handler of [...(listeners.get(eventName) ?? [])]) handler({ event: eventName, payload });
    },
  };
  // The shell's link rule: a click the page left alone, primary button without Meta or
  // Alt, on a link opening a new window (or with Ctrl or Shift), web, mail or telephone.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link || !(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let address;
    try {
      address = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!openerSchemes.includes(address.protocol)) return;
    event.preventDefault();
    window.__OMBRILANE__.opener.openUrl(address.href).catch((error) => console.error(error));
  });
}

// Runs in the page: the exports of the state module and of the modules named, as one
// object; two modules exporting the same name would hide one of them, so that fails.
async function loadPageModules(paths) {
  const merged = {};
  for (const path of ["state.js", ...paths]) {
    const module = await import(`/${path}`);
    for (const [name, value] of Object.entries(module)) {
      if (name in merged && merged[name] !== value) throw new Error(`${name} is exported by more than one module`);
      merged[name] = value;
    }
  }
  return merged;
}

export class PageSession {
  page = null;
  consoleMessages = [];
  pageErrors = [];
  // What the page asked of the shell, for the tests to check.
  invocations = [];
  saveDialogRequests = [];
  openedUrls = [];
  // The page's message boxes, each accepted as it shows.
  messageBoxes = [];
  // Answers the tests queue up: the page's save dialog, and the native dialogs of the
  // next command (handed to the harness with that command).
  saveDialogAnswers = [];
  commandDialogAnswers = [];

  #context = null;
  #server = null;
  #profile = null;
  #harness = new HarnessClient();
  #savePaths = new Set();

  static async open(options = {}) {
    const session = new PageSession();
    try {
      await session.#open(options);
    } catch (error) {
      await session.close();
      throw error;
    }
    return session;
  }

  async #open({ viewport = { width: 1400, height: 920 } }) {
    this.#server = await startStaticServer();
    this.#profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrilane-page-profile-"));
    this.#context = await chromium.launchPersistentContext(this.#profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport,
      timeout: 30000,
    });
    this.#context.setDefaultTimeout(STEP_TIMEOUT_MS);
    this.page = this.#context.pages()[0] ?? (await this.#context.newPage());
    this.page.on("console", (message) => this.consoleMessages.push({ type: message.type(), text: message.text() }));
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    this.page.on("dialog", async (dialog) => {
      this.messageBoxes.push(dialog.message());
      await dialog.accept();
    });
    await this.page.exposeFunction("__ombrilaneHost", (kind, ...request) => this.#serve(kind, request));
    await this.page.addInitScript(installShellObject, { assetPrefix: ASSET_PREFIX, openerSchemes: OPENER_SCHEMES });
    await this.page.goto(`${this.#server.origin}/index.html`, { waitUntil: "load" });
    await this.page.waitForFunction(() => document.readyState === "complete");
  }

  // Each request answers {ok} or {error}; the page's shell object turns that into a
  // resolved value or a rejection with the bare error text.
  async #serve(kind, request) {
    try {
      switch (kind) {
        case "invoke":
          return await this.#invoke(...request);
        case "invoke-text":
          return await this.#invokeText(...request);
        case "dialog-save":
          return this.#saveDialog(...request);
        case "write-text-file":
          return this.#writeTextFile(...request);
        case "open-url":
          return this.#openUrl(...request);
        default:
          return { error: `unknown shell request ${kind}` };
      }
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  }

  async #invoke(cmd, args) {
    this.invocations.push({ cmd, args });
    return this.#run((dialogAnswers, onEvent) => this.#harness.call(cmd, args, dialogAnswers, onEvent));
  }

  async #invokeText(cmd, argsText) {
    let args;
    try {
      args = JSON.parse(argsText);
    } catch {
      args = undefined;
    }
    this.invocations.push({ cmd, args, argsText });
    return this.#run((dialogAnswers, onEvent) => this.#harness.callText(cmd, argsText, dialogAnswers, onEvent));
  }

  // One command through the harness, with the dialog answers queued for it; its events
  // reach the page in order, before its answer.
  async #run(send) {
    const dialogAnswers = this.commandDialogAnswers.splice(0);
    let delivered = Promise.resolve();
    const reply = await send(dialogAnswers, (name, payload) => {
      delivered = delivered.then(() =>
        this.page.evaluate(([n, p]) => window.__OMBRILANE__.__emit(n, p), [name, payload]),
      );
    });
    await delivered;
    return reply;
  }

  #saveDialog(options) {
    this.saveDialogRequests.push(options);
    if (this.saveDialogAnswers.length === 0) return { error: "test bridge: no save-dialog answer queued" };
    const chosen = this.saveDialogAnswers.shift();
    if (chosen !== null) this.#savePaths.add(chosen);
    return { ok: chosen };
  }

  // Like the real shell: only a path that the save dialog returned during this run.
  #writeTextFile(filePath, contents) {
    if (!this.#savePaths.has(filePath)) {
      return { error: `Writing is allowed only to a path chosen in the save dialog: ${filePath}` };
    }
    fs.writeFileSync(filePath, contents);
    return { ok: null };
  }

  #openUrl(url) {
    let scheme;
    try {
      scheme = new URL(url).protocol;
    } catch {
      return { error: `Not a URL: ${url}` };
    }
    if (!OPENER_SCHEMES.includes(scheme)) return { error: `Opening ${scheme} addresses is not allowed` };
    this.openedUrls.push(url);
    return { ok: null };
  }

  consoleTexts() {
    return this.consoleMessages.map((message) => message.text);
  }

  // Every later load starts from the default settings, whatever an earlier test saved.
  async clearSettingsAtEveryLoad() {
    await this.page.addInitScript((key) => localStorage.removeItem(key), SETTINGS_KEY);
  }

  // The page saves its settings when it unloads: the emptied store must stay empty.
  async reloadWithoutSettings() {
    await this.page.evaluate(() => {
      localStorage.clear();
      Storage.prototype.setItem = () => {};
    });
    await this.page.reload({ waitUntil: "load" });
  }

  // Reloads the page and keeps the `state` record and the exports of the page modules
  // named (see evaluateInModules) as `window.pageModule`, so that a plain waitForFunction
  // can read them.
  async reloadWithModules(modules = []) {
    await this.page.reload({ waitUntil: "load" });
    await this.page.evaluate(async ([load, paths]) => {
      window.pageModule = await new Function("paths", `return (${load})(paths);`)(paths);
    }, [loadPageModules.toString(), modules]);
  }

  // Runs `fn(page, arg)` in the page, where `page` holds the `state` record and the exports
  // of the page modules named in `modules`, paths under src/ such as "editors/mask.js":
  // the very module instances the page itself runs.
  async evaluateInModules(modules, fn, arg) {
    return this.page.evaluate(
      async ([load, paths, source, value]) => {
        const page = await new Function("paths", `return (${load})(paths);`)(paths);
        return new Function("page", "arg", `return (${source})(page, arg);`)(page, value);
      },
      [loadPageModules.toString(), modules, fn.toString(), arg],
    );
  }

  // The same with the `state` record alone.
  async evaluateWithState(fn, arg) {
    return this.evaluateInModules([], fn, arg);
  }

  async close() {
    this.#harness.close();
    await this.#context?.close().catch(() => {});
    await this.#server?.close();
    if (this.#profile) fs.rmSync(this.#profile, { recursive: true, force: true });
  }
}
