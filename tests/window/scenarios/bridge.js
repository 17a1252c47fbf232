// The page from the packed files, local pictures by file URL, a command through the real
// bridge with its events, failures as bare texts, the real save dialog and the write it
// allows; then the window is resized and moved for the next run to restore.
const fixture = work + '/fixture.png';
const missing = work + '/missing.png';
const refusedPath = work + '/refused.asm';
await probe('fixture', { kind: 'small', path: fixture });

const start = await probe('window');
check(start.title === 'Ombrilane II', 'window title: ' + start.title);
check(start.width === 1400 && start.height === 920, 'first start size: ' + start.width + 'x' + start.height);
check(start.icon, 'window icon');
check(typeof shell === 'object' && typeof shell.invoke === 'function' && typeof shell.invokeText === 'function',
      'the shell object is in the page');
check(document.title === 'Ombrilane II', 'document title: ' + document.title);
check($('run-conversion') !== null, 'the page markup is loaded');
const shot = await probe('screenshot', { path: params.screenshot || work + '/start.png' });
check(shot.ok, 'screenshot taken');

// Page files come from memory only.
const index = await (await fetch('/')).text();
check(index.includes('Ombrilane II'), '"/" serves index.html');
const script = await fetch('/main.js');
check((script.headers.get('content-type') || '').startsWith('text/javascript'),
      'main.js content type: ' + script.headers.get('content-type'));
for (const tricky of ['/../../etc/passwd', '/%2e%2e/%2e%2e/etc/hostname', '/..%2F..%2Fetc%2Fhostname']) {
  check(await (await fetch(tricky)).text() === index, tricky + ' serves index.html');
}

// Local pictures by file URL, readable by a canvas.
const url = shell.convertFileSrc(fixture);
check(url === 'asset://localhost/' + encodeURIComponent(fixture), 'file URL form: ' + url);
const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
check(bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47, 'the fixture is served by its path');
const picture = new Image();
picture.crossOrigin = 'anonymous';
picture.src = url;
await picture.decode();
check(picture.naturalWidth === 32 && picture.naturalHeight === 16, 'the fixture shows as a picture');
const canvas = document.createElement('canvas');
canvas.width = 32; canvas.height = 16;
const context = canvas.getContext('2d');
context.drawImage(picture, 0, 0);
check(context.getImageData(0, 0, 1, 1).data[0] === 255, 'the picture can be read back from a canvas');
const missingAnswer = await fetch(shell.convertFileSrc(missing));
check(missingAnswer.status === 404, 'a missing file answers 404');
check((await missingAnswer.text()) === 'File not found: ' + missing, 'a missing file says so');

// A command through the real bridge, with its progress events; then the same request as
// text the page wrote itself.
const request = {
  inputPath: fixture, resizeMethod: 'nearest', paletteCount: 4, ditherMode: 'none', backgroundColor: '#000000',
  keepRatio: false, curveLut: Array.from({ length: 256 }, (_, i) => i), targetWidth: 32, targetHeight: 16,
  useDitherMask: false, ditherMask: [], maskWidth: 0, maskHeight: 0, paletteGroupConstraints: [], seed: 42,
};
const events = [];
const unlisten = await shell.listen('conversion-progress', (event) => events.push(event));
const result = await shell.invoke('run_conversion', request);
unlisten();
check(typeof result.preview_base64 === 'string' && result.preview_base64.startsWith('iVBORw0KGgo'), 'a PNG preview');
check(Array.isArray(result.palettes) && result.palettes.length === 16, 'sixteen palettes');
check(result.tile_count === 8, 'tile count ' + result.tile_count);
check(Array.isArray(result.tile_to_unique) && result.tile_to_unique.length === 8, 'one unique number per tile');
check(events.map((e) => e.payload.percent).join(',') === '5,15,25,35,50,70,90,100',
      'progress events: ' + events.map((e) => e.payload.percent).join(','));
check(events.every((e) => e.event === 'conversion-progress' && typeof e.payload.stage === 'string'),
      'progress events carry their name and stage');
const fromText = await shell.invokeText('run_conversion', JSON.stringify(request));
check(JSON.stringify(fromText) === JSON.stringify(result), 'invokeText answers as invoke does');
await shell.listen('conversion-progress', () => { throw new Error('a failing listener'); });

// A long text crosses in parts; one that ends between the halves of a surrogate pair is
// cut before the pair, so the back end gets every character whole. The report writes its
// settings into its page, where they are read back.
const partLength = 1048576;
const png = Array.from(new Uint8Array(await (await fetch(shell.convertFileSrc(fixture))).arrayBuffer()));
const reportPath = work + '/parts/report';
const report = {
  basePath: reportPath, imageData: png, palettes: result.palettes, tilePaletteMap: result.tile_palette_map,
  tileCount: result.tile_count, uniqueTileCount: result.unique_tile_count, vramBaseAddress: 16384,
  settings: { resize: 'nearest', palettes: '4', dithering: 'none', transparency: 'Oui', keepRatio: 'Non',
              width: 'WIDTH', height: '2' },
};
const template = JSON.stringify(report);
const before = template.indexOf('WIDTH');
// The pair's first half as the last unit of the first part, then two more parts.
const filler = 'x'.repeat(partLength - 1 - before);
const long = '\u00e9'.repeat(partLength) + '\ud83c\udfa8' + 'y'.repeat(partLength / 2);
const reportText = template.replace('WIDTH', filler + '\ud83c\udfa8' + long);
check(reportText.charCodeAt(partLength - 1) === 0xd83c, 'the pair straddles the first part boundary');
check(await shell.invokeText('save_html_report', reportText) === null, 'the long report request answered');
const reportFile = await probe('file', { path: reportPath + '/report.html', text: true });
check(reportFile && reportFile.text.includes(filler + '\ud83c\udfa8' + long), 'the long text came whole, every character intact');

// Failures come back as bare error texts, and the program goes on.
check(await rejection(shell.invoke('no_such_command', {})) === 'Command no_such_command not found',
      'an unknown command is declined');
const badArgs = await rejection(shell.invoke('run_conversion', {}));
check(typeof badArgs === 'string' && badArgs.startsWith('invalid args `inputPath` for command `run_conversion`'),
      'bad arguments: ' + badArgs);
const badText = await rejection(shell.invokeText('export_binaries', '{"imageData": [1, 2'));
check(typeof badText === 'string' && badText.startsWith('invalid args for command `export_binaries`: not valid JSON'),
      'arguments that are not JSON text: ' + badText);
const badMessage = await rejection(window.webkit.messageHandlers.invoke.postMessage('{not json'));
check(String(badMessage && badMessage.message).startsWith('Invalid message'), 'a malformed command message');
const badService = await rejection(window.webkit.messageHandlers.shell.postMessage('{not json'));
check(String(badService && badService.message).startsWith('Invalid message: not valid JSON'),
      'a service message that is not JSON: ' + (badService && badService.message));
const refused = await rejection(shell.fs.writeTextFile(refusedPath, 'x'));
check(refused === 'Refused to write ' + refusedPath + ': the path was not chosen in a save dialog',
      'a write to a path no dialog returned is refused: ' + refused);
const refusedUrl = await rejection(shell.opener.openUrl('file:///etc/passwd'));
check(typeof refusedUrl === 'string' && refusedUrl.startsWith('Refused to open'), 'the opener refuses file URLs');
check((await shell.invoke('run_conversion', { inputPath: missing }).catch(() => 'rejected')) === 'rejected',
      'still answering after the failures');

// The real save dialog, answered in the chooser, then the write it allows.
const saving = shell.dialog.save({ defaultPath: '/no/such/folder/probe.asm',
                                   filters: [{ name: 'Assembler', extensions: ['asm', 'inc'] }] });
const chooser = await probe('chooser', { action: 'accept', folder: work, name: 'chosen.asm' });
check(chooser.found && chooser.save, 'a save dialog is shown');
check(chooser.preset === 'probe.asm', 'the save dialog presets the file name: ' + chooser.preset);
const chosen = await saving;
check(chosen === work + '/chosen.asm', 'the save dialog answers the chosen path: ' + chosen);
await shell.fs.writeTextFile(chosen, 'lda #1\n');
const written = await fetch(shell.convertFileSrc(chosen));
check((await written.text()) === 'lda #1\n', 'the allowed write reached the disk');
check((await fetch(shell.convertFileSrc(refusedPath))).status === 404, 'the refused write left no file');

// The window cannot be made smaller than its minimum size.
await probe('window-set', { width: 300, height: 200 });
await sleep(700);
const small = await probe('window');
check(small.width >= 900 && small.height >= 600, 'minimum size kept: ' + small.width + 'x' + small.height);
await probe('window-set', { x: 40, y: 30, width: 1000, height: 700 });
await waitFor(async () => { const w = await probe('window'); return w.width === 1000 && w.height === 700; },
              'the window to take its new size');
await sleep(500);

localStorage.setItem('ombrilane-window-probe', 'kept');
