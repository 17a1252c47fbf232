// The editors' undo histories (`history`, `historyIndex`, `maxHistory` in each record):
// a new step drops the undone ones, and the oldest goes once the limit is passed.
export function pushHistory(editor, snapshot) {
  editor.history.splice(editor.historyIndex + 1);
  editor.history.push(snapshot);
  if (editor.history.length > editor.maxHistory) editor.history.shift();
  editor.historyIndex = editor.history.length - 1;
}

// One step back (-1) or forward (+1): the snapshot to show, or undefined at either end.
export function stepHistory(editor, step) {
  const index = editor.historyIndex + step;
  if (index < 0 || index >= editor.history.length) return undefined;
  editor.historyIndex = index;
  return editor.history[index];
}

export function clearHistory(editor) {
  editor.history = [];
  editor.historyIndex = -1;
}
