// What keeps the user's work in the page, tried the way a user meets it: reload keys and
// the right mouse button through the X server, the page's message boxes, and dark native
// dialogs around the dark page.
const win = await probe('window');
check(win.preferDark, 'GTK is asked for its dark variant');
const screenPoint = (element, dx = 0.5, dy = 0.5) => {
  const box = element.getBoundingClientRect();
  return [Math.round(win.pageX + box.left + box.width * dx), Math.round(win.pageY + box.top + box.height * dy)];
};
const clickAt = async ([x, y], button = 1) =>
  probe('xdotool', { args: ['mousemove', '--sync', String(x), String(y), 'click', String(button)] });
const key = async (keys) => probe('xdotool', { args: ['key', '--clearmodifiers', keys] });
const menusShown = async () => (await probe('menus')).visible.length;
// A right click that opens a menu; a click that a closing menu still takes is repeated,
// as a user would.
const menuAt = async (point, what) => {
  for (let attempt = 0; attempt < 3; ++attempt) {
    await clickAt(point, 3);
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      if (await menusShown()) return probe('menus');
      await sleep(100);
    }
  }
  failures.push('no menu came for ' + what);
  return probe('menus');
};
const closeMenu = async () => {
  await key('Escape');
  await waitFor(async () => (await menusShown()) === 0, 'the menu to close');
  await sleep(300);
};

// Some work on the page, and a mark of this very page load.
window.__probeMark = 'this page';
$('vram-address').value = '$5000';
const loadsBefore = await probe('loads');
await clickAt(screenPoint(document.querySelector('.brand') || document.body, 0.5, 0.9));

// Reload keys do nothing, and neither does a reload the page's own script asks for.
for (const keys of ['F5', 'ctrl+r', 'ctrl+shift+r', 'shift+F5', 'ctrl+F5']) await key(keys);
location.reload();
await sleep(1500);
check(window.__probeMark === 'this page', 'the page was not reloaded');
check($('vram-address').value === '$5000', 'the typed VRAM value is still there');
check(await probe('loads') === loadsBefore, 'no page load started');

// Right button: no menu on the page itself ...
const heading = document.querySelector('h1') || $('about-btn');
await clickAt(screenPoint(heading), 3);
await sleep(800);
let menus = await probe('menus');
check(menus.visible.length === 0, 'no menu over the page: ' + JSON.stringify(menus.visible));
const offeredBefore = menus.offered.length;
// ... Copy over a selection ...
const selection = window.getSelection();
selection.removeAllRanges();
const range = document.createRange();
range.selectNodeContents(heading);
selection.addRange(range);
menus = await menuAt(screenPoint(heading), 'a selection');
check(JSON.stringify(menus.offered.at(-1)) === JSON.stringify([menus.copy]),
      'a selection offers Copy alone: ' + JSON.stringify(menus.offered.at(-1)));
await closeMenu();
selection.removeAllRanges();
// ... and the editing entries in a text field.
$('vram-address').focus();
menus = await menuAt(screenPoint($('vram-address')), 'a text field');
const fieldMenu = menus.offered.at(-1) || [];
check(menus.offered.length >= offeredBefore + 2, 'the menus were offered: ' + JSON.stringify(menus.offered));
check(fieldMenu.filter((action) => action >= 0).every((action) => menus.editing.includes(action)),
      'a text field offers editing entries only: ' + JSON.stringify(fieldMenu));
check(fieldMenu.includes(menus.editing[2]) && fieldMenu.includes(menus.editing[4]),
      'a text field offers Paste and Select All: ' + JSON.stringify(fieldMenu));
check(fieldMenu[0] !== -1 && fieldMenu.at(-1) !== -1 && !fieldMenu.some((a, i) => a === -1 && fieldMenu[i + 1] === -1),
      'separators only between entries: ' + JSON.stringify(fieldMenu));
const menuShot = await probe('screenshot', { path: params.shots + '/window-field-menu.png' });
check(menuShot.ok, 'screenshot of the field menu');
check(JSON.stringify(menus.visible).match(/Reload|Back|Forward|Stop|Input|Unicode/) === null,
      'no navigation entry shows: ' + JSON.stringify(menus.visible));
await closeMenu();
check(window.__probeMark === 'this page' && $('vram-address').value === '$5000', 'the work survived the menus');

// The page's message box: a project that cannot be read. The page's script, this one
// with it, waits while the box is open, so the probe is asked before the box comes.
const broken = work + '/broken.tsn';
await probe('write-file', { path: broken, text: '{"version": 1, "settings": ' });
const boxSeen = probe('message-box', { action: 'ok', shot: params.shots + '/window-message-box.png' });
$('load-project').click();
await probe('chooser', { action: 'accept', path: broken });
const box = await boxSeen;
check(box.found, 'a message box is shown');
check(box.title === 'Ombrilane II', 'the message box is titled with the program: ' + box.title);
check(typeof box.text === 'string' && box.text.startsWith('Erreur lors du chargement du projet: '),
      'the message box shows the page text: ' + box.text);
check(box.modal && box.onMainWindow, 'the message box is modal on the main window');
const inside = await probe('pixels', { path: box.shot, points: [[box.frame.x + 20, box.frame.y + box.frame.height - 20]] });
check(inside[0] && Math.max(...inside[0]) < 110, 'the message box is dark: ' + JSON.stringify(inside));
await waitFor(async () => probe('no-message-box'), 'the message box to close');

// A confirmation answers what the user pressed.
const answers = [];
for (const action of ['cancel', 'ok']) {
  const pressing = probe('message-box', { action });
  answers.push(confirm('Remplacer le fichier ?'));
  const pressed = await pressing;
  check(pressed.found && pressed.title === 'Ombrilane II' && pressed.text === 'Remplacer le fichier ?',
        'the confirmation box: ' + JSON.stringify(pressed));
}
check(JSON.stringify(answers) === '[false,true]', 'confirm answers Cancel and OK: ' + JSON.stringify(answers));

// The file chooser is dark too; Escape leaves it as a user would.
$('open-image').click();
const opening = await probe('chooser', { action: 'escape', settle: 1200, shot: params.shots + '/window-dark-chooser.png' });
check(opening.found && opening.closed, 'the open dialog is shown and closed by Escape');
const f = opening.frame;
const chooserPixels = await probe('pixels', { path: opening.shot, points: [
  [f.x + Math.round(f.width / 2), f.y + Math.round(f.height / 2)], [f.x + 30, f.y + f.height - 30]] });
check(chooserPixels.every((p) => p && Math.max(...p) < 110), 'the file chooser is dark: ' + JSON.stringify(chooserPixels));
