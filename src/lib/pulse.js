// A slow opacity pulse in whole steps set from a timer. A CSS animation makes the web view
// draw and present a frame at the display's rate for as long as it runs: over a core under
// software rendering, for a button that barely changes. A step redraws the button alone;
// one a second keeps an idle window near nothing.

// One cycle of 2 s: 1, then 0.85, a second each.
const STEP_MS = 1000;
const LEVELS = [1, 0.85];

const pulses = new Map();

export function startOpacityPulse(element) {
  if (!element || pulses.has(element)) return;
  let step = 0;
  element.style.opacity = String(LEVELS[0]);
  pulses.set(
    element,
    setInterval(() => {
      step = (step + 1) % LEVELS.length;
      element.style.opacity = String(LEVELS[step]);
    }, STEP_MS),
  );
}

export function stopOpacityPulse(element) {
  if (!element || !pulses.has(element)) return;
  clearInterval(pulses.get(element));
  pulses.delete(element);
  element.style.opacity = "";
}
