// The real window's scenario for the fidelity probe (see fidelity_probe.cpp). Pictures are
// opened with the page's own "Open image" road after its dialog, through takeSourcePicture.
//@step zoom1_large
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const $ = (id) => document.getElementById(id);
window.probe = {
  sleep, frames, $,
  state: (await import('/state.js')).state,
  conversion: await import('/conversion.js'),
  box(el) { const b = el.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; },
  // The part of an element that shows inside a view, clear of the view's rounded corners.
  shown(el, view) {
    const a = el.getBoundingClientRect(), v = view.getBoundingClientRect();
    const l = Math.max(a.left, v.left + 14, 0), t = Math.max(a.top, v.top + 14, 0);
    const r = Math.min(a.right, v.right - 14, innerWidth), b = Math.min(a.bottom, v.bottom - 14, innerHeight);
    return [l, t, r - l, b - t];
  },
  set(id, value, event = 'input') { const el = $(id); el.value = String(value); el.dispatchEvent(new Event(event, { bubbles: true })); },
  async convert() {
    $('run-conversion').click();
    await sleep(100);
    while (this.state.isConverting) await sleep(50);
    await frames(); await sleep(800);
  },
  outputLevels(minColours) {
    return [{ kind: 'levels', rect: this.shown($('output-image-canvas'), $('output-canvas')), minColours }];
  },
};
const p = window.probe;
p.conversion.takeSourcePicture(work + '/levels.png');
$('keep-ratio').checked = false;
$('resize-method').value = 'nearest';
// A fixed seed: the palettes, hence how many colours a small output shows, stay the same.
p.set('dither-seed', 1234, 'change');
p.set('bat-size', '128x64', 'change'); p.set('output-width-tiles', 128); p.set('output-height-tiles', 64);
$('output-canvas').scrollIntoView({ block: 'center' });
await p.convert();
p.set('zoom-output', 1); await p.frames();
p.zoom1Width = p.box($('output-image-canvas'))[2];
return { checks: p.outputLevels(100), wait: 1200 };
//@step zoom3_large
const p = window.probe;
p.set('zoom-output', 3); await p.frames();
const width = p.box(p.$('output-image-canvas'))[2];
const failures = Math.abs(width - 3 * p.zoom1Width) <= 1 ? [] : ['zoom 3 shows the picture ' + width + ' wide, zoom 1 ' + p.zoom1Width];
return { failures, checks: p.outputLevels(100) };
//@step zoom8_large
const p = window.probe;
p.set('zoom-output', 8);
return { checks: p.outputLevels(30) };
//@step zoom8_small
const p = window.probe;
p.set('bat-size', '32x32', 'change'); p.set('output-width-tiles', 8); p.set('output-height-tiles', 4);
await p.convert();
p.set('zoom-output', 8); await p.frames();
const box = p.box(p.$('output-image-canvas'));
// Eight screen pixels a picture pixel, the whole picture in view. Its 32 tiles may share
// a few palettes: more than a handful of colours is a picture, not the empty view.
const failures = box[2] === 512 && box[3] === 256 ? [] : ['a 64 x 32 picture at zoom 8 shows ' + box[2] + ' x ' + box[3]];
return { failures, checks: p.outputLevels(8) };
//@step source_zoom8
const p = window.probe;
p.conversion.takeSourcePicture(work + '/stripes.png');
await p.sleep(600);
p.set('zoom-input', 8); await p.frames();
return { checks: [{ kind: 'palette', rect: p.shown(p.$('source-image'), p.$('input-canvas')), colours: ['#ff0000', '#0000ff', '#ffff00', '#00a000'] }] };
//@step crt_scanlines
// The first CRT mode of a run can take seconds to show under software rendering: waited for.
const p = window.probe;
p.set('crt-mode', 'scanlines', 'change');
// Beside the picture, over the view's plain background.
const view = p.$('output-canvas').getBoundingClientRect();
const picture = p.$('output-image-canvas').getBoundingClientRect();
p.beside = [view.left + 20, Math.max(view.top, 0) + 20, picture.left - view.left - 30, Math.min(view.bottom, innerHeight) - Math.max(view.top, 0) - 40];
return { note: [p.$('crt-mode').value, p.$('crt-overlay').className], checks: [{ kind: 'rows', rect: p.beside, period: 2, minStep: 2 }], wait: 4000 };
//@step crt_aperture
const p = window.probe;
p.set('crt-mode', 'aperture', 'change');
return { checks: [{ kind: 'columns', rect: p.beside, period: 3, minStep: 4 }] };
//@step crt_composite
const p = window.probe;
p.set('crt-mode', 'composite', 'change');
return { checks: [{ kind: 'rows', rect: p.beside, period: 2, minStep: 1.5 }, { kind: 'columns', rect: p.beside, period: 3, minStep: 2 }] };
//@step crt_scanlines_again
const p = window.probe;
p.set('crt-mode', 'scanlines', 'change');
return { note: getComputedStyle(p.$('crt-overlay')).backgroundImage.slice(0, 60), checks: [{ kind: 'rows', rect: p.beside, period: 2, minStep: 2 }], wait: 2000 };
//@step failure_broken
const p = window.probe;
p.set('crt-mode', 'none', 'change');
p.conversion.takeSourcePicture(work + '/broken.png');
await p.convert();
const shell = window.__OMBRILANE__;
const failures = [];
const reason = await shell.invoke('run_conversion', { inputPath: work + '/broken.png', resizeMethod: 'nearest', paletteCount: 16,
  ditherMode: 'none', backgroundColor: '#000000', keepRatio: false, curveLut: [], targetWidth: 64, targetHeight: 32,
  useDitherMask: false, ditherMask: [], maskWidth: 0, maskHeight: 0, paletteGroupConstraints: [], seed: 1 }).then(() => null, (e) => e);
const title = document.querySelector('#output-canvas .viewer__failure-title')?.textContent;
const shownReason = document.querySelector('#output-canvas .viewer__failure-reason')?.textContent;
if (title !== 'Erreur de conversion') failures.push('the view says ' + p.$('output-canvas').textContent);
if (!reason || shownReason !== reason) failures.push('the reason shown is "' + shownReason + '", the back end says "' + reason + '"');
if (p.$('output-image-canvas')) failures.push('the previous picture is still in the view');
if (!p.state.outputImageBase64) failures.push('the previous result left state');
// The view's upper part shows its plain background only: no picture.
const view = p.$('output-canvas').getBoundingClientRect();
const band = [view.left + 16, Math.max(view.top, 0) + 16, view.width - 32, 60];
return { failures, note: reason, checks: [{ kind: 'palette', rect: band, colours: ['#0d1016'] }] };
//@step failure_too_large
const p = window.probe;
p.conversion.takeSourcePicture(work + '/huge.png');
await p.convert();
const reason = document.querySelector('#output-canvas .viewer__failure-reason')?.textContent ?? '';
const failures = reason.startsWith('Image too large: 16000x16000 pixels') ? [] : ['the reason shown is "' + reason + '"'];
return { failures, note: reason };
//@step hover_setup
const p = window.probe;
p.conversion.takeSourcePicture(work + '/levels.png');
p.set('output-width-tiles', 32); p.set('output-height-tiles', 32);
await p.convert();
p.set('zoom-output', 2);
p.$('output-canvas').scrollIntoView({ block: 'center' });
await p.frames();
p.scrollBefore = window.scrollY;
p.pictureBefore = p.box(p.$('output-image-canvas'));
const cards = p.$('palettes-grid').getBoundingClientRect();
const failures = cards.top > innerHeight * 0.6 ? [] : ['the palette cards are not below the fold: ' + cards.top];
const at = p.$('output-image-canvas').getBoundingClientRect();
p.map = p.state.tilePaletteMap;
// The pointer over tile (20, 20), then over tile (3, 12).
return { failures, pointer: [at.left + (20 * 8 + 4) * at.width / 256, at.top + (20 * 8 + 4) * at.height / 256], wait: 1200 };
//@step hover_first
const p = window.probe;
const failures = [];
const cards = [...document.querySelectorAll('.palette-card.is-highlighted')].map((c) => Number(c.dataset.paletteIndex));
if (cards.length !== 1 || cards[0] !== p.map[20 * 32 + 20]) failures.push('highlighted cards ' + cards + ' for palette ' + p.map[20 * 32 + 20]);
if (!/^Tuile \(20,20\)/.test(document.querySelector('#palette-tooltip .palette-tooltip__label')?.textContent ?? '')) failures.push('no tooltip for tile 20,20');
if (window.scrollY !== p.scrollBefore) failures.push('the page scrolled from ' + p.scrollBefore + ' to ' + window.scrollY);
if (JSON.stringify(p.box(p.$('output-image-canvas'))) !== JSON.stringify(p.pictureBefore)) failures.push('the picture moved');
const at = p.$('output-image-canvas').getBoundingClientRect();
return { failures, pointer: [at.left + (3 * 8 + 4) * at.width / 256, at.top + (12 * 8 + 4) * at.height / 256], wait: 1200 };
//@step hover_second
const p = window.probe;
const failures = [];
if (!/^Tuile \(3,12\)/.test(document.querySelector('#palette-tooltip .palette-tooltip__label')?.textContent ?? '')) failures.push('no tooltip for tile 3,12');
if (window.scrollY !== p.scrollBefore) failures.push('the page scrolled from ' + p.scrollBefore + ' to ' + window.scrollY);
if (JSON.stringify(p.box(p.$('output-image-canvas'))) !== JSON.stringify(p.pictureBefore)) failures.push('the picture moved');
return { failures };
//@step steady_layout
const p = window.probe;
const failures = [];
const page = (el) => { const b = el.getBoundingClientRect(); return [b.left + scrollX, b.top + scrollY, b.width, b.height].map(Math.round).join(','); };
p.set('bat-size', '128x64', 'change'); p.set('output-width-tiles', 128); p.set('output-height-tiles', 64);
if (p.$('output-width-tiles').getBoundingClientRect().width !== p.$('output-height-tiles').getBoundingClientRect().width) failures.push('the size sliders differ in length');
const histogram = page(p.$('histogram-canvas'));
p.$('curve-info').textContent = 'Entrée: 255 (niveau 7) → Sortie: 255 (niveau 7)';
if (page(p.$('histogram-canvas')) !== histogram) failures.push('a long read-out moves the histogram');
p.$('curve-info').textContent = 'Entrée: — Sortie: —';
if (page(p.$('histogram-canvas')) !== histogram) failures.push('a short read-out moves the histogram');
const views = () => page(p.$('input-canvas')) + ' ' + page(p.$('output-canvas'));
const before = views();
for (const id of ['mask-toggle', 'palette-groups-toggle', 'palette-groups-toggle', 'tile-editor-toggle']) {
  p.$(id).click();
  await p.frames();
  if (views() !== before) failures.push('turning ' + id + ' changed the views: ' + before + ' → ' + views());
}
p.$('tile-editor-toggle').click();
p.$('mask-toggle').click();
p.$('palette-groups-toggle').click();
p.$('palette-groups-toggle').scrollIntoView({ block: 'center' });
return { failures };
//@step colour0_title
const p = window.probe;
p.set('color0-mode', 'auto', 'change');
p.set('background-color', '#6d4924');
const title = p.$('color0-preview').title;
p.$('color0-preview').scrollIntoView({ block: 'center' });
return { failures: title === 'Couleur 0 auto: #6d4924' ? [] : ['the swatch says ' + title], note: title };
