import { waitForPage } from "./waiting.mjs";

// Shows a picture in the source view the way the user does, through "Open image" and
// the harness's scripted file dialog, and waits until the editors are built for it.
export async function openSourcePicture(session, picturePath) {
  session.commandDialogAnswers.push(picturePath);
  await session.page.click("#open-image");
  await session.page.waitForFunction(
    (wanted) => {
      const picture = document.getElementById("source-image");
      return picture?.complete && picture.naturalWidth > 0 && decodeURIComponent(picture.src).endsWith(wanted);
    },
    picturePath,
  );
  await waitForPage(
    session,
    (p) => p.state.mask.canvas?.isConnected && p.state.mask.width > 0 && p.state.paletteGroups.canvas?.isConnected,
  );
}

// Where a pixel position of a canvas lies on screen, through its on-screen box.
export async function screenPoint(page, selector, x, y) {
  return page.evaluate(
    ([sel, px, py]) => {
      const element = document.querySelector(sel);
      const box = element.getBoundingClientRect();
      return { x: box.left + (px * box.width) / element.width, y: box.top + (py * box.height) / element.height };
    },
    [selector, x, y],
  );
}

// The RGBA pixels of a PNG given in Base64, decoded by the browser.
export async function decodePreview(page, base64) {
  return page.evaluate(async (text) => {
    const picture = new Image();
    picture.src = `data:image/png;base64,${text}`;
    await picture.decode();
    const canvas = document.createElement("canvas");
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(picture, 0, 0);
    return { width: canvas.width, height: canvas.height, data: [...ctx.getImageData(0, 0, canvas.width, canvas.height).data] };
  }, base64);
}
