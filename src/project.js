// The project file: the whole working set-up (picture path, settings with the seed, curve,
// colour 0, mask and palette groups) written through "Save project" and applied again by
// "Load project". The conversion result and the tile edits are not kept.
import { $, on, showMessageBox } from "./lib/dom.js";
import { leadingInteger } from "./lib/numbers.js";
import { setSeed, takeSourcePicture, updateColor0Preview } from "./conversion.js";
import { drawBackMask } from "./editors/mask.js";
import { restoreGroupGrid } from "./editors/palette-groups.js";
import { curveContext, drawCurve } from "./editors/tone-curve.js";
import {
  BYTE_ORDER_CHECKS,
  CONVERSION_TEXTS,
  OPTION_CHECKS,
  byteOrderControls,
  conversionControls,
  isFilledText,
  optionControls,
  outputSizeControls,
  readCurvePoints,
  restoreChecks,
  restoreOutputSize,
  restoreTexts,
} from "./settings.js";
import { errorText, invoke } from "./shell.js";
import { clearProjectDirty, state } from "./state.js";

const PROJECT_VERSION = 1;
const ASSET_URL_SCHEME = "asset://";

function projectSettings() {
  return {
    ...conversionControls(),
    ditherSeed: String(state.seed),
    ...optionControls(),
    ...outputSizeControls(),
    ...byteOrderControls(),
  };
}

function projectDitherMask() {
  const mask = state.mask;
  if (!mask.canvas || !(mask.width > 0) || !(mask.height > 0)) return null;
  return { width: mask.width, height: mask.height, dataUrl: mask.canvas.toDataURL("image/png") };
}

function projectPaletteGroups() {
  const groups = state.paletteGroups;
  if (groups.assignments.length < 1) return null;
  return { gridWidth: groups.gridWidth, gridHeight: groups.gridHeight, assignments: groups.assignments };
}

function buildProjectRecord() {
  return {
    version: PROJECT_VERSION,
    sourceImagePath: typeof state.inputImage === "string" ? state.inputImage : null,
    settings: projectSettings(),
    curvePoints: state.curvePoints.map((point) => ({ x: point.x, y: point.y })),
    fixedColor0: String(state.fixedColor0).toUpperCase(),
    ditherMask: projectDitherMask(),
    paletteGroups: projectPaletteGroups(),
  };
}

export async function saveProject() {
  try {
    const content = JSON.stringify(buildProjectRecord(), null, 2);
    const savedPath = await invoke("save_project", { content, defaultPath: state.projectPath });
    if (savedPath === null || savedPath === undefined) return;
    console.log("Project saved to:", savedPath);
    state.projectPath = savedPath;
    clearProjectDirty();
  } catch (error) {
    console.error("Failed to save project:", error);
    showMessageBox(`Erreur lors de la sauvegarde du projet: ${errorText(error)}`);
  }
}

// Older projects may hold the shell's file URL ("asset://localhost/" and the encoded
// path) instead of the path; the shell reads its own URLs by the same rule.
function projectSourcePath(stored) {
  if (!stored.startsWith(ASSET_URL_SCHEME)) return stored;
  const encoded = new URL(stored).pathname.slice(1);
  const path = decodeURIComponent(encoded);
  return path.startsWith("/") ? path : `/${path}`;
}

// Shows a project's picture; settles once the picture has loaded and the mask and group
// grid are built for it, or with the picture's load failure.
function loadImageFromPath(path) {
  takeSourcePicture(path);
  const picture = $("source-image");
  if (!picture) return Promise.resolve();
  // The view's own load handler was attached first: it has built the mask and the grid
  // by the time this one runs.
  return new Promise((resolve, reject) => {
    picture.addEventListener("load", () => resolve(), { once: true });
    picture.addEventListener("error", () => reject(new Error(`the picture ${path} could not be loaded`)), { once: true });
  });
}

function loadPicture(url) {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error("the picture could not be decoded"));
    picture.src = url;
  });
}

function isPositiveInteger(value) {
  return Number.isInteger(value) && value > 0;
}

function applyProjectSettings(settings) {
  restoreTexts(settings, CONVERSION_TEXTS);
  if (isFilledText(settings.ditherSeed)) setSeed(leadingInteger(settings.ditherSeed) ?? 0);
  restoreTexts(settings, [["backgroundColor", "background-color"], ["vramAddress", "vram-address"]]);
  restoreChecks(settings, OPTION_CHECKS);
  restoreOutputSize(settings);
  restoreChecks(settings, BYTE_ORDER_CHECKS);
}

// Only a data URL: a project must not make the page fetch a picture from elsewhere, and
// a foreign picture would taint the mask canvas so that it could no longer be read.
async function restoreProjectMask(stored) {
  if (typeof stored.dataUrl !== "string" || !stored.dataUrl.startsWith("data:")) return;
  if (!isPositiveInteger(stored.width) || !isPositiveInteger(stored.height)) return;
  let picture;
  try {
    picture = await loadPicture(stored.dataUrl);
  } catch {
    return;
  }
  drawBackMask(picture, stored.width, stored.height);
}

function restoreProjectGroups(stored) {
  if (!isPositiveInteger(stored.gridWidth) || !isPositiveInteger(stored.gridHeight)) return;
  restoreGroupGrid(stored.gridWidth, stored.gridHeight, stored.assignments);
}

async function applyProject(project) {
  if (project.settings !== null && typeof project.settings === "object") applyProjectSettings(project.settings);

  const curve = readCurvePoints(project.curvePoints);
  if (curve) {
    state.curvePoints = curve;
    drawCurve(curveContext());
  }
  if (isFilledText(project.fixedColor0)) {
    state.fixedColor0 = String(project.fixedColor0);
    updateColor0Preview();
  }

  let pictureLoaded = false;
  if (isFilledText(project.sourceImagePath)) {
    try {
      await loadImageFromPath(projectSourcePath(String(project.sourceImagePath)));
      pictureLoaded = true;
    } catch (error) {
      console.warn("Could not load source image from project:", errorText(error));
    }
  }
  const mask = project.ditherMask;
  if (pictureLoaded && mask !== null && typeof mask === "object" && mask.dataUrl) await restoreProjectMask(mask);
  const groups = project.paletteGroups;
  if (pictureLoaded && groups !== null && typeof groups === "object" && Array.isArray(groups.assignments)) {
    restoreProjectGroups(groups);
  }
}

function isCompatibleVersion(version) {
  return Boolean(version) && !(version > PROJECT_VERSION);
}

export async function loadProject() {
  state.isLoadingProject = true;
  try {
    const answer = await invoke("load_project", {});
    if (answer === null || answer === undefined) return;
    const [path, text] = answer;
    state.projectPath = path;
    const project = JSON.parse(text);
    if (project === null) throw new Error("the file holds no project (null)");
    if (!isCompatibleVersion(project.version)) {
      showMessageBox("Ce fichier projet est incompatible avec cette version d'Ombrilane II.");
      return;
    }
    await applyProject(project);
    console.log("Project loaded from:", path);
    clearProjectDirty();
  } catch (error) {
    console.error("Failed to load project:", error);
    showMessageBox(`Erreur lors du chargement du projet: ${errorText(error)}`);
  } finally {
    state.isLoadingProject = false;
  }
}

export function bindProjectActions() {
  on("load-project", "click", loadProject);
  on("save-project", "click", saveProject);
}
