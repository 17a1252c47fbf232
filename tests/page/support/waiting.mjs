// Polling waits for what a plain waitForFunction cannot see: the test side's own records
// (console lines, dialog requests) and the page's module.
import assert from "node:assert/strict";

// `condition` may be synchronous or give a promise; `what` may be a function, for a
// message that tells what was seen by then.
export async function waitUntil(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${typeof what === "function" ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// `condition(page, arg)` runs in the page over its `state` record (see PageSession.evaluateWithState).
export function waitForPage(session, condition, arg, timeoutMs = 10000) {
  return waitUntil(() => session.evaluateWithState(condition, arg), `the page condition ${condition}`, timeoutMs);
}

export async function waitForConsoleLine(session, text) {
  const seen = () => session.consoleTexts().some((line) => line.startsWith(text));
  await waitUntil(seen, () => `a console line "${text}" among ${JSON.stringify(session.consoleTexts())}`);
}
