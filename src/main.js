// Ombrilane II — the page's start-up. Each panel and editor is a module of its own; the
// lower ones reach the higher ones only through the handlers plugged in here.
import { $, on } from "./lib/dom.js";
import { bindAboutPanel } from "./about.js";
import { bindConversionPanel, setSeed, updateColor0Preview, whenColour0Chosen } from "./conversion.js";
import { bindMaskToolbar, toggleMaskEditing, whenMaskEditingStarts } from "./editors/mask.js";
import {
  setupPaletteGroupsEventListeners,
  togglePaletteGroupsEditing,
  whenGroupEditingStarts,
} from "./editors/palette-groups.js";
import { bindTileEditor } from "./editors/tile.js";
import { initCurveEditor, whenCurveChanges } from "./editors/tone-curve.js";
import { bindExports, resetEndianness } from "./exports.js";
import { applyCrtMode, refreshPaletteTooltip } from "./inspection.js";
import { bindProjectActions } from "./project.js";
import { loadSettings, saveSettings, setupSettingsAutoSave } from "./settings.js";
import { handleKeyDown } from "./shortcuts.js";
import { state } from "./state.js";
import {
  applyZoom,
  setupDrag,
  setupViewerResize,
  setupViewerSplitter,
  watchViewSizes,
  whenViewerChanges,
} from "./views.js";

// A zoom step, a handle's drag, a dropped curve point and a chosen colour 0 are settings.
whenViewerChanges(saveSettings);
whenCurveChanges(saveSettings);
whenColour0Chosen(saveSettings);
// The dither-mask and palette-group editors are never on together.
whenMaskEditingStarts(() => togglePaletteGroupsEditing(false));
whenGroupEditingStarts(() => toggleMaskEditing(false));

function bindActions() {
  on("zoom-input", "input", () => applyZoom("input"));
  on("zoom-output", "input", () => applyZoom("output"));
  setupDrag("input");
  setupDrag("output");

  setSeed(state.seed);
  bindConversionPanel();
  bindProjectActions();
  bindExports();

  bindMaskToolbar();
  bindTileEditor();
  bindAboutPanel();

  document.addEventListener("keydown", handleKeyDown);
  on("crt-mode", "change", (event) => applyCrtMode(event.target.value));
  on("vram-address", "input", refreshPaletteTooltip);
}

function startPage() {
  loadSettings();
  bindActions();
  updateColor0Preview();
  initCurveEditor();
  const crtMode = $("crt-mode")?.value;
  if (crtMode) applyCrtMode(crtMode);
  setupViewerResize();
  setupViewerSplitter();
  watchViewSizes();
  setupPaletteGroupsEventListeners();
  setupSettingsAutoSave();
  on("endian-reset", "click", resetEndianness);
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage, { once: true });
} else {
  startPage();
}
