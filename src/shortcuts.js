// The keyboard shortcuts: one handler for key presses on the whole document.
import { state } from "./state.js";
import { runMaskShortcut } from "./editors/mask.js";
import { runPaletteGroupsShortcut } from "./editors/palette-groups.js";
import { runTileEditorShortcut } from "./editors/tile.js";
import { saveProject, loadProject } from "./project.js";

function isTypingTarget(element) {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

const HEX_DIGIT = /^[0-9a-fA-F]$/;

// Undo, redo and the tool switch read the same in every editor.
function editorKey(event) {
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (mod && !event.shiftKey && key === "z") return { action: "undo" };
  if (mod && (key === "y" || key === "Y" || (event.shiftKey && (key === "z" || key === "Z")))) {
    return { action: "redo" };
  }
  if (key === "x" || key === "X") return { action: "toggle-tool" };
  return null;
}

// What a key press means, or null when the page leaves it alone.
function shortcutFor(event) {
  if (isTypingTarget(document.activeElement)) return null;
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (mod && (key === "s" || key === "S")) return { action: "save-project" };
  if (mod && event.shiftKey && (key === "o" || key === "O")) return { action: "load-project" };

  if (state.tileEditor.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "tile", ...found };
  }
  if (state.mask.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "mask", ...found };
  }
  if (state.paletteGroups.isEditing) {
    const found = editorKey(event);
    if (found) return { editor: "palette-groups", ...found };
    if (HEX_DIGIT.test(key)) return { editor: "palette-groups", action: "select-group", group: parseInt(key, 16) };
  }
  return null;
}

// The key is taken from the browser first; each shortcut's action belongs to its panel
// (projects, the three editors) and is run from here by that panel.
export function handleKeyDown(event) {
  const shortcut = shortcutFor(event);
  if (!shortcut) return;
  event.preventDefault();
  if (shortcut.editor === "tile") runTileEditorShortcut(shortcut.action);
  if (shortcut.action === "save-project") saveProject();
  if (shortcut.action === "load-project") loadProject();
  if (shortcut.editor === "mask") runMaskShortcut(shortcut.action);
  if (shortcut.editor === "palette-groups") runPaletteGroupsShortcut(shortcut);
}
