// The run after a close: what the page held when the window was closed came back.
check($('bat-size').value === '64x32', 'BAT size after the restart: ' + $('bat-size').value);
check($('offset-x').value === '5', 'Offset X after the restart: ' + $('offset-x').value);
check($('bat-big-endian').checked, 'BAT big-endian after the restart');
check($('pal-big-endian').checked, 'palette big-endian after the restart');
check(!$('tiles-big-endian').checked, 'tiles little-endian after the restart');
