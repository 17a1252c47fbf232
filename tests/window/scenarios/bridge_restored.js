// The second run: the window state and the local storage of the first run came back.
const restored = await probe('window');
check(restored.width === 1000 && restored.height === 700, 'restored size: ' + restored.width + 'x' + restored.height);
check(restored.x === 40 && restored.y === 30, 'restored position: ' + restored.x + ',' + restored.y);
check(localStorage.getItem('ombrilane-window-probe') === 'kept', 'local storage was kept');
