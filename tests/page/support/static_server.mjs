// Serves the page's files to Chromium from a tiny local HTTP server, plus the local files
// the page asks for through the shell's file-URL conversion (under /__asset/).
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const PAGE_DIR = fileURLToPath(new URL("../../../src/", import.meta.url));
export const ASSET_PREFIX = "/__asset/";

const PAGE_FILES = {
  "/": ["index.html", "text/html; charset=utf-8"],
  "/index.html": ["index.html", "text/html; charset=utf-8"],
  "/styles.css": ["styles.css", "text/css; charset=utf-8"],
  "/main.js": ["main.js", "text/javascript; charset=utf-8"],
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

export async function startStaticServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith(ASSET_PREFIX)) {
      return serveAsset(res, url.pathname.slice(ASSET_PREFIX.length));
    }
    const entry = PAGE_FILES[url.pathname];
    if (!entry) return answer(res, 404, "text/plain", "not found");
    answer(res, 200, entry[1], fs.readFileSync(path.join(PAGE_DIR, entry[0])));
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
