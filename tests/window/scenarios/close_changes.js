// Settings that only the page's unload saves, then a user's close through the window
// manager. A project load writes the controls without saving the settings record (the
// record catches up when the page unloads), so its values are exactly what a close that
// skipped the page would lose.
const project = work + '/close-test.tsn';
await probe('write-file', { path: project, text: JSON.stringify({
  version: 1,
  sourceImagePath: null,
  settings: { batSize: '64x32', offsetX: '5', batBigEndian: true, palBigEndian: true, tilesBigEndian: false },
}) });
check(localStorage.getItem('ombrilane-settings') === null || !localStorage.getItem('ombrilane-settings').includes('64x32'),
      'the settings record does not hold the new values yet');
$('load-project').click();
const chooser = await probe('chooser', { action: 'accept', path: project });
check(chooser.found && !chooser.save, 'the load dialog is shown');
await waitFor(() => $('bat-size').value === '64x32' && $('offset-x').value === '5', 'the project to be applied');
check($('bat-big-endian').checked && $('pal-big-endian').checked && !$('tiles-big-endian').checked,
      'the project set the byte orders');
check(!(localStorage.getItem('ombrilane-settings') || '').includes('64x32'), 'the load saved nothing yet');
await probe('close-window');
