// The page loaded again after its process ended: the bridge answers as before.
check(document.title === 'Ombrilane II' && $('run-conversion') !== null, 'the page is back');
check(await probe('loads') === 2, 'the page was loaded twice: ' + await probe('loads'));
const answer = await rejection(shell.invoke('run_conversion', {}));
check(typeof answer === 'string' && answer.startsWith('invalid args `inputPath` for command `run_conversion`'),
      'the bridge answers: ' + answer);
