// The demo game. It grows with every subsystem of the runtime.
console.log('demo: main.js started, window ' + window.innerWidth + 'x' + window.innerHeight);

// A link of the "vodivizarev" scheme given as the first argument arrives here,
// as the very same string it was.
window.onNativeCallback = function (link) {
  console.log('demo: link received (' + link.length + ' characters): ' + JSON.stringify(link));
};

require('sprite.js');
require('label.js');

// Local storage keeps its values across runs of the program.
var visits = Number(sys.localStorage.getItem('demo.visits') || 0) + 1;
sys.localStorage.setItem('demo.visits', String(visits));
console.log('demo: run number ' + visits + ', writable folder ' + jsb.fileUtils.getWritablePath());
window.drawLabelText('Kestrel  \u2022  run ' + visits);

var frames = 0;
window.gameTick = function (ms) {
  frames++;
  window.drawSprite(ms / 1000);
  if (frames % 120 === 1) {
    console.log('demo: frame ' + frames + ' at ' + ms.toFixed(1) + ' ms since the engine started');
  }
  if (frames === 180) {
    // Shows how an uncaught script error is reported; the game goes on.
    throw new Error('demo: a deliberate error at frame 180');
  }
};

jsb.onKeyDown = function (event) {
  if (event.keyCode === 66) window.toggleSpriteBatch();  // B
  console.log('demo: key down ' + event.keyCode + (event.shiftKey ? ' +shift' : '') + (event.ctrlKey ? ' +ctrl' : ''));
};
jsb.onKeyUp = function (event) {
  console.log('demo: key up ' + event.keyCode);
};
jsb.onMouseDown = function (event) {
  console.log('demo: mouse down button ' + event.button + ' at ' + event.x + ',' + event.y);
};
jsb.onResize = function (size) {
  console.log('demo: resized to ' + size.width + 'x' + size.height);
};
