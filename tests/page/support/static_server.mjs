// Serves the page folder to Chromium from a tiny local HTTP server, plus the local files
// the page asks for through the shell's file-URL conversion (under /__asset/).
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const PAGE_DIR = fileURLToPath(new URL("../../../src/", import.meta.url));
export const ASSET_PREFIX = "/__asset/";

// Every file of the page folder is served by its path, "/" being index.html; the page's
// modules are refused by the browser under any type but a script type.
const PAGE_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

const ASSET_TYPES = {
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".bmp": "image/bmp",
  ".webp": "image/webp",
};

function answer(res, status, type, body) {
  res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
  res.end(body);
}

function serveAsset(res, encodedPath) {
  let filePath;
  try {
    filePath = decodeURIComponent(encodedPath);
  } catch {
    return answer(res, 400, "text/plain", "bad path");
  }
  let stat;
  try {
    stat = fs.statSync(filePath);
  } catch {
    return answer(res, 404, "text/plain", `no such file: ${filePath}`);
  }
  if (!stat.isFile()) return answer(res, 404, "text/plain", `not a file: ${filePath}`);
  const type = ASSET_TYPES[path.extname(filePath).toLowerCase()] ?? "application/octet-stream";
  answer(res, 200, type, fs.readFileSync(filePath));
}

// The file of the page folder that a request path names, or null: nothing outside the
// folder is reached, however the path is dressed.
function pageFileOf(pathname) {
  let relative;
  try {
    relative = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (relative.includes("\0")) return null;
  if (relative === "/") relative = "/index.html";
  const file = path.resolve(PAGE_DIR, `.${relative}`);
  if (!file.startsWith(PAGE_DIR) || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) return null;
  return file;
}

export async function startStaticServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith(ASSET_PREFIX)) {
      return serveAsset(res, url.pathname.slice(ASSET_PREFIX.length));
    }
    const file = pageFileOf(url.pathname);
    if (!file) return answer(res, 404, "text/plain", `not found: ${url.pathname}`);
    const type = PAGE_TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream";
    answer(res, 200, type, fs.readFileSync(file));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
