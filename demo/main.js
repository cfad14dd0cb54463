// The demo game: an evening by a campfire. A hero (a Spine skeleton) stands on
// the left, a kestrel (a DragonBones armature) hovers on the right, sparks rise
// from the fire between them and outlined labels name them; all of it is a
// node tree drawn by the "renderer" namespace's forward renderer through the
// render flow, over a sky drawn straight through "__gl". Music loops, Space
// rings a chime, a line shows the day's best flight fetched with
// XMLHttpRequest, and the corner shows the frame time and the draw calls.
//   H  the hero's next animation      K  the kestrel's next animation
//   Space  a chime                    B  the sky by single GL calls or one command batch
console.log('demo: main.js started, window ' + window.innerWidth + 'x' + window.innerHeight);

// A link of the "vodivizarev" scheme given as the first argument arrives here,
// as the very same string it was.
window.onNativeCallback = function (link) {
  console.log('demo: link received (' + link.length + ' characters): ' + JSON.stringify(link));
};

require('scene.js');
require('backdrop.js');
require('labels.js');
require('actors.js');
require('board.js');

var KEY = { B: 66, H: 72, K: 75, SPACE: 32 };
var HERO_AT = [-560, -330], KESTREL_AT = [500, 20], FIRE_AT = [-10, -335];
// While the hero walks he paces between these, turning at each end.
var HERO_PATH = { left: -820, right: -240, speed: 190 };
var HERO_SCALE = 0.9, HERO_TAG_HEIGHT = 520;

// Local storage keeps its values across runs of the program.
var visits = Number(sys.localStorage.getItem('demo.visits') || 0) + 1;
sys.localStorage.setItem('demo.visits', String(visits));
console.log('demo: run number ' + visits + ', writable folder ' + jsb.fileUtils.getWritablePath());

var scene = makeScene();
var ground = makeGround(scene);
// The corner and the bottom line exist from the first frame, so the scene's
// last draw is always a label (see backdrop.js).
var hud = makeLabel(scene, 'hud', 0, 0, { font: 'regular', size: 26, align: 'left', outlineSize: 2 });
var help = makeLabel(scene, 'help', 0, 0, { font: 'regular', size: 30, colour: [236, 232, 255, 255], outlineSize: 3 });
// In the window's top-left corner and along its bottom, whatever its size.
scene.onLayout(function (view) {
  hud.node.setPosition(-view.width / 2 + 24, view.height / 2 - 34);
  help.node.setPosition(0, -view.height / 2 + 44);
});
jsb.onResize = function (event) {
  scene.resize(event.width, event.height);
  console.log('demo: laid out for a window of ' + event.width + 'x' + event.height);
};
help.setText('H  hero animation     K  kestrel animation     Space  chime     B  sky by GL calls or batch');
var game = { hero: null, kestrel: null, logs: null, fire: null, title: null, tags: null, board: null, boardSource: null };

loadImages({ hero: 'assets/hero.png', kestrel: 'assets/kestrel_tex.png', spark: 'assets/spark.png' },
  function (images, failed) {
    if (!images) {
      console.log('demo: ' + failed + ' did not load');
      return;
    }
    game.hero = makeHero(scene, images.hero, HERO_AT[0], HERO_AT[1], HERO_SCALE);
    game.kestrel = makeKestrel(scene, images.kestrel, KESTREL_AT[0], KESTREL_AT[1]);
    game.logs = makeLogs(scene, FIRE_AT[0], FIRE_AT[1]);
    game.fire = makeCampfire(scene, images.spark, FIRE_AT[0], FIRE_AT[1]);
    game.title = makeLabel(scene, 'title', 0, 420,
                           { size: 112, colour: [255, 212, 92, 255], outline: [92, 34, 20, 255], outlineSize: 6 });
    game.title.setText('Kestrel');
    game.tags = {
      hero: makeLabel(scene, 'hero tag', HERO_AT[0], HERO_AT[1] + HERO_TAG_HEIGHT, { size: 34, outlineSize: 3 }),
      kestrel: makeLabel(scene, 'kestrel tag', KESTREL_AT[0], KESTREL_AT[1] + 190, { size: 34, outlineSize: 3 })
    };
    game.tags.hero.setText('hero: ' + game.hero.animation());
    game.tags.kestrel.setText('kestrel: ' + game.kestrel.animation());
    game.board = makeLabel(scene, 'board', 0, 322, { font: 'regular', size: 38, colour: [255, 246, 230, 255] });
    game.boardSource = makeLabel(scene, 'board source', 0, 276,
                                 { font: 'regular', size: 22, colour: [200, 196, 230, 255], outlineSize: 2 });
    game.board.setText('Best flight today: asking...');
    fetchBoard(function (board, source) {
      if (!board) {
        game.board.setText('Best flight today: unknown');
        console.log('demo: the board could not be read from ' + source);
        return;
      }
      var score = String(board.score).replace(/\B(?=(\d{3})+$)/g, ' ');
      game.board.setText(board.title + ': ' + score + ' by ' + board.pilot);
      game.boardSource.setText(source.indexOf('http') === 0 ? 'fetched with XMLHttpRequest from ' + source
                                                            : 'read from ' + source);
      console.log('demo: best flight ' + board.score + ' by ' + board.pilot + ', from ' + source);
    });
    var music = jsb.AudioEngine.play2d('assets/music.ogg', true, 0.5);
    console.log('demo: music ' + (music >= 0 ? 'playing, looped ' + jsb.AudioEngine.isLoop(music) : 'did not start'));
    console.log('demo: scene ready: hero ' + game.hero.animation() + ', kestrel ' + game.kestrel.animation() +
                ', campfire, labels');
  });

// Frame time averaged over half a second; draw calls of the last frame (the
// scene's, counted by the renderer, and the sky's).
var lastTick = -1, started = -1, period = { frames: 0, milliseconds: 0, since: 0 }, drawCalls = 0, logged = -1e9;
function updateHud(now) {
  if (now - period.since < 500 || period.frames === 0) return;
  var frameTime = (period.milliseconds / period.frames).toFixed(1);
  var text = frameTime + ' ms a frame   ' + drawCalls + ' draw calls   sky: ' +
             (BACKDROP.usesBatch() ? 'one command batch' : 'single GL calls') + '   run ' + visits;
  hud.setText(text);
  period = { frames: 0, milliseconds: 0, since: now };
  if (now - logged >= 4000) {
    logged = now;
    console.log('demo: ' + text + (game.fire ? ', ' + game.fire.system.getParticleCount() + ' sparks' : ''));
  }
}

var heroX = HERO_AT[0], heroHeading = 1;
function walkHero(seconds) {
  if (game.hero.animation() !== 'walk') return;
  heroX += heroHeading * HERO_PATH.speed * seconds;
  if (heroX > HERO_PATH.right || heroX < HERO_PATH.left) {
    heroX = Math.max(HERO_PATH.left, Math.min(HERO_PATH.right, heroX));
    heroHeading = -heroHeading;
  }
  game.hero.node.setPosition(heroX, HERO_AT[1]);
  game.hero.node.setScale(heroHeading * HERO_SCALE, HERO_SCALE);
  game.tags.hero.node.setPosition(heroX, HERO_AT[1] + HERO_TAG_HEIGHT);
}

window.gameTick = function (ms) {
  if (started < 0) started = period.since = ms;
  var seconds = lastTick < 0 ? 0 : Math.min(0.1, (ms - lastTick) / 1000);
  if (lastTick >= 0) { period.frames++; period.milliseconds += ms - lastTick; }
  lastTick = ms;
  if (game.hero) walkHero(seconds);
  BACKDROP.draw(scene.width, scene.height, (ms - started) / 1000);
  scene.device.resetDrawCalls();
  scene.render(seconds);
  drawCalls = scene.device.getDrawCalls() + BACKDROP.drawCalls;
  updateHud(ms);
};

jsb.onKeyDown = function (event) {
  if (event.keyCode === KEY.B) {
    console.log('demo: sky drawn with ' + (BACKDROP.toggle() ? 'one command batch' : 'single GL calls'));
  } else if (event.keyCode === KEY.SPACE) {
    var id = jsb.AudioEngine.play2d('assets/chime.ogg', false, 0.9);
    console.log('demo: chime ' + (id >= 0 ? 'rings' : 'did not play'));
  } else if (event.keyCode === KEY.H && game.hero) {
    var hero = game.hero.next();
    if (hero !== 'walk') {
      // Done walking, he turns back to the fire.
      heroHeading = 1;
      game.hero.node.setScale(HERO_SCALE, HERO_SCALE);
    }
    game.tags.hero.setText('hero: ' + hero);
    console.log('demo: hero plays ' + hero);
  } else if (event.keyCode === KEY.K && game.kestrel) {
    var kestrel = game.kestrel.next();
    game.tags.kestrel.setText('kestrel: ' + kestrel);
    console.log('demo: kestrel plays ' + kestrel);
  }
};
