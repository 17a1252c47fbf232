// A window-state file with a size beyond every monitor (1e9 by 1e9): the size is not
// applied, the window opens with its configured size at the saved position.
const win = await probe('window');
check(win.width === 1400 && win.height === 920, 'the configured size: ' + win.width + 'x' + win.height);
check(win.x === 40 && win.y === 30, 'the saved position: ' + win.x + ',' + win.y);
