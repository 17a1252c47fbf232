// Rounds of everything a user does with dialogs and commands, to shake out faults of
// threads and object lifetimes: every dialog opened and left by its button or by Escape,
// projects saved and loaded, conversions (with a dialog command running beside one),
// the three exports, and the page's message box. `rounds` sets how many.
const rounds = Number(params.rounds || 3);
const settle = 120;
const fixture = work + '/stress-fixture.png';
const folder = work + '/stress';
await probe('fixture', { kind: 'small', path: fixture });
await probe('write-file', { path: folder + '/broken.tsn', text: '{"version": 1, ' });
const leave = (i) => (i % 2 ? 'escape' : 'cancel');
const chooser = async (action, fields = {}) => {
  const answer = await probe('chooser', { action, settle, ...fields });
  check(answer.found && answer.closed, 'round ' + round + ': a dialog to ' + action + ': ' + JSON.stringify(answer));
  return answer;
};
const settled = () => !$('progress-overlay').classList.contains('is-visible');
let round = 0;
for (; round < rounds; ++round) {
  const i = round;
  // Open image: taken every third round (the first among them), left otherwise.
  $('open-image').click();
  if (i % 3 === 0) {
    await chooser('accept', { path: fixture });
    await waitFor(() => $('input-meta').textContent.includes('stress-fixture.png'), 'round ' + i + ': the picture');
  } else {
    await chooser(leave(i));
  }

  // A conversion, and a dialog command beside it while it works.
  await waitFor(settled, 'round ' + i + ': the previous conversion to end');
  const before = $('output-image-canvas');
  $('run-conversion').click();
  $('load-project').click();
  await chooser(leave(i + 1));
  await waitFor(() => settled() && $('output-image-canvas') && $('output-image-canvas') !== before,
                'round ' + i + ': the conversion', 60000);

  // Save project: kept under a name without extension (it gains .tsn), or left.
  $('save-project').click();
  if (i % 2 === 0) {
    await chooser('accept', { folder, name: 'project-' + i });
    await waitFor(() => probe('file', { path: folder + '/project-' + i + '.tsn' }), 'round ' + i + ': the project file');
    // Load project: the one just saved.
    $('load-project').click();
    await chooser('accept', { path: folder + '/project-' + i + '.tsn' });
    await waitFor(() => !$('save-project').classList.contains('btn--dirty'), 'round ' + i + ': the project to load');
  } else {
    await chooser(leave(i));
  }

  // The three exports: kept on alternate rounds, left otherwise.
  const keep = i % 2 === 1;
  $('save-binaries').click();
  if (keep) {
    await chooser('accept', { folder, name: 'binaries-' + i });
    await waitFor(() => probe('file', { path: folder + '/binaries-' + i + '/binaries-' + i + '.bat' }),
                  'round ' + i + ': the binary files');
  } else {
    await chooser(leave(i));
  }
  $('save-text').click();
  if (keep) {
    await chooser('accept', { folder, name: 'text-' + i });
    await waitFor(() => probe('file', { path: folder + '/text-' + i + '.asm' }), 'round ' + i + ': the assembler text');
  } else {
    await chooser(leave(i + 1));
  }
  $('save-html-report').click();
  if (keep) {
    await chooser('accept', { folder, name: 'report-' + i });
    await waitFor(() => probe('file', { path: folder + '/report-' + i + '/report-' + i + '.html' }),
                  'round ' + i + ': the report');
  } else {
    await chooser(leave(i));
  }

  // Every fifth round, a project that cannot be read: the page's message box.
  if (i % 5 === 4) {
    const box = probe('message-box', { action: 'ok' });
    $('load-project').click();
    await chooser('accept', { path: folder + '/broken.tsn' });
    check((await box).found, 'round ' + i + ': the message box');
  }
  if (failures.length) break;
  if (i % 10 === 9) console.log('stress: ' + (i + 1) + ' rounds');
}
console.log('stress: ' + round + ' rounds done, ' + failures.length + ' failures');
