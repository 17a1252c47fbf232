// The bridge handles: the shell's global object is the page's only way to the back end.
// They are taken once, when the page loads; without the shell every call fails with one text.

const SHELL_MISSING = "Ombrilane shell unavailable: the page must run inside the program";
const shell = window.__OMBRILANE__ ?? null;
if (!shell) console.error(SHELL_MISSING);

export const invoke = shell ? shell.invoke.bind(shell) : () => Promise.reject(SHELL_MISSING);
export const convertFileSrc = shell ? shell.convertFileSrc.bind(shell) : () => "";
// The same as `invoke` with the arguments already written as JSON text: big requests are
// written straight into text by the page.
export function invokeText(cmd, argsText) {
  if (!shell?.invokeText) return Promise.reject(SHELL_MISSING);
  return shell.invokeText(cmd, argsText);
}
export const listen = shell ? shell.listen.bind(shell) : () => Promise.reject(SHELL_MISSING);

// The save dialog and the text-file write come from the shell object where they are used.
export function shellSaveDialog(options) {
  if (!shell?.dialog?.save) return Promise.reject(SHELL_MISSING);
  return shell.dialog.save(options);
}

export function shellWriteTextFile(path, contents) {
  if (!shell?.fs?.writeTextFile) return Promise.reject(SHELL_MISSING);
  return shell.fs.writeTextFile(path, contents);
}

// The bridge rejects with the bare error text; the page's own failures are Errors.
export function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}
