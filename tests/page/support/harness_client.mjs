// Talks to build/bin/ombrilane-harness: one JSON request per line on its standard input;
// it answers with event lines while the command runs, then one {"ok"} or {"error"} line.
import { spawn } from "node:child_process";
import fs from "node:fs";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

export const HARNESS_PATH =
  process.env.OMBRILANE_HARNESS ??
  fileURLToPath(new URL("../../../build/bin/ombrilane-harness", import.meta.url));

const ANSWER_TIMEOUT_MS = 30000;

export class HarnessClient {
  #child = null;
  #lines = null;
  #pending = null; // { resolve, reject, onEvent, timer }
  #queue = Promise.resolve();
  #stderr = "";

  #start() {
    if (this.#child) return;
    if (!fs.existsSync(HARNESS_PATH)) {
      throw new Error(`command harness not found at ${HARNESS_PATH} (build the ombrilane-harness target)`);
    }
    this.#child = spawn(HARNESS_PATH, [], { stdio: ["pipe", "pipe", "pipe"] });
    this.#child.stderr.on("data", (chunk) => {
      this.#stderr = (this.#stderr + chunk).slice(-4000);
    });
    this.#child.on("exit", (code, signal) => {
      this.#child = null;
      this.#fail(new Error(`harness exited (code ${code}, signal ${signal}): ${this.#stderr}`));
    });
    this.#lines = readline.createInterface({ input: this.#child.stdout });
    this.#lines.on("line", (line) => this.#onLine(line));
  }

  #fail(error) {
    const pending = this.#pending;
    if (!pending) return;
    this.#pending = null;
    clearTimeout(pending.timer);
    pending.reject(error);
  }

  #onLine(line) {
    const pending = this.#pending;
    if (!pending || line.trim() === "") return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return this.#fail(new Error(`harness printed a line that is not JSON: ${line}`));
    }
    if ("event" in message) {
      pending.onEvent(message.event, message.payload);
    } else if ("ok" in message || "error" in message) {
      this.#pending = null;
      clearTimeout(pending.timer);
      pending.resolve(message);
    }
  }

  // Runs one command; resolves with {ok: value} or {error: text}. Commands run one at a
  // time, in call order. `onEvent(name, payload)` sees every event line of this command.
  call(cmd, args, dialogAnswers, onEvent) {
    return this.#request(cmd, JSON.stringify({ cmd, args, dialog: dialogAnswers }), onEvent);
  }

  // The same with the arguments already written as JSON text, which reaches the dispatcher
  // as it is written (numbers keep their spelling). The text must be one JSON value: it is
  // set into the request line, where anything else could change the request itself.
  callText(cmd, argsText, dialogAnswers, onEvent) {
    const refused = { error: `test bridge: the arguments of ${cmd} are not one JSON value` };
    if (typeof argsText !== "string") return Promise.resolve(refused);
    try {
      JSON.parse(argsText);
    } catch {
      return Promise.resolve(refused);
    }
    // Outside strings, line breaks are mere blanks; inside them JSON has none.
    const args = argsText.replace(/[\r\n]/g, " ");
    const head = JSON.stringify({ cmd, dialog: dialogAnswers }).slice(0, -1);
    return this.#request(cmd, `${head},"args":${args}}`, onEvent);
  }

  #request(cmd, line, onEvent) {
    const run = () =>
      new Promise((resolve, reject) => {
        this.#start();
        const timer = setTimeout(
          () => this.#fail(new Error(`harness gave no answer to ${cmd} within ${ANSWER_TIMEOUT_MS} ms`)),
          ANSWER_TIMEOUT_MS,
        );
        this.#pending = { resolve, reject, onEvent, timer };
        this.#child.stdin.write(`${line}\n`);
      });
    const result = this.#queue.then(run, run);
    this.#queue = result.catch(() => {});
    return result;
  }

  close() {
    if (!this.#child) return;
    const child = this.#child;
    this.#child = null;
    child.stdin.end();
    const killer = setTimeout(() => child.kill("SIGKILL"), 2000);
    child.once("exit", () => clearTimeout(killer));
  }
}
