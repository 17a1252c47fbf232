// Shared by every scenario. `work` (a folder for files) and `paramsText` are the probe's
// arguments; a scenario pushes what went wrong into `failures`.
const failures = [];
const params = JSON.parse(paramsText);
const shell = window.__OMBRILANE__;
const $ = (id) => document.getElementById(id);
const check = (condition, what) => {
  if (!condition) failures.push(String(what));
  return Boolean(condition);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const epochNow = () => performance.timeOrigin + performance.now();
// An operation outside the page (probe_ops.cpp); answers its JSON value.
const probe = async (op, fields = {}) =>
  JSON.parse(await window.webkit.messageHandlers.probe.postMessage(JSON.stringify({ op, ...fields })));
// Polls `test` (which may be async) until it gives a true value, which it answers; after
// `timeout` ms it records the failure and answers null.
const waitFor = async (test, what, timeout = 30000) => {
  const end = Date.now() + timeout;
  for (;;) {
    let value = false;
    try {
      value = await test();
    } catch (error) {
      value = false;
    }
    if (value) return value;
    if (Date.now() > end) {
      failures.push('timed out waiting for ' + what);
      return null;
    }
    await sleep(50);
  }
};
const rejection = async (promise) => {
  try {
    await promise;
    return '<resolved>';
  } catch (error) {
    return error;
  }
};
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
// The page drawn: two frames after the markup is complete.
await waitFor(() => document.readyState === 'complete', 'the page to load');
await nextFrame();
await nextFrame();
