// The page's modules as files: every module the start-up script reaches through static
// imports exists in the page folder, every script there is reached, and the imports run one
// way only (a lower module reaches a higher one through a handler plugged in at start-up).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PAGE_DIR } from "./support/static_server.mjs";

const IMPORT = /^\s*import\s+(?:[^;]*?\s+from\s+)?"([^"]+)";/gms;

function scriptsIn(folder) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory()) return scriptsIn(file);
    return entry.name.endsWith(".js") ? [file] : [];
  });
}

function importsOf(file) {
  const text = fs.readFileSync(file, "utf8");
  return [...text.matchAll(IMPORT)].map((match) => {
    assert.ok(match[1].startsWith("./") || match[1].startsWith("../"), `${file} imports ${match[1]}, not a page file`);
    return path.resolve(path.dirname(file), match[1]);
  });
}

test("the modules reached from main.js are the page folder's scripts, without an import cycle", () => {
  const start = path.join(PAGE_DIR, "main.js");
  const reached = new Set();
  const cycles = [];
  const open = [];
  const visit = (file) => {
    if (open.includes(file)) {
      cycles.push([...open.slice(open.indexOf(file)), file].map((f) => path.relative(PAGE_DIR, f)).join(" -> "));
      return;
    }
    if (reached.has(file)) return;
    if (!fs.existsSync(file)) {
      assert.fail(`${path.relative(PAGE_DIR, open.at(-1) ?? PAGE_DIR)} imports a missing ${path.relative(PAGE_DIR, file)}`);
    }
    reached.add(file);
    open.push(file);
    for (const target of importsOf(file)) visit(target);
    open.pop();
  };
  visit(start);
  assert.deepEqual(cycles, []);
  assert.deepEqual([...reached].sort(), scriptsIn(PAGE_DIR).sort());
  assert.ok(reached.size > 1, "the page is split into modules");
});

test("the markup starts the page with main.js as a module", () => {
  const markup = fs.readFileSync(path.join(PAGE_DIR, "index.html"), "utf8");
  assert.match(markup, /<script type="module" src="\/main\.js"><\/script>/);
});
