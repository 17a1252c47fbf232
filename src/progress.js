// The progress overlay over the output view while a conversion runs; showing it is what
// marks a conversion as running.
import { $ } from "./lib/dom.js";
import { state } from "./state.js";

const DEFAULT_PROGRESS_TEXT = "Conversion en cours...";

export function showProgress(show, text = DEFAULT_PROGRESS_TEXT) {
  const overlay = $("progress-overlay");
  const fill = $("progress-fill");
  const label = $("progress-text");
  if (show) {
    overlay?.classList.add("is-visible");
    if (label) label.textContent = text;
    if (fill) {
      fill.classList.add("is-indeterminate");
      fill.style.width = "0%";
    }
  } else {
    overlay?.classList.remove("is-visible");
    if (label) label.textContent = text;
    fill?.classList.remove("is-indeterminate");
  }
  state.isConverting = show;
}

export function updateProgress(percent, text) {
  const fill = $("progress-fill");
  const label = $("progress-text");
  if (text && label) label.textContent = text;
  if (percent !== undefined && percent !== null && fill) {
    fill.classList.remove("is-indeterminate");
    fill.style.width = `${percent}%`;
  }
}
