// What lives in the scene: the ground (a plain sprite), the hero (a Spine
// skeleton), the kestrel (a DragonBones armature) and the campfire (a particle
// system). The pictures, skeletons and atlases are files of the bundle's
// assets folder, made by tools/demo-assets/.
var NODE_ORIGIN_Y = -300;  // the ground's top edge

// A plain quad on its own node: the rectangle [left, bottom, right, top] of
// the node's space, its bottom and top edges in their colours (ABGR words).
function makeQuad(scene, name, rectangle, bottomColour, topColour) {
  if (!scene.quadEffect) {
    scene.quadBase = scene.effect('sprite');
    scene.quadEffect = new renderer.EffectVariant(scene.quadBase);
    scene.quadFormat = new gfx.VertexFormatNative([
      { name: 'a_position', type: 5126, num: 2 }, { name: 'a_uv0', type: 5126, num: 2 },
      { name: 'a_color', type: 5121, num: 4, normalize: true }]);
  }
  var bytes = new ArrayBuffer(4 * 20), colours = new Uint32Array(bytes);
  // Bottom-left, bottom-right, top-left, top-right.
  [bottomColour, bottomColour, topColour, topColour].forEach(function (c, i) { colours[i * 5 + 4] = c; });
  var list = new renderer.RenderDataList();
  list.updateMesh(0, new Float32Array(bytes), new Uint16Array([0, 1, 2, 2, 1, 3]));
  var sprite = new renderer.SimpleSprite2D();
  sprite.setVertexFormat(scene.quadFormat);
  sprite.setRenderDataList(list);
  sprite.setLocalData(new Float32Array(rectangle));
  sprite.setDirty(new Uint32Array([0x2 | 0x1]));  // vertices and opacity
  sprite.updateEffect(0, scene.quadEffect);
  var node = scene.addNode(name);
  node.setAssembler(sprite);
  return { node: node, sprite: sprite, list: list };
}

// The ground, shaded from its top edge down, out to the window's edges. It
// is the scene's first draw and opaque (see backdrop.js).
function makeGround(scene) {
  var view = scene.view;
  var ground = makeQuad(scene, 'ground', [-view.width / 2, -view.height / 2, view.width / 2, NODE_ORIGIN_Y],
                        0xff140f1a, 0xff2f4a2c);
  scene.onLayout(function (view) {
    ground.sprite.setLocalData(new Float32Array([-view.width / 2, -view.height / 2, view.width / 2, NODE_ORIGIN_Y]));
    ground.sprite.setDirty(new Uint32Array([0x2 | 0x1]));
  });
  return ground;
}

// Two crossed logs under the fire.
function makeLogs(scene, x, y) {
  return [-13, 13].map(function (degrees, i) {
    var log = makeQuad(scene, 'log ' + i, [-88, -13, 88, 13], 0xff1c2a45, 0xff3a5c8a);
    log.node.setPosition(x, y - 6);
    log.node.setRotation(degrees);
    return log;
  });
}

function meshEffect(scene) {
  if (!scene.meshEffect) {
    scene.meshEffect = scene.effect('mesh', { texture: { name: 'texture', type: 29, value: null } });
  }
  return scene.meshEffect;
}

// The hero: idle, walk and wave, cross-faded; next() moves to the following one.
function makeHero(scene, image, x, y, scale) {
  var files = jsb.fileUtils;
  var atlas = files.getStringFromFile('assets/hero.atlas');
  var texture = textureFromImage(image), page = middlewarePage(texture, image);
  if (!spine.initSkeletonData('hero', files.getStringFromFile('assets/hero.json'), atlas, { 'hero.png': page }, 1)) {
    throw new Error('the hero skeleton did not load');
  }
  var skeleton = new spine.SkeletonAnimation();
  skeleton.initWithUUID('hero');
  var node = scene.addNode('hero');
  node.setPosition(x, y);
  node.setScale(scale);
  node.setAssembler(new renderer.CustomAssembler());
  skeleton.bindNodeProxy(node.proxy);
  skeleton.setEffect(meshEffect(scene));
  var names = ['idle', 'walk', 'wave'];
  names.forEach(function (from) {
    names.forEach(function (to) { if (from !== to) skeleton.setMix(from, to, 0.25); });
  });
  skeleton.setAnimation(0, 'idle', true);
  return {
    node: node,
    skeleton: skeleton,
    texture: texture,
    page: page,
    animation: function () { return skeleton.getCurrent(0).getAnimation().getName(); },
    next: function () {
      var now = names.indexOf(this.animation());
      skeleton.setAnimation(0, names[(now + 1) % names.length], true);
      return this.animation();
    }
  };
}

// The kestrel: flap and glide, faded into each other.
function makeKestrel(scene, image, x, y) {
  var files = jsb.fileUtils;
  var factory = dragonBones.CCFactory.getInstance();
  if (!factory.parseDragonBonesData(files.getStringFromFile('assets/kestrel_ske.json'), 'kestrel')) {
    throw new Error('the kestrel armature did not load');
  }
  var texture = textureFromImage(image), page = middlewarePage(texture, image);
  if (!factory.parseTextureAtlasData(files.getStringFromFile('assets/kestrel_tex.json'), page, 'kestrel')) {
    throw new Error('the kestrel atlas did not load');
  }
  var display = factory.buildArmatureDisplay('kestrel', 'kestrel');
  var node = scene.addNode('kestrel');
  node.setPosition(x, y);
  node.setScale(0.85);
  node.setAssembler(new renderer.CustomAssembler());
  display.bindNodeProxy(node.proxy);
  var variant = new renderer.EffectVariant(meshEffect(scene));
  display.setEffect(variant);
  factory.add(display.armature());
  display.getAnimation().play('flap', 0);
  return {
    node: node,
    display: display,
    variant: variant,
    texture: texture,
    page: page,
    animation: function () { return display.getAnimation().getLastAnimationName(); },
    next: function () {
      var next = this.animation() === 'flap' ? 'glide' : 'flap';
      display.getAnimation().fadeIn(next, 0.3, 0);
      return this.animation();
    }
  };
}

// The campfire: sparks born along its logs, rising, shrinking and going from
// yellow to a dark red, added onto what lies behind them.
function makeCampfire(scene, image, x, y) {
  var texture = textureFromImage(image);
  var effect = scene.effect('particle', { texture: { name: 'texture', type: 29, value: texture } },
                            [0x0302, 0x0001]);  // SRC_ALPHA, ONE
  var node = scene.addNode('campfire');
  node.setPosition(x, y);
  node.setAssembler(new renderer.CustomAssembler());
  var system = new middleware.ParticleSimulator();
  system.emitterMode = 0;
  system.positionType = 0;
  system.totalParticles = 160;
  system.emissionRate = 90;
  system.duration = -1;
  system.life = 1.1;
  system.lifeVar = 0.4;
  system.speed = 150;
  system.speedVar = 50;
  system.angle = 90;
  system.angleVar = 14;
  system.startSize = 54;
  system.startSizeVar = 14;
  system.endSize = 10;
  system.setGravity(0, 40, 0);
  system.setPosVar(34, 4, 0);
  system.setStartColor(255, 196, 72, 230);
  system.setStartColorVar(0, 30, 20, 20);
  system.setEndColor(200, 40, 20, 0);
  system.setEndColorVar(0, 0, 0, 0);
  system.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
  system.bindNodeProxy(node.proxy);
  var variant = new renderer.EffectVariant(effect);
  system.setEffect(variant);
  system.onEnable();
  system.reset();
  return { node: node, system: system, texture: texture, effect: effect, variant: variant };
}

window.makeGround = makeGround;
window.makeLogs = makeLogs;
window.makeHero = makeHero;
window.makeKestrel = makeKestrel;
window.makeCampfire = makeCampfire;
