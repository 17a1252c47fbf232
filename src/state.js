// The one `state` record that every page operation works on, the factories of its parts,
// and the project's changed mark. Each panel owns its part of the record; the others read it.
import { $ } from "./lib/dom.js";
import { startOpacityPulse, stopOpacityPulse } from "./lib/pulse.js";

export const MAX_SAFE_SEED = 9007199254740991;

function newDragRecord() {
  return { x: 0, y: 0, isDragging: false, lastX: 0, lastY: 0 };
}

// Also what a new conversion resets the tile editor to.
export function newTileEditorRecord() {
  return {
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    selectedColor: null,
    activePaletteIndex: null,
    lockedTiles: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
    lastPixel: null,
    contextMenuTileIndex: null,
  };
}

// Also what the curve's reset goes back to.
export function identityCurvePoints() {
  return [0, 32, 64, 96, 128, 160, 192, 224, 255].map((v) => ({ x: v, y: v }));
}

export const state = {
  inputImage: null,
  outputImageBase64: null,
  originalImageData: null,
  palettes: [],
  tilePaletteMap: [],
  emptyTiles: [],
  fixedColor0: "#000000",
  isConverting: false,
  hoveredTile: null,
  hoveredTileIndex: null,
  tileStats: { total: 0, unique: 0, duplicates: 0, tilesBytes: 0, batBytes: 0 },
  drag: { input: newDragRecord(), output: newDragRecord() },
  mask: {
    canvas: null,
    ctx: null,
    width: 0,
    height: 0,
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    brushSize: 20,
    shapeStart: null,
    previewCanvas: null,
    shapeFillMode: "black",
    polygonPoints: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
  },
  curvePoints: identityCurvePoints(),
  curveSelectedPoint: null,
  tileEditor: newTileEditorRecord(),
  paletteGroups: {
    canvas: null,
    ctx: null,
    isEditing: false,
    isDrawing: false,
    tool: "brush",
    brushSize: 1,
    selectedGroup: 0,
    gridWidth: 0,
    gridHeight: 0,
    virtualTileWidth: 0,
    virtualTileHeight: 0,
    assignments: [],
    history: [],
    historyIndex: -1,
    maxHistory: 50,
  },
  projectDirty: false,
  projectPath: null,
  isLoadingProject: false,
  seed: Date.now() % MAX_SAFE_SEED,
  // Set by every successful conversion: unique-tile number per tile, output size in pixels.
  tileToUnique: [],
  outputWidth: 0,
  outputHeight: 0,
};

// Every change that a project file would keep marks the project; a save or a load clears it.
export function markProjectDirty() {
  if (state.isLoadingProject || state.projectDirty) return;
  state.projectDirty = true;
  const button = $("save-project");
  button?.classList.add("btn--dirty");
  startOpacityPulse(button);
}

export function clearProjectDirty() {
  state.projectDirty = false;
  const button = $("save-project");
  button?.classList.remove("btn--dirty");
  stopOpacityPulse(button);
}
