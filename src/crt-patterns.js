// The CRT overlay's line patterns, drawn as small tiles in device pixels. A half-pixel line
// cannot be shown on a screen of one device pixel per page pixel, and gradients with hard
// stops that fine come out as wide beating bands; so the tiles hold whole device pixels:
// scanlines one device pixel clear and one dark (the period of one page pixel wherever the
// screen has two device pixels to it, two device pixels otherwise), and aperture stripes of
// red, green and blue, one page pixel each (whole device pixels).

function tileUrl(width, height, paint) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  paint(canvas.getContext("2d"));
  return `url("${canvas.toDataURL("image/png")}")`;
}

// Device pixels per page pixel, whole, at least 1.
function devicePixels() {
  return Math.max(1, Math.round(window.devicePixelRatio || 1));
}

// One page pixel, or two device pixels where a page pixel is only one; the lower half dark.
function scanlineTile(dark) {
  const period = Math.max(2, devicePixels());
  const clear = Math.ceil(period / 2);
  const image = tileUrl(1, period, (ctx) => {
    ctx.fillStyle = `rgba(0, 0, 0, ${dark})`;
    ctx.fillRect(0, clear, 1, period - clear);
  });
  return { image, size: `${1 / (window.devicePixelRatio || 1)}px ${period / (window.devicePixelRatio || 1)}px` };
}

function stripeTile(alpha) {
  const stripe = devicePixels();
  const image = tileUrl(3 * stripe, 1, (ctx) => {
    ["255, 0, 0", "0, 255, 0", "0, 0, 255"].forEach((rgb, i) => {
      ctx.fillStyle = `rgba(${rgb}, ${alpha})`;
      ctx.fillRect(i * stripe, 0, stripe, 1);
    });
  });
  return { image, size: `${(3 * stripe) / (window.devicePixelRatio || 1)}px ${1 / (window.devicePixelRatio || 1)}px` };
}

// The tiles made for the current pixel ratio, kept decoded: the web view loads a picture
// of a data URL only once something shows it, and does not always draw it when it comes,
// so a pattern first chosen could stay unseen.
let installed = { ratio: null, pictures: [] };

// The tiles go into custom properties of the overlay, which the style sheet lays out.
export function installCrtPatterns(overlay) {
  if (!overlay) return;
  const ratio = window.devicePixelRatio || 1;
  if (installed.ratio === ratio && overlay.style.getPropertyValue("--crt-scanlines")) return;
  const patterns = {
    scanlines: scanlineTile(0.25),
    stripes: stripeTile(0.06),
    "scanlines-faint": scanlineTile(0.2),
    "stripes-faint": stripeTile(0.04),
  };
  const pictures = [];
  for (const [name, { image, size }] of Object.entries(patterns)) {
    overlay.style.setProperty(`--crt-${name}`, image);
    overlay.style.setProperty(`--crt-${name}-size`, size);
    const picture = new Image();
    picture.src = image.slice(5, -2);
    picture.decode().catch(() => {});
    pictures.push(picture);
  }
  installed = { ratio, pictures };
}
