// Scenario of bench/page_idle_cpu.sh: the unsaved-changes mark is set the way a user
// most often sets it, by a wheel step over the output view, then the page is left alone.
//@step marked
const view = document.getElementById('output-canvas');
view.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }));
const dirty = document.getElementById('save-project').classList.contains('btn--dirty');
return { failures: dirty ? [] : ['the unsaved-changes mark did not come on'], wait: 40000 };
//@step after
return {};
