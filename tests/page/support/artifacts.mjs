// Screenshots the page tests leave for a look by eye: in OMBRILANE_ARTIFACTS_DIR, or the
// build's page-tests folder.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ARTIFACTS_DIR =
  process.env.OMBRILANE_ARTIFACTS_DIR ?? fileURLToPath(new URL("../../../build/page-tests/", import.meta.url));

// `target` is the page or a locator in it.
export async function saveScreenshot(target, fileName, options = {}) {
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  await target.screenshot({ ...options, path: path.join(ARTIFACTS_DIR, fileName) });
}
