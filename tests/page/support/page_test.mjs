// The set-up every page-test file shares: one page session for all of the file's tests and
// a temporary folder for its pictures and written files, both gone after the last test.
import { before, after } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { PageSession } from "./page_session.mjs";

// `ready({ session, page, workDir })` runs once the page is open, before the first test:
// the file keeps what it needs and writes its fixtures there. `clearSettings` makes every
// later load start from the default settings, whatever an earlier test saved.
export function usePageSession({ name, viewport, clearSettings = false }, ready = () => {}) {
  let session = null;
  let workDir = null;
  before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), `ombrilane-${name}-`));
    session = await PageSession.open({ viewport });
    if (clearSettings) await session.clearSettingsAtEveryLoad();
    await ready({ session, page: session.page, workDir });
  });
  after(async () => {
    await session?.close();
    if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
  });
}
