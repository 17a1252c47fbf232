// The time a large request takes from the page's post to the command's start: a
// run_conversion with a dither mask of 12,000,000 entries (a 4000 x 3000 picture), its
// JSON text written by the page beforehand, posted with invokeText (in parts) and, for
// comparison, whole in one message. Prints the figures.
const width = 4000, height = 3000;
const photo = work + '/measure-12mp.jpg';
await probe('fixture', { kind: 'photo', width, height, path: photo });
const mask = new Uint8Array(width * height);
// Dithering allowed (0) in the right third, as a user might paint it; 255 elsewhere.
for (let y = 0; y < height; ++y) mask.fill(255, y * width, y * width + Math.floor(width * 2 / 3));
const request = {
  inputPath: photo, resizeMethod: 'lanczos', paletteCount: 16, ditherMode: 'floyd', backgroundColor: '#000000',
  keepRatio: true, curveLut: Array.from({ length: 256 }, (_, i) => i), targetWidth: 256, targetHeight: 256,
  useDitherMask: true, ditherMask: [], maskWidth: width, maskHeight: height,
  paletteGroupConstraints: [], seed: 7,
};
// Written from the mask's bytes, with no array of twelve million numbers in between.
const written = epochNow();
const [head, tail] = JSON.stringify(request).split('"ditherMask":[]');
const text = head + '"ditherMask":[' + mask.join(',') + ']' + tail;
// A string built by concatenation is made flat at its first read: here, before the timing.
check(text.charCodeAt(text.length - 1) === 125, 'the request text ends its object');
const stringify = epochNow() - written;
const rounds = Number(params.rounds || 3);
// As invokeText sends it (in parts), and, for comparison, posted whole as one message.
const ways = {
  parts: () => shell.invokeText('run_conversion', text),
  whole: () => window.webkit.messageHandlers.invoke.postMessage({ cmd: 'run_conversion', args: text })
    .then((answer) => JSON.parse(answer)),
};
const figures = [];
for (let round = 0; round < rounds; ++round) {
  for (const [way, send] of Object.entries(ways)) {
    const before = await probe('stamps');
    let firstEvent = 0;
    const stop = await shell.listen('conversion-progress', () => { if (!firstEvent) firstEvent = epochNow(); });
    const post = epochNow();
    const result = await send();
    const answer = epochNow();
    stop();
    const stamps = await probe('stamps');
    const received = stamps.commandMessages.slice(before.commandMessages.length);
    const started = stamps.eventsSent[before.eventsSent.length];
    check(result && result.tile_count === 1024, way + ': the conversion answered: ' + (result && result.tile_count));
    figures.push({ way, messages: received.length, postToLastMessage: received.at(-1) - post,
                   postToStart: started - post, postToFirstEventInPage: firstEvent - post, postToAnswer: answer - post });
  }
}
console.log('MEASURE ' + JSON.stringify({ entries: width * height, textBytes: text.length,
                                          stringifyMs: Math.round(stringify), rounds: figures.map((f) =>
  Object.fromEntries(Object.entries(f).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v) : v]))) }));
