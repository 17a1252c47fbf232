// Save dialogs that behave like the system dialogs the page was written for: the
// filter's extension is preset and added to a name typed without one.
const fixture = work + '/exports-fixture.png';
const folder = work + '/saved';
await probe('fixture', { kind: 'small', path: fixture });
await probe('write-file', { path: folder + '/.keep', text: '' });
$('open-image').click();
await probe('chooser', { action: 'accept', path: fixture });
await waitFor(() => $('input-meta').textContent.includes('exports-fixture.png'), 'the picture to open');
$('run-conversion').click();
await waitFor(() => $('output-image-canvas'), 'the conversion result', 60000);
await waitFor(() => !$('progress-overlay').classList.contains('is-visible'), 'the overlay to go');

// The binary export presets "export.bin"; Return saves it, the first time and the second.
const bat = folder + '/export/export.bat';
const exportOnce = async (what) => {
  $('save-binaries').click();
  const dialog = await probe('chooser', { action: 'return', folder });
  check(dialog.found && dialog.save, what + ': the save dialog is shown');
  check(dialog.preset === 'export.bin', what + ': the preset name is ' + dialog.preset);
  check(dialog.placed && dialog.closed, what + ': Return saved and closed the dialog');
  return dialog;
};
await exportOnce('first export');
const first = await waitFor(() => probe('file', { path: bat }), 'the first export\'s files');
$('bat-big-endian').click();
await exportOnce('second export');
const second = await waitFor(async () => {
  const file = await probe('file', { path: bat });
  return file && JSON.stringify(file.head) !== JSON.stringify(first.head) ? file : null;
}, 'the second export to replace the first');
if (first && second) {
  check(second.size === first.size && second.head[0] === first.head[1] && second.head[1] === first.head[0],
        'the second export wrote the BAT in the other byte order: ' + JSON.stringify([first.head.slice(0, 4), second.head.slice(0, 4)]));
}
check(await probe('file', { path: folder + '/export.bin' }) === null, 'no file named export.bin was written');

// The report presets "rapport.html"; cancelled, it writes nothing.
$('save-html-report').click();
const report = await probe('chooser', { action: 'cancel' });
check(report.preset === 'rapport.html', 'the report preset name is ' + report.preset);

// A project saved as "demo" is written as demo.tsn, where the Load dialog shows it.
$('save-project').click();
const saving = await probe('chooser', { action: 'accept', folder, name: 'demo' });
check(saving.preset === 'project.tsn', 'the project preset name is ' + saving.preset);
check(saving.placed, 'the save dialog went to ' + folder);
const demo = await waitFor(() => probe('file', { path: folder + '/demo.tsn', text: true }), 'demo.tsn');
check(demo && demo.text.includes('"version": 1'), 'demo.tsn holds the project');
check(await probe('file', { path: folder + '/demo' }) === null, 'no file named demo was written');
await waitFor(() => !$('save-project').classList.contains('btn--dirty'), 'the project to be saved');

// "demo" again, once demo.tsn exists: asked before it is replaced. Not replaced: back to
// the dialog, which can still be cancelled; replaced: the new content is written.
$('vram-address').value = '$6000';
$('vram-address').dispatchEvent(new Event('input'));
$('save-project').click();
const again = await probe('chooser', { action: 'accept', folder, name: 'demo' });
const keep = await probe('message-box', { action: 'cancel' });
check(keep.found && keep.text.includes('demo.tsn'), 'asked before replacing demo.tsn: ' + JSON.stringify(keep));
const back = await probe('chooser', { action: 'cancel' });
check(back.found && back.preset === 'demo.tsn', 'back in the dialog with demo.tsn: ' + back.preset);
check((await probe('file', { path: folder + '/demo.tsn', text: true })).text === demo.text, 'demo.tsn was kept');
$('save-project').click();
await probe('chooser', { action: 'accept', folder, name: 'demo' });
const replace = await probe('message-box', { action: 'accept' });
check(replace.found, 'asked again before replacing demo.tsn');
await waitFor(async () => (await probe('file', { path: folder + '/demo.tsn', text: true })).text.includes('"vramAddress": "$6000"'),
              'demo.tsn to be replaced');

// The Load dialog offers the project filter, and demo.tsn loads.
$('load-project').click();
const loading = await probe('chooser', { action: 'accept', path: folder + '/demo.tsn' });
check(JSON.stringify(loading.filters) === '["Ombrilane Project"]', 'the load filter: ' + JSON.stringify(loading.filters));
await waitFor(() => !$('save-project').classList.contains('btn--dirty'), 'demo.tsn to load');
