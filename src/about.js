// The About panel: "?" shows it; "Fermer" or a click on the dim backdrop around it hides it.
import { $, on } from "./lib/dom.js";

function showAbout() {
  $("about-modal")?.classList.add("is-visible");
}

function hideAbout() {
  $("about-modal")?.classList.remove("is-visible");
}

export function bindAboutPanel() {
  on("about-btn", "click", showAbout);
  on("about-close", "click", hideAbout);
  on("about-modal", "click", (event) => {
    if (event.target === event.currentTarget) hideAbout();
  });
}
