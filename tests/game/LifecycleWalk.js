// The lifecycle walk, run as a game's main.js by the real program: a seeded
// random sequence of valid calls over a few hundred frames of the render flow,
// as a game makes them. Nodes are made, moved, reparented and destroyed under
// a sprite scene; Spine skeletons (live and cached), DragonBones armatures
// (live and cached) and particle systems are made on them, played, changed,
// moved between nodes and destroyed; their listeners act on what they hear
// (play another animation, stop or dispose their own emitter, remove
// themselves); Spine data is disposed and loaded again while skeletons use
// it, DragonBones data and atlases are removed while armatures use them, the
// DragonBones pools are capped and emptied, attachments move between
// skeletons, armatures become children of other armatures' slots, the script
// world restarts with everything alive and the program ends with everything
// alive. Collections run between the steps.
//
// The walk knows what is alive: a call on a live object that throws, or a
// probe of a live object that the bindings refuse, fails the walk, which then
// prints "LIFECYCLE FAILED" with the seed, the step and its last steps, and
// ends. Every step is printed first as "LW <seed> <step> w<world> f<frame>
// <call>", so the steps before a crash are in the output too.
//
// LIFECYCLE_CONFIG (written in front of this file): `seed`; `frames`, the
// frames of the whole walk; `restarts`, how many times the script world
// restarts; `stepsPerFrame`, the most steps in a frame. In front of it stand
// the sprite-scene and Spine-scene helpers and the exports, whose files lie
// beside main.js: SPINE_EXPORTS (uuid -> { json, atlas, animations, skins,
// swapSlot, swapAttachment }) and DRAGONBONES_EXPORTS (name -> { skeleton,
// atlas, armature, animations, childSlot }).
(function () {
  'use strict';
  var config = LIFECYCLE_CONFIG;
  var gc = globalThis.forceGC;
  var log = console.log.bind(console);
  var storage = sys.localStorage;
  var KEY = 'lifecycle-walk';

  // The walk's place survives the restarts of the script world.
  var walk = JSON.parse(storage.getItem(KEY) || 'null') ||
    { world: 0, step: 0, frame: 0, rng: (Math.imul(config.seed, 2654435761) >>> 0) || 1, ends: null,
      made: {}, did: {}, acted: 0 };
  walk.world++;

  // A small seeded generator (xorshift32), so a seed replays its walk.
  function next() {
    var s = walk.rng;
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    walk.rng = s;
    return s;
  }
  function below(n) { return n > 0 ? next() % n : 0; }
  function chance(percent) { return below(100) < percent; }
  function pick(list) { return list[below(list.length)]; }
  function between(low, high) { return low + (next() / 4294967296) * (high - low); }
  function keys(object) { return Object.keys(object).sort(); }

  if (!walk.ends) {
    for (var warm = 0; warm < 16; warm++) next();
    // The frames at which each world ends: the last one closes the program.
    walk.ends = [];
    for (var r = 0; r < config.restarts; r++) walk.ends.push(Math.floor(between(0.15, 0.85) * config.frames));
    walk.ends.sort(function (a, b) { return a - b; });
    walk.ends.push(config.frames);
  }
  var worldEnd = walk.ends[walk.world - 1];

  // ---- The log of steps and the failures ----
  var recent = [];
  var failed = false;
  function note(call) {
    var line = 'LW ' + config.seed + ' ' + walk.step + ' w' + walk.world + ' f' + walk.frame + ' ' + call;
    log(line);
    recent.push(line);
    if (recent.length > 30) recent.shift();
  }
  function text(value) {
    try { return String(value && value.stack || value).slice(0, 400); } catch (e) { return '(unprintable)'; }
  }
  function fail(message) {
    if (failed) return;
    failed = true;
    log('LIFECYCLE FAILED seed=' + config.seed + ' step=' + walk.step + ' world=' + walk.world + ' frame=' +
        walk.frame + ': ' + message);
    recent.forEach(function (line) { log('LIFECYCLE LAST ' + line); });
    window.gameTick = function () {};
    close();
  }
  function expect(condition, what) { if (!condition && !failed) fail(what); }
  // The program's audit of its native-object map (builds with test hooks):
  // every entry's class must be that of the live native behind it. Run after
  // every step, so a fault shows on the step that makes it.
  var auditMap = jsb.auditNativePtrToSeObjectMap;
  function audit(when) {
    if (failed || !auditMap) return;
    walk.audits = (walk.audits || 0) + 1;
    var faults = auditMap.call(jsb);
    if (faults) fail('the native-object map audit ' + when + ' found: ' + faults);
  }
  // Runs a call the walk makes on objects it knows to be alive: a throw is a refusal.
  function valid(what, body) {
    if (failed) return undefined;
    try {
      return body();
    } catch (e) {
      fail('a valid call was refused: ' + what + ': ' + text(e));
      return undefined;
    }
  }

  // ---- The scene: a sprite scene and nodes of its second pool unit ----
  var PARTICLE_TEMPLATE = { id: 4, name: 'particle', vert: MESH_VERTEX.replace('cc_matWorld * ', ''),
                            frag: MESH_FRAGMENT, defines: [] };
  var ARMATURE_TEMPLATE = { id: 3, name: 'armature', vert: MESH_VERTEX, frag: MESH_FRAGMENT, defines: [] };
  var SPRITES = 6;
  var world = makeSpriteScene(SPRITES, 24, [SPINE_TEMPLATE, ARMATURE_TEMPLATE, PARTICLE_TEMPLATE]);
  for (var s = 0; s < SPRITES; s++) world.place(s, between(-400, 400), between(-300, 300));
  world.variant('red', [1, 0, 0, 1]);
  world.variant('green', [0, 1, 0, 1]);

  // Unit 1 of the node pool holds the nodes the walk makes; their parents are
  // the scene's root, its sprites or other nodes of the walk.
  var UNIT = 1;
  var unit = addNodeUnit(world.pool, UNIT);

  var serial = 0;
  var nodes = [];      // the walk's nodes: { id, slot, proxy, parent (a node, or null under a scene node), content }
  var contents = [];   // what lives on nodes: { id, kind, object, node, ... }
  function label(thing) { return thing.kind ? thing.kind + '#' + thing.id : 'node#' + thing.id; }
  function freeSlot() {
    var used = nodes.map(function (n) { return n.slot; });
    for (var slot = 0; slot < SLOTS; slot++) if (used.indexOf(slot) < 0) return slot;
    return -1;
  }
  function sceneParents() { return [[0, 0]].concat(world.sprites.map(function (sprite, i) { return [0, i + 1]; })); }
  function descendsFrom(node, ancestor) {
    for (var at = node; at; at = at.parent) if (at === ancestor) return true;
    return false;
  }
  function linkNode(node, parent) {
    var slot = node.slot;
    node.parent = parent && parent.proxy ? parent : null;
    var at = node.parent ? [UNIT, node.parent.slot] : parent;
    unit.parent[slot * 2] = at[0];
    unit.parent[slot * 2 + 1] = at[1];
    unit.dirty[slot] |= NODE_LOCAL | NODE_OPACITY;
    node.proxy.notifyUpdateParent();
  }
  function makeNode() {
    var slot = freeSlot();
    if (slot < 0) return null;
    var node = { id: ++serial, slot: slot, proxy: null, parent: null, content: null };
    for (var t = 0; t < 10; t++) unit.trs[slot * 10 + t] = 0;
    unit.trs[slot * 10 + 6] = 1;
    unit.trs[slot * 10 + 7] = unit.trs[slot * 10 + 8] = unit.trs[slot * 10 + 9] = 1;
    unit.trs[slot * 10] = between(-300, 300);
    unit.trs[slot * 10 + 1] = between(-250, 250);
    unit.sign[slot * 2 + 1] = 1;
    for (var m = 0; m < 16; m++) unit.localMat[slot * 16 + m] = unit.worldMat[slot * 16 + m] = m % 5 === 0 ? 1 : 0;
    unit.opacity[slot] = 255;
    unit.dirty[slot] = NODE_LOCAL | NODE_OPACITY | NODE_RENDER;
    node.proxy = new renderer.NodeProxy(UNIT, slot, 'walk' + node.id, 'walk');
    node.proxy.setAssembler(new renderer.CustomAssembler());
    linkNode(node, nodes.length && chance(40) ? pick(nodes) : pick(sceneParents()));
    nodes.push(node);
    return node;
  }
  // Destroys the node after its children and their contents, as a game destroys a subtree.
  function destroyNode(node) {
    nodes.filter(function (child) { return child.parent === node; }).forEach(destroyNode);
    if (node.content) destroyContent(node.content);
    node.proxy.destroyImmediately();
    unit.parent[node.slot * 2] = unit.parent[node.slot * 2 + 1] = -1;
    unit.dirty[node.slot] = 0;
    nodes.splice(nodes.indexOf(node), 1);
  }
  function emptyNode() {
    var empty = nodes.filter(function (n) { return !n.content; });
    return empty.length ? pick(empty) : makeNode();
  }

  // ---- Effects and textures ----
  // Skeletons take an effect of their own or the shared one; armatures a
  // variant of the shared one.
  var sharedEffects = {};
  function sharedEffect(program) { return sharedEffects[program] || (sharedEffects[program] = meshEffect(program)); }
  function spineEffectFor() { return chance(50) ? sharedEffect('spine') : meshEffect('spine'); }
  function armatureEffectFor() { return new renderer.EffectVariant(sharedEffect('armature')); }
  function plainTexture(colour) {
    var texture = new gfx.Texture2D();
    var texels = new Uint8Array(16);
    for (var t = 0; t < 16; t += 4) texels.set(colour, t);
    texture.init(gfx.Device.getInstance(), { width: 2, height: 2, glFormat: 0x1908, minFilter: 0, magFilter: 0,
                                             mipFilter: -1, images: [texels] });
    return texture;
  }
  function particleEffect() {
    var effect = new renderer.EffectNative();
    effect.init([{ _passes: [{ _programName: 'particle', _stage: 'opaque', _cullMode: 0,
      _properties: { texture: { name: 'texture', type: 29,
                                value: plainTexture([255, below(256), below(256), 255]) } } }] }]);
    return effect;
  }
  function colour() { return { r: below(256), g: below(256), b: below(256), a: 255 }; }
  function smallPage() {
    var pixels = new Uint8Array(64);
    for (var p = 0; p < 64; p += 4) pixels.set([below(256), below(256), below(256), 255], p);
    return middlewarePage(4, 4, pixels);
  }

  // ---- Spine data and skeletons ----
  var files = jsb.FileUtils.getInstance();
  // An export with its files' text in place of their names.
  function readExport(exported, fields) {
    var read = Object.assign({}, exported);
    fields.forEach(function (field) {
      read[field] = files.getStringFromFile(exported[field]);
      expect(read[field], 'no text in ' + exported[field]);
    });
    return read;
  }
  var SPINE = {};
  keys(SPINE_EXPORTS).forEach(function (uuid) { SPINE[uuid] = readExport(SPINE_EXPORTS[uuid], ['json', 'atlas']); });
  var spineHolds = {};  // uuid -> the holds the walk has on its data (initSkeletonData and retainSkeletonData)
  var spineGeneration = {};  // uuid -> how many times its data was loaded from nothing held
  function spineUsers(uuid) { return contents.filter(function (c) { return c.uuid === uuid; }); }
  function spineLoaded() { return keys(SPINE).filter(function (uuid) { return spineHolds[uuid] > 0; }); }
  function loadSpine(uuid) {
    var exported = SPINE[uuid], pages = {};
    parseAtlas(exported.atlas).forEach(function (page) { pages[page.name] = smallPage(); });
    if (!spineHolds[uuid] && !spineUsers(uuid).length) spineGeneration[uuid] = (spineGeneration[uuid] || 0) + 1;
    var data = spine.initSkeletonData(uuid, exported.json, exported.atlas, pages, 1);
    expect(data, 'initSkeletonData(' + uuid + ') gave no data');
    spineHolds[uuid] = (spineHolds[uuid] || 0) + 1;
  }

  function holdOn(content, node) {
    walk.made[content.kind] = (walk.made[content.kind] || 0) + 1;
    content.node = node;
    node.content = content;
    contents.push(content);
    return content;
  }
  var SPINE_LISTENERS = { start: 'setStartListener', complete: 'setCompleteListenerNative', end: 'setEndListener',
                          event: 'setEventListener' };
  function spineListener(content, event) {
    return function (entry) {
      if (failed || !content.alive) return;
      var animation = entry && entry.getAnimation();
      expect(animation && typeof animation.getName() === 'string', label(content) + ' ' + event + ' entry has no animation');
      heard('spine.' + event);
      if (depth > 1) return;
      actOnHearing(content, event, [
        function playAnother() { content.object.setAnimation(below(2), pick(content.exported.animations), chance(50)); },
        function queueAnother() { content.object.addAnimation(0, pick(content.exported.animations), false, 0.1); },
        function clearTracks() { content.object.clearTracks(); },
        function removeListener() { content.object[SPINE_LISTENERS[event]](null); },
        function destroySelf() { destroyContent(content); }
      ]);
    };
  }
  function makeSkeleton(uuid, node) {
    var boy = new spine.SkeletonAnimation();
    boy.initWithUUID(uuid);
    var content = holdOn({ id: ++serial, kind: 'skeleton', uuid: uuid, generation: spineGeneration[uuid],
                           exported: SPINE[uuid], object: boy, alive: true,
                           effect: spineEffectFor() }, node);
    boy.bindNodeProxy(node.proxy);
    boy.setEffect(content.effect);
    keys(SPINE_LISTENERS).forEach(function (event) { boy[SPINE_LISTENERS[event]](spineListener(content, event)); });
    if (content.exported.skins.length > 1) boy.setSkin(pick(content.exported.skins.slice(1)));
    boy.setAnimation(0, pick(content.exported.animations), chance(70));
    return content;
  }
  function cachedSpineListener(content, event) {
    return function () {
      if (failed || !content.alive) return;
      heard('spineCache.' + event);
      if (depth > 1) return;
      actOnHearing(content, event, [
        function playAnother() { content.object.setAnimation(pick(content.exported.animations), chance(50)); },
        function queueAnother() { content.object.addAnimation(pick(content.exported.animations), false, 0.05); },
        function pause() { content.object.paused(chance(50)); },
        function destroySelf() { destroyContent(content); }
      ]);
    };
  }
  function makeCachedSkeleton(uuid, node) {
    var sharing = chance(50);
    var cached = new spine.SkeletonCacheAnimation(uuid, sharing);
    var content = holdOn({ id: ++serial, kind: 'cachedSkeleton', uuid: uuid, exported: SPINE[uuid], object: cached,
                           alive: true, effect: spineEffectFor() }, node);
    cached.bindNodeProxy(node.proxy);
    cached.setEffect(content.effect);
    cached.setStartListener(cachedSpineListener(content, 'start'));
    cached.setCompleteListener(cachedSpineListener(content, 'complete'));
    cached.setEndListener(cachedSpineListener(content, 'end'));
    if (content.exported.skins.length > 1) cached.setSkin(pick(content.exported.skins.slice(1)));
    cached.setAnimation(pick(content.exported.animations), chance(70));
    return content;
  }

  // ---- DragonBones data and armatures ----
  var DRAGONBONES = {};
  keys(DRAGONBONES_EXPORTS).forEach(function (name) {
    DRAGONBONES[name] = readExport(DRAGONBONES_EXPORTS[name], ['skeleton', 'atlas']);
  });
  var factory = dragonBones.CCFactory.getInstance();
  var dbLoaded = {};  // name -> { skeleton: bool, atlas: bool }
  function dbReady() { return keys(DRAGONBONES).filter(function (name) { return dbLoaded[name] && dbLoaded[name].skeleton && dbLoaded[name].atlas; }); }
  function loadDragonBones(name, which) {
    var exported = DRAGONBONES[name];
    var loaded = dbLoaded[name] || (dbLoaded[name] = { skeleton: false, atlas: false });
    if (which !== 'atlas' && !loaded.skeleton) {
      expect(factory.parseDragonBonesData(exported.skeleton, name), 'parseDragonBonesData(' + name + ') failed');
      loaded.skeleton = true;
    }
    if (which !== 'skeleton' && !loaded.atlas) {
      expect(factory.parseTextureAtlasData(exported.atlas, smallPage(), name), 'parseTextureAtlasData(' + name + ') failed');
      loaded.atlas = true;
    }
  }
  function armatureListener(content) {
    return function (event) {
      if (failed || !content.alive) return;
      var type = event.type;
      expect(typeof type === 'string', label(content) + ' event without a type');
      var state = event.getAnimationState();
      if (state) expect(typeof state.getName() === 'string', label(content) + ' ' + type + ' state has no name');
      heard('dragonBones.' + type);
      if (depth > 1) return;
      actOnHearing(content, type, [
        function playAnother() {
          var animation = content.object.getAnimation();
          if (animation) animation.play(pick(content.exported.animations), below(3));
        },
        function fadeInAnother() {
          var animation = content.object.getAnimation();
          if (animation) animation.fadeIn(pick(content.exported.animations), 0.1, below(3));
        },
        function removeListener() {
          if (content.kind === 'armature') content.object.removeDBEventListener(type, null);
          else content.object.removeDBEventListener(type);
        },
        function capPools() { dragonBones.BaseObject.setMaxCount(0, below(3)); },
        function destroySelf() { destroyContent(content); }
      ]);
    };
  }
  var EVENT_TYPES = ['start', 'loopComplete', 'complete', 'fadeIn', 'fadeInComplete', 'fadeOut', 'fadeOutComplete',
                     'frameEvent'];
  function makeArmature(name, node) {
    var exported = DRAGONBONES[name];
    var made = factory.buildArmatureDisplay(exported.armature, name, '', name);
    expect(made, 'buildArmatureDisplay(' + exported.armature + ', ' + name + ') gave nothing');
    if (!made) return null;
    var content = holdOn({ id: ++serial, kind: 'armature', dataName: name, exported: exported, object: made,
                           alive: true, effect: armatureEffectFor(), children: [] }, node);
    made.bindNodeProxy(node.proxy);
    made.setEffect(content.effect);
    factory.add(made.armature());
    EVENT_TYPES.forEach(function (type) { if (chance(70)) made.addDBEventListener(type, null); });
    made.setDBEventCallback(armatureListener(content));
    made.getAnimation().play(pick(exported.animations), below(3));
    return content;
  }
  function makeCachedArmature(name, node) {
    var exported = DRAGONBONES[name];
    var cached = new dragonBones.CCArmatureCacheDisplay(exported.armature, name, name, chance(50));
    var content = holdOn({ id: ++serial, kind: 'cachedArmature', dataName: name, exported: exported, object: cached,
                           alive: true, effect: armatureEffectFor() }, node);
    cached.bindNodeProxy(node.proxy);
    cached.setEffect(content.effect);
    EVENT_TYPES.forEach(function (type) { if (chance(70)) cached.addDBEventListener(type); });
    cached.setDBEventCallback(armatureListener(content));
    cached.playAnimation(pick(exported.animations), below(3));
    return content;
  }

  // ---- Particles ----
  function particleListener(content, event) {
    return function () {
      if (failed || !content.alive) return;
      heard('particles.' + event);
      if (depth > 1) return;
      actOnHearing(content, event, [
        function stopSelf() { content.object.stop(); },
        function restart() { content.object.reset(); },
        function fewer() { content.object.totalParticles = 1 + below(8); },
        function destroySelf() { destroyContent(content); }
      ]);
    };
  }
  function makeParticles(node) {
    var p = new middleware.ParticleSimulator();
    var content = holdOn({ id: ++serial, kind: 'particles', object: p, alive: true, effect: particleEffect() }, node);
    p.emitterMode = below(2);
    p.positionType = below(3);
    p.totalParticles = 4 + below(40);
    p.emissionRate = between(10, 200);
    p.life = between(0.05, 0.6);
    p.duration = chance(30) ? -1 : between(0.05, 0.8);
    p.speed = between(0, 300);
    p.angle = between(0, 360);
    p.startSize = between(2, 20);
    p.endSize = between(2, 20);
    p.startRadius = between(0, 80);
    p.endRadius = between(0, 80);
    p.rotatePerS = between(-180, 180);
    p.setGravity(between(-100, 100), between(-600, 0), 0);
    p.setStartColor(255, below(256), below(256), 255);
    p.setEndColor(below(256), 255, below(256), 128);
    p.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
    p.bindNodeProxy(node.proxy);
    p.setEffect(content.effect);
    p.setStopCallback(particleListener(content, 'stop'));
    p.setFinishedCallback(particleListener(content, 'finished'));
    p.onEnable();
    p.reset();
    return content;
  }

  // ---- Destroying what lives on nodes, as the game's components do ----
  function destroyContent(content) {
    if (!content.alive) return;
    content.alive = false;
    var object = content.object;
    switch (content.kind) {
    case 'skeleton':
    case 'cachedSkeleton':
      object.stopSchedule();
      object.onDisable();
      break;
    case 'armature':
      content.children.slice().forEach(destroyContent);
      // A child armature is disposed in its parent's slot, which lets it go.
      if (content.childOf) content.childOf.children.splice(content.childOf.children.indexOf(content), 1);
      object.dispose();
      break;
    case 'cachedArmature':
      object.dispose();
      break;
    case 'particles':
      object.onDisable();
      object.bindNodeProxy(null);
      break;
    }
    if (content.node) content.node.content = null;
    contents.splice(contents.indexOf(content), 1);
    content.object = null;
    content.node = null;
  }

  // ---- Listeners that act on what they hear ----
  var heardEvents = {};
  var depth = 0;
  function heard(what) { heardEvents[what] = (heardEvents[what] || 0) + 1; }
  function actOnHearing(content, event, actions) {
    if (chance(60)) return;
    var action = pick(actions);
    ++walk.step;
    ++walk.acted;
    note('listener ' + label(content) + ' heard ' + event + ': ' + action.name);
    ++depth;
    valid(label(content) + ' listener ' + action.name, function () { action(); });
    --depth;
    audit('after listener ' + action.name);
  }

  // ---- The probe: every live object answers a plain call ----
  function probe() {
    nodes.forEach(function (node) {
      valid('node ' + label(node) + ' isValid', function () { expect(node.proxy.isValid(), label(node) + ' is not valid'); });
    });
    contents.slice().forEach(function (content) {
      var object = content.object;
      valid(label(content) + ' probe', function () {
        switch (content.kind) {
        case 'skeleton':
          // A skeleton that shared state data its owner took away has no state.
          var stateless = content.stateLost || (content.stateOwner && !content.stateOwner.alive);
          expect(object.getSkeleton() && (stateless || object.getState()) && typeof object.getTimeScale() === 'number',
                 label(content) + ' refused its probe');
          break;
        case 'cachedSkeleton':
          expect(typeof object.getTimeScale() === 'number' && object.getSkeleton(), label(content) + ' refused its probe');
          break;
        case 'armature':
          expect(object.armature() && object.getAnimation(), label(content) + ' refused its probe');
          break;
        case 'cachedArmature':
          expect(typeof object.getTimeScale() === 'number', label(content) + ' refused its probe');
          break;
        case 'particles':
          expect(typeof object.getParticleCount() === 'number' && typeof object.active() === 'boolean',
                 label(content) + ' refused its probe');
          break;
        }
      });
    });
  }

  // ---- The steps: each ready when what it needs is there ----
  function ofKind(kind) { return contents.filter(function (c) { return c.kind === kind; }); }
  function onNodes() { return contents.filter(function (c) { return c.node; }); }
  // Room for one more object on a node of its own (the pool unit has SLOTS slots).
  function room() { return contents.length < 40; }
  // Armatures neither in a slot nor holding a child there.
  function freeArmatures() { return ofKind('armature').filter(function (c) { return !c.childOf && !c.children.length; }); }
  function some(kind) { return ofKind(kind).length > 0; }
  var STEPS = [
    { name: 'makeNode', weight: 3, ready: function () { return nodes.length < 24; },
      run: function () { var n = makeNode(); return n ? label(n) : 'none free'; } },
    { name: 'destroyNode', weight: 2, ready: function () { return nodes.length > 4; },
      run: function () { var n = pick(nodes); destroyNode(n); return label(n); } },
    { name: 'moveNode', weight: 3, ready: function () { return nodes.length > 0; },
      run: function () {
        var n = pick(nodes);
        unit.trs[n.slot * 10] = between(-400, 400);
        unit.trs[n.slot * 10 + 1] = between(-300, 300);
        unit.trs[n.slot * 10 + 5] = between(-1, 1);
        unit.trs[n.slot * 10 + 7] = unit.trs[n.slot * 10 + 8] = between(0.3, 1.5);
        unit.opacity[n.slot] = below(256);
        unit.dirty[n.slot] |= NODE_LOCAL | NODE_OPACITY;
        return label(n);
      } },
    { name: 'reparentNode', weight: 2, ready: function () { return nodes.length > 1; },
      run: function () {
        var n = pick(nodes);
        var others = nodes.filter(function (o) { return !descendsFrom(o, n); });
        var parent = others.length && chance(50) ? pick(others) : pick(sceneParents());
        linkNode(n, parent);
        return label(n) + ' under ' + (parent.proxy ? label(parent) : parent.join(':'));
      } },
    { name: 'toggleVisit', weight: 1, ready: function () { return nodes.length > 0; },
      run: function () {
        var n = pick(nodes);
        if (chance(50)) n.proxy.disableVisit(); else n.proxy.enableVisit(true);
        return label(n);
      } },
    { name: 'moveSprite', weight: 1, ready: function () { return true; },
      run: function () {
        var i = below(SPRITES);
        world.place(i, between(-400, 400), between(-300, 300));
        world.setVariant(i, pick(['white', 'red', 'green']));
        return 'sprite ' + i;
      } },
    { name: 'loadSpineData', weight: 2, ready: function () { return true; },
      run: function () { var uuid = pick(keys(SPINE)); loadSpine(uuid); return uuid + ' holds ' + spineHolds[uuid]; } },
    { name: 'retainSpineData', weight: 1, ready: function () { return spineLoaded().length > 0; },
      run: function () {
        var uuid = pick(spineLoaded());
        expect(spine.retainSkeletonData(uuid), 'retainSkeletonData(' + uuid + ') gave nothing while held');
        spineHolds[uuid]++;
        return uuid + ' holds ' + spineHolds[uuid];
      } },
    { name: 'disposeSpineData', weight: 2, ready: function () { return spineLoaded().length > 0; },
      run: function () {
        var uuid = pick(spineLoaded());
        spine.disposeSkeletonData(uuid);
        spineHolds[uuid]--;
        return uuid + ' holds ' + spineHolds[uuid] + ', used by ' +
          contents.filter(function (c) { return c.uuid === uuid; }).length;
      } },
    { name: 'makeSkeleton', weight: 3, ready: function () { return room() && spineLoaded().length > 0; },
      run: function () { var c = makeSkeleton(pick(spineLoaded()), emptyNode()); return label(c) + ' of ' + c.uuid; } },
    { name: 'makeCachedSkeleton', weight: 2, ready: function () { return room() && spineLoaded().length > 0; },
      run: function () { var c = makeCachedSkeleton(pick(spineLoaded()), emptyNode()); return label(c) + ' of ' + c.uuid; } },
    { name: 'playSkeleton', weight: 4, ready: function () { return some('skeleton'); },
      run: function () {
        var c = pick(ofKind('skeleton')), boy = c.object, roll = below(8), anim = pick(c.exported.animations);
        if (roll === 0) boy.setAnimation(below(3), anim, chance(50));
        else if (roll === 1) boy.addAnimation(below(3), anim, chance(50), between(0, 0.5));
        else if (roll === 2) boy.setMix(anim, pick(c.exported.animations), between(0, 0.4));
        else if (roll === 3) boy.setEmptyAnimation(below(3), between(0, 0.3));
        else if (roll === 4) boy.clearTrack(below(3));
        else if (roll === 5) boy.setTimeScale(between(0.2, 3));
        else if (roll === 6) boy.paused(chance(30));
        else { boy.onDisable(); boy.onEnable(); }
        return label(c) + ' ' + ['set', 'add', 'mix', 'empty', 'clearTrack', 'timeScale', 'paused', 'reenable'][roll] + ' ' + anim;
      } },
    { name: 'changeSkeleton', weight: 3, ready: function () { return some('skeleton'); },
      run: function () {
        var c = pick(ofKind('skeleton')), boy = c.object, sk = boy.getSkeleton(), roll = below(7);
        if (roll === 0) boy.setSkin(pick(c.exported.skins));
        else if (roll === 1) boy.setToSetupPose();
        else if (roll === 2) { var bone = sk.getRootBone(); bone.setRotation(between(-90, 90)); boy.updateWorldTransform(); }
        else if (roll === 3) { var slot = boy.findSlot(c.exported.swapSlot); if (slot) slot.getColor().r = between(0, 1); }
        else if (roll === 4) boy.setColor(colour());
        else if (roll === 5) { boy.setDebugBonesEnabled(chance(50)); boy.setUseTint(chance(50)); }
        else expect(boy.getBoundingBox(), label(c) + ' has no bounding box');
        return label(c) + ' ' + ['skin', 'setupPose', 'rotateRoot', 'slotColour', 'colour', 'debug', 'box'][roll];
      } },
    { name: 'changeCachedSkeleton', weight: 3, ready: function () { return some('cachedSkeleton'); },
      run: function () {
        var c = pick(ofKind('cachedSkeleton')), cached = c.object, roll = below(6), anim = pick(c.exported.animations);
        if (roll === 0) cached.setAnimation(anim, chance(50));
        else if (roll === 1) cached.addAnimation(anim, chance(50), between(0, 0.3));
        else if (roll === 2) cached.setSkin(pick(c.exported.skins));
        else if (roll === 3) cached.updateAnimationCache(anim);
        else if (roll === 4) cached.setTimeScale(between(0.2, 3));
        else cached.paused(chance(30));
        return label(c) + ' ' + ['set ' + anim, 'add ' + anim, 'skin', 'cache ' + anim, 'timeScale', 'paused'][roll];
      } },
    { name: 'swapAttachment', weight: 2,
      ready: function () { return ofKind('skeleton').length > 1 || (some('skeleton') && room() && spineLoaded().length > 0); },
      run: function () {
        // Between two skeletons there are, or one there is and one made to give.
        var all = ofKind('skeleton'), a = pick(all), others = all.filter(function (o) { return o !== a; });
        var b = others.length ? pick(others) : makeSkeleton(pick(spineLoaded()), emptyNode());
        // A listener of the new skeleton may have destroyed it at its start.
        if (!b.alive) return label(b) + ' went at its start';
        var slot = a.object.findSlot(a.exported.swapSlot);
        var attachment = b.object.getAttachment(b.exported.swapSlot, b.exported.swapAttachment);
        if (slot && attachment) slot.setAttachment(attachment);
        var detail = label(a) + '.' + a.exported.swapSlot + ' gets ' + label(b) + "'s " + b.exported.swapAttachment +
          (slot && attachment ? '' : ' (none)');
        if (chance(50)) return detail;
        // The giver goes, and with it its data when nothing else holds that.
        destroyContent(b);
        if (!spineUsers(b.uuid).length) {
          for (; spineHolds[b.uuid] > 0; spineHolds[b.uuid]--) spine.disposeSkeletonData(b.uuid);
        }
        gc();
        return detail + ', then ' + label(b) + ' and ' + b.uuid + ' (holds ' + spineHolds[b.uuid] + ') go';
      } },
    { name: 'reinitialiseSkeleton', weight: 1, ready: function () { return some('skeleton') && spineLoaded().length > 0; },
      run: function () {
        // A skeleton given other data (or its own again) gets a skeleton and state of its own.
        var c = pick(ofKind('skeleton')), uuid = pick(spineLoaded());
        c.object.initWithUUID(uuid);
        contents.forEach(function (o) { if (o.stateOwner === c) o.stateLost = true; });
        c.uuid = uuid;
        c.generation = spineGeneration[uuid];
        c.exported = SPINE[uuid];
        c.stateOwner = null;
        c.stateLost = false;
        c.object.setAnimation(0, pick(c.exported.animations), chance(70));
        return label(c) + ' of ' + uuid;
      } },
    { name: 'shareStateData', weight: 2, ready: function () { return some('skeleton'); },
      run: function () {
        // Skeletons of one data share the state data (the mixes) of one of
        // them: of a twin there is, or one made while that data is loaded.
        var a = pick(ofKind('skeleton'));
        var same = ofKind('skeleton').filter(function (o) {
          return o !== a && o.uuid === a.uuid && o.generation === a.generation;
        });
        if (!same.length && room() && spineHolds[a.uuid] > 0 && a.generation === spineGeneration[a.uuid])
          same = [makeSkeleton(a.uuid, emptyNode())].filter(function (twin) { return twin.alive; });
        if (!same.length) return label(a) + ' has no twin';
        var b = pick(same), owner = b.stateOwner || b;
        if (b.stateLost || !owner.alive) return label(b) + ' has no state to share';
        a.object.setAnimationStateData(b.object.getState().getData());
        if (owner === a) return label(a) + ' takes its own state data back from ' + label(b);
        // The state data it owned goes, and the states of those that shared it.
        contents.forEach(function (c) { if (c.stateOwner === a) c.stateLost = true; });
        a.stateOwner = owner;
        a.stateLost = false;
        return label(a) + ' shares ' + label(owner) + "'s state data";
      } },
    { name: 'rebindContent', weight: 2, ready: function () { return onNodes().length > 0; },
      run: function () {
        var c = pick(onNodes()), target = emptyNode();
        if (!target) return 'no node';
        c.node.content = null;
        c.node = target;
        target.content = c;
        c.object.bindNodeProxy(target.proxy);
        return label(c) + ' to ' + label(target);
      } },
    { name: 'newEffect', weight: 2, ready: function () { return contents.length > 0; },
      run: function () {
        var c = pick(contents);
        c.effect = c.kind === 'particles' ? particleEffect() :
          c.kind === 'skeleton' || c.kind === 'cachedSkeleton' ? spineEffectFor() : armatureEffectFor();
        c.object.setEffect(c.effect);
        return label(c);
      } },
    { name: 'destroyContent', weight: 3, ready: function () { return contents.length > 0; },
      run: function () { var c = pick(contents); destroyContent(c); return label(c); } },
    { name: 'loadDragonBonesData', weight: 2, ready: function () { return true; },
      run: function () {
        var name = pick(keys(DRAGONBONES)), which = pick(['both', 'skeleton', 'atlas']);
        loadDragonBones(name, which);
        return name + ' ' + which;
      } },
    { name: 'removeDragonBonesData', weight: 2, ready: function () { return keys(dbLoaded).length > 0; },
      run: function () {
        var name = pick(keys(dbLoaded)), loaded = dbLoaded[name], roll = below(3);
        if (roll !== 1 && loaded.skeleton) { factory.removeDragonBonesData(name); loaded.skeleton = false; }
        if (roll !== 0 && loaded.atlas) { factory.removeTextureAtlasData(name); loaded.atlas = false; }
        return name + ' ' + ['skeleton', 'atlas', 'both'][roll] + ', used by ' +
          contents.filter(function (c) { return c.dataName === name; }).length;
      } },
    { name: 'makeArmature', weight: 3, ready: function () { return room() && dbReady().length > 0; },
      run: function () { var c = makeArmature(pick(dbReady()), emptyNode()); return c ? label(c) + ' of ' + c.dataName : 'none'; } },
    { name: 'makeCachedArmature', weight: 2, ready: function () { return room() && dbReady().length > 0; },
      run: function () { var c = makeCachedArmature(pick(dbReady()), emptyNode()); return label(c) + ' of ' + c.dataName; } },
    { name: 'playArmature', weight: 4, ready: function () { return some('armature'); },
      run: function () {
        var c = pick(ofKind('armature')), animation = c.object.getAnimation(), roll = below(6), anim = pick(c.exported.animations);
        if (roll === 0) animation.play(anim, below(3));
        else if (roll === 1) animation.fadeIn(anim, between(0, 0.3), below(3));
        else if (roll === 2) animation.stop(anim);
        else if (roll === 3) animation.timeScale = between(0.2, 4);
        else if (roll === 4) animation.gotoAndPlayByProgress(anim, between(0, 1), below(3));
        else c.object.armature().setFlipX(chance(50));
        return label(c) + ' ' + ['play', 'fadeIn', 'stop', 'timeScale', 'progress', 'flip'][roll] + ' ' + anim;
      } },
    { name: 'playCachedArmature', weight: 3, ready: function () { return some('cachedArmature'); },
      run: function () {
        var c = pick(ofKind('cachedArmature')), cached = c.object, roll = below(4), anim = pick(c.exported.animations);
        if (roll === 0) cached.playAnimation(anim, below(3));
        else if (roll === 1) cached.setTimeScale(between(0.2, 4));
        else if (roll === 2) cached.updateAnimationCache(anim);
        else cached.setColor(colour());
        return label(c) + ' ' + ['play', 'timeScale', 'cache', 'colour'][roll] + ' ' + anim;
      } },
    { name: 'adoptChildArmature', weight: 3,
      ready: function () { return freeArmatures().length > 0 && (freeArmatures().length > 1 || dbReady().length > 0); },
      run: function () {
        // A slot holds one child: the parent is one whose slot the walk has not
        // filled, the child an armature there is or one made for the slot.
        var parent = pick(freeArmatures());
        var others = freeArmatures().filter(function (c) { return c !== parent; });
        var child = others.length && (chance(50) || !dbReady().length) ? pick(others) :
          makeArmature(pick(dbReady()), emptyNode());
        if (!child || !child.alive) return 'none';
        // The child leaves its node and the factory's clock: the parent's slot shows and advances it.
        var slot = parent.object.armature().getSlot(parent.exported.childSlot);
        factory.remove(child.object.armature());
        child.object.bindNodeProxy(null);
        slot.setChildArmature(child.object.armature());
        child.node.content = null;
        child.node = null;
        child.childOf = parent;
        parent.children.push(child);
        return label(child) + ' into ' + label(parent) + '.' + parent.exported.childSlot;
      } },
    { name: 'pools', weight: 2, ready: function () { return true; },
      run: function () {
        if (chance(50)) {
          dragonBones.BaseObject.clearPool(0);
          return 'clearPool';
        }
        // 3000 is the pools' own default.
        var count = pick([0, 0, 1, 2, 100, 3000]);
        dragonBones.BaseObject.setMaxCount(0, count);
        return 'setMaxCount ' + count;
      } },
    { name: 'makeParticles', weight: 3, ready: room,
      run: function () { var c = makeParticles(emptyNode()); return label(c); } },
    { name: 'changeParticles', weight: 3, ready: function () { return some('particles'); },
      run: function () {
        var c = pick(ofKind('particles')), p = c.object, roll = below(6);
        if (roll === 0) p.reset();
        else if (roll === 1) p.stop();
        else if (roll === 2) p.totalParticles = 1 + below(60);
        else if (roll === 3) { p.onDisable(); p.onEnable(); }
        else if (roll === 4) p.setGravity(between(-200, 200), between(-200, 200), 0);
        else p.emissionRate = between(1, 300);
        return label(c) + ' ' + ['reset', 'stop', 'total', 'reenable', 'gravity', 'rate'][roll];
      } },
    { name: 'collect', weight: 3, ready: function () { return true; },
      run: function () { gc(); return ''; } }
  ];
  function takeStep() {
    var ready = STEPS.filter(function (step) { return step.ready(); });
    var total = ready.reduce(function (sum, step) { return sum + step.weight; }, 0);
    var roll = below(total), step = ready[0];
    for (var i = 0; i < ready.length; i++) {
      roll -= ready[i].weight;
      if (roll < 0) { step = ready[i]; break; }
    }
    ++walk.step;
    walk.did[step.name] = (walk.did[step.name] || 0) + 1;
    note(step.name);
    var detail = valid(step.name, step.run);
    if (detail && !failed) log('LW ' + config.seed + ' ' + walk.step + ' = ' + detail);
    audit('after ' + step.name);
  }

  // Each world starts with a few things of each kind, as a game's first scene does.
  note('world ' + walk.world + ' begins, ends at frame ' + worldEnd);
  valid('first scene', function () {
    for (var n = 0; n < 6; n++) makeNode();
    keys(SPINE).forEach(loadSpine);
    keys(DRAGONBONES).forEach(function (name) { loadDragonBones(name, 'both'); });
    makeSkeleton(pick(keys(SPINE)), emptyNode());
    makeCachedSkeleton(pick(keys(SPINE)), emptyNode());
    makeArmature(pick(keys(DRAGONBONES)), emptyNode());
    makeCachedArmature(pick(keys(DRAGONBONES)), emptyNode());
    makeParticles(emptyNode());
  });
  audit('after the first scene');

  window.gameTick = function () {
    if (failed) return;
    ++walk.frame;
    for (var count = 1 + below(config.stepsPerFrame); count > 0 && !failed; count--) takeStep();
    if (failed) return;
    if (chance(30)) gc();
    valid('render', function () { world.render(); });
    probe();
    audit('after frame ' + walk.frame);
    if (failed || walk.frame < worldEnd) return;
    audit('at the end of world ' + walk.world);
    if (failed) return;
    log('LIFECYCLE WORLD ' + walk.world + ' ENDS frame=' + walk.frame + ' step=' + walk.step + ' nodes=' + nodes.length +
        ' contents=' + contents.length + ' heard=' + keys(heardEvents).map(function (k) { return k + ':' + heardEvents[k]; }).join(','));
    storage.setItem(KEY, JSON.stringify(walk));
    window.gameTick = function () {};
    if (walk.world < walk.ends.length) {
      // The next world runs this file again and goes on from here.
      __restartVM();
    } else {
      log('LIFECYCLE DONE seed=' + config.seed + ' steps=' + walk.step + ' frames=' + walk.frame + ' worlds=' + walk.world +
           ' acted=' + walk.acted + ' audits=' + (walk.audits || 0) + ' made=' + keys(walk.made).map(function (k) { return k + ':' + walk.made[k]; }).join(',') +
          ' did=' + keys(walk.did).map(function (k) { return k + ':' + walk.did[k]; }).join(','));
      close();
    }
  };
})();
