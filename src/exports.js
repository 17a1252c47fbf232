// The three exports ("Save binaries", "Save .asm", "HTML report") from the last
// conversion, with the VRAM base and the byte-order switches.
import { $, on, showMessageBox } from "./lib/dom.js";
import { batSizeForExport, getVramAddress } from "./controls.js";
import { TILE_BYTES } from "./pce.js";
import { saveSettings } from "./settings.js";
import { errorText, invoke, shellSaveDialog, shellWriteTextFile } from "./shell.js";
import { state } from "./state.js";

function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// What every export starts from: the last conversion's preview and the VRAM base, or
// null (with the console warning) when nothing has been converted yet.
function exportSource() {
  if (!state.outputImageBase64 || !state.palettes || state.palettes.length === 0) {
    console.warn("Aucune image convertie à exporter");
    return null;
  }
  return { imageData: base64ToBytes(state.outputImageBase64), vramBaseAddress: getVramAddress() };
}

// Asks for the file, then writes it; gives whether it was written. The user has picked a
// file: a write that did not happen must not pass for a success, so the console line and
// the message box both say it.
async function saveThroughDialog(failure, dialogOptions, write) {
  const chosen = await shellSaveDialog(dialogOptions);
  if (!chosen) return false;
  try {
    await write(chosen);
  } catch (error) {
    console.error(`${failure}:`, error);
    showMessageBox(`${failure}: ${errorText(error)}`);
    return false;
  }
  return true;
}

async function exportPlainText() {
  const failure = "Erreur d'export";
  try {
    const source = exportSource();
    if (!source) return;
    const { batWidth, batHeight, offsetX, offsetY } = batSizeForExport();
    const result = await invoke("export_plain_text", {
      imageData: source.imageData,
      palettes: state.palettes,
      tilePaletteMap: state.tilePaletteMap,
      emptyTiles: state.emptyTiles,
      vramBaseAddress: source.vramBaseAddress,
      batWidth,
      batHeight,
      offsetX,
      offsetY,
    });
    const dialog = {
      defaultPath: "export.asm",
      filters: [
        { name: "Assembly", extensions: ["asm", "inc", "s"] },
        { name: "Text", extensions: ["txt"] },
      ],
    };
    if (!(await saveThroughDialog(failure, dialog, (path) => shellWriteTextFile(path, result.plain_text)))) return;
    console.log(`Exporté: ${result.unique_tile_count} tuiles uniques (${result.tile_count} total)`);
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

function logBinaryExportRequest(request) {
  const order = (big) => (big ? "big" : "little");
  const { palettes, tilePaletteMap, emptyTiles } = request;
  console.log(`DEBUG EXPORT: imageData size: ${request.imageData.length} bytes`);
  console.log(
    `DEBUG EXPORT: palettes: ${palettes.length}, tilePaletteMap: ${tilePaletteMap.length}, emptyTiles: ${emptyTiles.length}`,
  );
  console.log(
    `DEBUG EXPORT: Endianness - BAT: ${order(request.batBigEndian)}, PAL: ${order(request.palBigEndian)}, TILES: ${order(request.tilesBigEndian)}`,
  );
  if (palettes.length > 0) {
    console.log(`DEBUG EXPORT: Palette 0 has ${palettes[0].length} colors: ${palettes[0].slice(0, 5).join(", ")}...`);
  }
  const firstTiles = tilePaletteMap.slice(0, 20).map((palette, tile) => (emptyTiles[tile] ? "E" : palette));
  console.log(`DEBUG EXPORT: First 20 tiles (E=empty): ${firstTiles.join(", ")}`);
}

async function exportBinaries() {
  const failure = "Erreur d'export binaire";
  try {
    const source = exportSource();
    if (!source) return;
    const request = {
      imageData: source.imageData,
      palettes: state.palettes,
      tilePaletteMap: state.tilePaletteMap,
      emptyTiles: state.emptyTiles,
      vramBaseAddress: source.vramBaseAddress,
      batBigEndian: Boolean($("bat-big-endian")?.checked),
      palBigEndian: Boolean($("pal-big-endian")?.checked),
      tilesBigEndian: Boolean($("tiles-big-endian")?.checked),
      ...batSizeForExport(),
    };
    logBinaryExportRequest(request);
    const result = await invoke("export_binaries", request);
    const dialog = { defaultPath: "export", filters: [{ name: "Export name", extensions: ["bin"] }] };
    const write = (basePath) =>
      invoke("save_binaries_to_disk", { basePath, batData: result.bat, tilesData: result.tiles, palData: result.palettes });
    if (!(await saveThroughDialog(failure, dialog, write))) return;
    console.log("Binaires exportés dans le répertoire");
    console.log(`${result.unique_tile_count} tuiles uniques (${result.tile_count} total)`);
    console.log(
      `DEBUG: Image ${result.image_width}x${result.image_height}, ${result.palette_count} palettes, ${result.empty_tile_count} tuiles vides`,
    );
    console.log(`DEBUG: Tiles data size: ${result.tiles.length} bytes (expected: ${result.unique_tile_count * TILE_BYTES})`);
    if (result.debug_info) {
      console.log("DEBUG: Export diagnostics:");
      console.log(result.debug_info);
    }
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

function reportSettings() {
  const text = (id, fallback) => $(id)?.value || fallback;
  const yesNo = (id) => ($(id)?.checked ? "Oui" : "Non");
  return {
    resize: text("resize-method", "lanczos"),
    palettes: text("palette-count", "16"),
    dithering: text("dither-mode", "none"),
    transparency: yesNo("transparency"),
    keepRatio: yesNo("keep-ratio"),
    width: text("output-width-tiles", "32"),
    height: text("output-height-tiles", "32"),
  };
}

async function exportHtmlReport() {
  const failure = "Erreur d'export HTML";
  try {
    const source = exportSource();
    if (!source) return;
    const settings = reportSettings();
    const dialog = { defaultPath: "rapport", filters: [{ name: "HTML Report", extensions: ["html"] }] };
    const write = (basePath) =>
      invoke("save_html_report", {
        basePath,
        imageData: source.imageData,
        palettes: state.palettes,
        tilePaletteMap: state.tilePaletteMap,
        tileCount: state.tileStats.total,
        uniqueTileCount: state.tileStats.unique,
        vramBaseAddress: source.vramBaseAddress,
        settings,
      });
    if (!(await saveThroughDialog(failure, dialog, write))) return;
    console.log("Rapport HTML exporté avec succès");
  } catch (error) {
    console.error(`${failure}:`, error);
  }
}

export function resetEndianness() {
  const set = (id, checked) => {
    const box = $(id);
    if (box) box.checked = checked;
  };
  set("bat-big-endian", false);
  set("pal-big-endian", false);
  set("tiles-big-endian", true);
  saveSettings();
}

export function bindExports() {
  on("save-binaries", "click", exportBinaries);
  on("save-text", "click", exportPlainText);
  on("save-html-report", "click", exportHtmlReport);
}
