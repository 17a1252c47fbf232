// A conversion long enough to see (a 24-megapixel photo): while the command works, the
// window keeps presenting frames, and the progress overlay shows its bar and stage texts.
const photo = work + '/photo-24mp.jpg';
await probe('fixture', { kind: 'photo', width: 6000, height: 4000, path: photo });
$('open-image').click();
const opened = await probe('chooser', { action: 'accept', path: photo });
check(opened.found, 'the open dialog is shown');
await waitFor(() => $('input-meta').textContent.includes('photo-24mp.jpg'), 'the photo to open');
await waitFor(() => $('source-image') && $('source-image').complete && $('source-image').naturalWidth === 6000,
              'the photo to show');

// A conversion to a 512 x 512 picture with dithering: long enough to watch the bar fill.
$('bat-size').value = '64x64';
$('bat-size').dispatchEvent(new Event('change'));
for (const id of ['output-width-tiles', 'output-height-tiles']) {
  $(id).value = '64';
  $(id).dispatchEvent(new Event('input'));
}
$('dither-mode').value = 'floyd';
$('dither-mode').dispatchEvent(new Event('change'));
check($('output-width-tiles').value === '64' && $('output-height-tiles').value === '64', 'a 64 x 64 tile output');

// The times of the page's post and of the answer, seen from the page.
const times = { post: 0, answer: 0, events: [], length: 0 };
const invokeText = shell.invokeText;
shell.invokeText = (cmd, text) => {
  if (cmd === 'run_conversion') {
    times.post = epochNow();
    times.length = text.length;
  }
  return invokeText.call(shell, cmd, text).finally(() => {
    if (cmd === 'run_conversion') times.answer = epochNow();
  });
};
const stopListening = await shell.listen('conversion-progress', (event) => {
  times.events.push({ at: epochNow(), percent: event.payload.percent, stage: event.payload.stage });
});
// Frames the page got to draw.
const frames = [];
let counting = true;
const countFrames = () => {
  frames.push(epochNow());
  if (counting) requestAnimationFrame(countFrames);
};
requestAnimationFrame(countFrames);

// The output view, where the overlay shows, in sight.
$('output-canvas').scrollIntoView({ block: 'center' });
await nextFrame();
await nextFrame();
// Points along the overlay's bar, read from the screen while the command works.
const win = await probe('window');
const track = $('progress-fill').parentElement;
const points = (box) => [0.03, 0.3, 0.6, 0.97].map((share) =>
  [Math.round(win.pageX + box.left + box.width * share), Math.round(win.pageY + box.top + box.height / 2)]);
// Measured with the overlay shown for a moment: hidden, it has no box.
const overlay = $('progress-overlay');
overlay.classList.add('is-visible');
const barPoints = points(track.getBoundingClientRect());
overlay.classList.remove('is-visible');
await probe('capture-start', { points: barPoints, interval: 20 });
let screenshot = null;
const firstEvent = await shell.listen('conversion-progress', (event) => {
  if (event.payload.percent === 50 && !screenshot) {
    screenshot = probe('screenshot', { path: params.shots + '/window-conversion.png' });
  }
});
$('run-conversion').click();
await waitFor(() => times.answer > 0, 'the conversion to answer', 120000);
const samples = await probe('capture-stop');
firstEvent();
counting = false;
stopListening();
await waitFor(() => $('output-image-canvas'), 'the result to show');

const duration = times.answer - times.post;
console.log('conversion of the 24 MP photo: ' + Math.round(duration) + ' ms from the post to the answer');
check(times.events.map((e) => e.percent).join(',') === '5,15,25,35,50,70,90,100',
      'the progress events: ' + JSON.stringify(times.events));
check(times.events.every((e) => e.at < times.answer), 'every event came before the answer');
const working = [times.events[0].at, times.events.at(-1).at];
const during = frames.filter((t) => t > working[0] && t < working[1]);
check(during.length >= 5, 'frames drawn while the command worked: ' + during.length + ' in ' +
      Math.round(working[1] - working[0]) + ' ms');

// What the X server showed meanwhile: the bar partly filled (the fill is a gradient from
// #4f76ff to #6a4bff, the track #2a3142), at more than one stage.
const isFill = (p) => p && p[2] > 200 && p[0] >= 60 && p[0] <= 125 && p[1] >= 60 && p[1] <= 135;
const isTrack = (p) => p && Math.abs(p[0] - 0x2a) <= 16 && Math.abs(p[1] - 0x31) <= 16 && Math.abs(p[2] - 0x42) <= 16;
const shown = samples.filter((s) => s.at > working[0] && s.at < working[1]).map((s) => {
  const filled = s.pixels.findIndex((p) => !isFill(p));
  const state = filled === -1 ? s.pixels.length : filled;
  return s.pixels.slice(state).every(isTrack) ? state : -1;
});
const states = new Set(shown.filter((state) => state >= 0));
check(shown.length >= 3, 'the screen was read while the command worked: ' + shown.length + ' samples');
check(states.size >= 2 && shown.some((state) => state >= 1),
      'the bar was shown filling while the command worked (points filled per sample): ' + JSON.stringify(shown));
if (screenshot) check((await screenshot).ok, 'a screenshot of the conversion');

// Again with the dither mask on: one entry per pixel of the photo, a request of about
// 96 MB, which crosses in parts and still reaches the command quickly.
await waitFor(() => !$('progress-overlay').classList.contains('is-visible'), 'the overlay to go');
if (!$('dither-mask').checked) $('dither-mask').click();
const firstResult = $('output-image-canvas');
Object.assign(times, { post: 0, answer: 0, events: [], length: 0 });
const stopAgain = await shell.listen('conversion-progress', (event) => {
  times.events.push({ at: epochNow(), percent: event.payload.percent, stage: event.payload.stage });
});
const messagesBefore = (await probe('stamps')).commandMessages.length;
$('run-conversion').click();
await waitFor(() => times.answer > 0, 'the masked conversion to answer', 180000);
stopAgain();
shell.invokeText = invokeText;
const messages = (await probe('stamps')).commandMessages.length - messagesBefore;
check(times.length > 24000000 * 2, 'the masked request holds the mask: ' + times.length + ' characters');
check(messages > 24, 'the masked request crossed in parts: ' + messages + ' messages');
check(times.events.map((e) => e.percent).join(',') === '5,15,25,35,50,70,90,100',
      'the masked conversion\'s events: ' + JSON.stringify(times.events.map((e) => e.percent)));
await waitFor(() => $('output-image-canvas') && $('output-image-canvas') !== firstResult, 'the masked result to show');
console.log('masked conversion of the 24 MP photo: ' + (times.length / 1e6).toFixed(1) + ' M characters in ' + messages +
            ' messages; post to first event ' + Math.round(times.events[0].at - times.post) + ' ms, to the answer ' +
            Math.round(times.answer - times.post) + ' ms');
