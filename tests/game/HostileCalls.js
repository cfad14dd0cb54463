// The hostile-call walk, run as a game's main.js by the real program: every
// member and accessor of every bound class and namespace object is called
// with values a careless or hostile script may hand it (wrong counts, -1,
// 2^32, NaN, huge lengths, typed arrays of the wrong kind and size, objects
// of unrelated bound classes, objects whose natives a collection freed) and
// with the receiver of another class, in seeded orders, with collections
// forced between steps and frames run between chunks of calls.
//
// HOSTILE_CONFIG (written in front of this file): seeds, the calls per member
// and seed, and the members to leave out, each with its reason. In front of it
// may stand the sprite-scene helpers (makeSpriteScene, middlewarePage) and an
// armature's JSON (ARMATURE_SKELETON, ARMATURE_ATLAS, ARMATURE_NAME), with the
// skeleton files beside main.js, from which every frame builds real objects
// to call members on. Every call is
// announced by a line "H <number> <member>", so each report the runtime logs
// belongs to the call above it; a call that throws says so on a line of its
// own. Beside the calls, every few frames it makes objects whose natives call
// script from inside their own work, with listeners that free, re-initialise
// or restart them (LISTENER_CONFIG, below). The walk ends with "HOSTILE
// LISTENERS" (the events those listeners heard), "HOSTILE DONE" and its
// counts, then close().
(function () {
  'use strict';
  var config = HOSTILE_CONFIG;
  var gc = globalThis.forceGC;
  var exit = globalThis.close;
  var log = console.log.bind(console);

  // The namespaces of the bindings, and the names of the global object that
  // are the language's own (or this walk's), which it leaves alone.
  var SPACES = ['gfx', 'renderer', 'middleware', 'spine', 'dragonBones', 'jsb', '__gl'];
  var LANGUAGE = ('Object Function Array Number parseFloat parseInt Infinity NaN undefined Boolean String Symbol ' +
    'Date Promise RegExp Error AggregateError EvalError RangeError ReferenceError SyntaxError TypeError URIError ' +
    'globalThis JSON Math Intl ArrayBuffer Uint8Array Int8Array Uint16Array Int16Array Uint32Array Int32Array ' +
    'Float32Array Float64Array Uint8ClampedArray BigUint64Array BigInt64Array DataView Map BigInt Set WeakMap ' +
    'WeakSet Proxy Reflect FinalizationRegistry WeakRef decodeURI decodeURIComponent encodeURI encodeURIComponent ' +
    'escape unescape eval isFinite isNaN SharedArrayBuffer Atomics WebAssembly window HOSTILE_CONFIG gameTick ' +
    'innerWidth innerHeight scriptEngineType').split(' ');

  // A small seeded generator (xorshift32), so an order can be replayed.
  var state = 1;
  function seed(value) { state = (value >>> 0) || 1; }
  function next() {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state;
  }
  function below(n) { return n > 0 ? next() % n : 0; }
  function pick(list) { return list[below(list.length)]; }
  function shuffle(list) {
    for (var i = list.length - 1; i > 0; i--) { var j = below(i + 1); var t = list[i]; list[i] = list[j]; list[j] = t; }
    return list;
  }

  function isNative(f) {
    try { return typeof f === 'function' && Function.prototype.toString.call(f).indexOf('[native code]') >= 0; }
    catch (e) { return false; }
  }
  function text(value) {
    try { return String(value).slice(0, 120); } catch (e) { return '(unprintable)'; }
  }

  // The values, from plain scalars to objects whose conversion fights back.
  var sparse = []; sparse.length = 4294967295;
  var throwing = {
    get length() { throw new Error('hostile length'); },
    valueOf: function () { throw new Error('hostile valueOf'); },
    toString: function () { throw new Error('hostile toString'); }
  };
  var collecting = { get length() { gc(); return 2; }, 0: 1, 1: 2 };
  // Values that hold themselves (directly and through an array) and values
  // nested 40 000 deep, built without recursion.
  var selfHolding = { a: 1 }; selfHolding.self = selfHolding;
  var selfArray = [1]; selfArray.push(selfArray);
  var throughArray = { list: [1, {}] }; throughArray.list[1].back = throughArray;
  var deepObject = {}, deepArray = [];
  (function () {
    for (var d = 0, o = deepObject, a = deepArray; d < 40000; d++) { o = o.next = {}; a.push([]); a = a[0]; }
  })();

  // Values whose conversion runs script that frees, re-initialises or
  // restarts the call's own receiver and the objects passed with it (havoc,
  // below): through toString, valueOf, Symbol.toPrimitive, the getters of an
  // options object, an array's elements and length, and a proxy's traps.
  function havocking(result) { return function () { havoc(); return result; }; }
  var HAVOC = [
    { toString: havocking('idle') },
    { toString: null, valueOf: havocking(1) },
    { [Symbol.toPrimitive]: havocking(2) },
    Object.assign(function () {}, { toString: havocking('walk') }),
    Object.defineProperties({}, ['x', 'y', 'z', 'w', 'r', 'g', 'b', 'a', 'width', 'height'].reduce(function (all, key) {
      all[key] = { get: havocking(1), enumerable: true };
      return all;
    }, {})),
    Object.defineProperty([1, 2, 3], 1, { get: havocking(2) }),
    Object.defineProperty(['a', 'b'], 0, { get: havocking('a') }),
    Object.setPrototypeOf([0.5, , 0.5], Object.defineProperty([], 1, { get: havocking(0.5) })),
    { get length() { havoc(); return 2; }, 0: 1, 1: 2 },
    new Proxy({ a: 1, b: 'two' }, { ownKeys: function (target) { havoc(); return Reflect.ownKeys(target); } }),
    new Proxy([1, 2], { get: function (target, key) { havoc(); return target[key]; } })
  ];

  var SCALARS = [
    undefined, null, true, false, 0, -0, 1, -1, 0.5, 3, 255, 65535, 65536, 2147483647, -2147483648,
    4294967295, 4294967296, 1e308, -1e308, NaN, Infinity, -Infinity,
    '', 'a', 'x'.repeat(4096), '\u0000\uffff\ud800', '%s%n%x', '12'
  ];
  var VALUES = SCALARS.concat([
    {}, [], [1, 2, 3], [[], {}], { length: 4294967295 }, sparse, throwing, collecting,
    selfHolding, selfArray, throughArray, deepObject, deepArray,
    new Float32Array(0), new Float32Array(3), new Float32Array(1 << 16), new Uint8Array(7), new Uint16Array(5),
    new Int32Array(2), new Float64Array(4), new Uint8ClampedArray(9), new Uint32Array(1),
    new ArrayBuffer(3), new DataView(new ArrayBuffer(8)), new Float32Array(new ArrayBuffer(16), 4, 2),
    function () {}, function () { gc(); }, Symbol('hostile'), new Proxy({}, { get: function () { throw 1; } })
  ], HAVOC);

  // What the walk calls: one entry per function, static, constructor or accessor.
  var members = [];
  var classes = [];
  function addFunctions(owner, ownerName, receiverOf) {
    Object.getOwnPropertyNames(owner).forEach(function (key) {
      if (ownerName === 'global' && LANGUAGE.indexOf(key) >= 0) return;
      var descriptor = Object.getOwnPropertyDescriptor(owner, key);
      if (!descriptor || !isNative(descriptor.value)) return;
      if (descriptor.value.prototype && Object.getOwnPropertyNames(descriptor.value.prototype).length > 1) return;
      members.push({ name: ownerName + '.' + key, kind: 'function', owner: owner, fn: descriptor.value,
        receiver: receiverOf });
    });
  }
  function addClass(space, spaceName, key, ctor) {
    var name = spaceName + '.' + key;
    var entry = { name: name, ctor: ctor, proto: ctor.prototype, instances: [] };
    classes.push(entry);
    members.push({ name: name, kind: 'constructor', cls: entry });
    Object.getOwnPropertyNames(ctor.prototype).forEach(function (member) {
      if (member === 'constructor') return;
      var descriptor = Object.getOwnPropertyDescriptor(ctor.prototype, member);
      if (!descriptor) return;
      var method = !descriptor.get && !descriptor.set && isNative(descriptor.value);
      members.push({ name: name + '#' + member, kind: method ? 'method' : 'accessor', cls: entry, key: member,
        fn: method ? descriptor.value : null });
    });
    Object.getOwnPropertyNames(ctor).forEach(function (member) {
      if (['length', 'name', 'prototype', 'arguments', 'caller'].indexOf(member) >= 0) return;
      var descriptor = Object.getOwnPropertyDescriptor(ctor, member);
      if (!descriptor || !isNative(descriptor.value)) return;
      members.push({ name: name + '.' + member, kind: 'static', cls: entry, fn: descriptor.value });
    });
  }
  function walkSpace(space, spaceName, depth) {
    Object.getOwnPropertyNames(space).forEach(function (key) {
      var descriptor = Object.getOwnPropertyDescriptor(space, key);
      if (!descriptor || !('value' in descriptor)) return;
      var value = descriptor.value;
      if (spaceName === 'global' && (LANGUAGE.indexOf(key) >= 0 || SPACES.indexOf(key) >= 0)) return;
      if (typeof value === 'function' && isNative(value) && value.prototype &&
          Object.getOwnPropertyNames(value.prototype).length > 1) {
        addClass(space, spaceName, key, value);
      } else if (value && typeof value === 'object' && depth === 0 && !ArrayBuffer.isView(value)) {
        walkSpace(value, spaceName + '.' + key, 1);
      }
    });
    addFunctions(space, spaceName, space);
  }
  SPACES.forEach(function (name) { if (globalThis[name]) walkSpace(globalThis[name], name, 0); });
  walkSpace(globalThis, 'global', 0);
  var skipped = config.skip || {};
  members = members.filter(function (member) { return !(member.name in skipped); });

  // Objects the calls made or returned, as receivers and arguments of later
  // ones; the constructed ones are dropped at every step, so what they owned
  // and returned stays behind with its native freed.
  var made = [];
  var returned = [];
  var origins = new WeakMap();  // object -> the call that made or returned it
  var classOf = new Map();  // prototype -> class entry, so a kept object serves as a receiver of its class
  classes.forEach(function (entry) { classOf.set(entry.proto, entry); });
  function keep(list, value, limit) {
    if (!value || (typeof value !== 'object' && typeof value !== 'function') || ArrayBuffer.isView(value)) return;
    if (!origins.has(value)) origins.set(value, 'H ' + calls);
    if (list.length < limit) list.push(value); else list[below(limit)] = value;
    var entry = classOf.get(Object.getPrototypeOf(value));
    if (entry && entry.instances.indexOf(value) < 0) {
      if (entry.instances.length < 4) entry.instances.push(value); else entry.instances[below(4)] = value;
    }
  }

  // Objects as a game makes them, made anew every frame of the walk, so that
  // what they own and hand out outlives them once they are dropped: a sprite
  // scene, a skeleton from its JSON and atlas, an armature of the shared
  // factory; each where its helpers and files are in the bundle.
  var built = 0;
  var RECIPES = [
    function scene() {
      if (typeof makeSpriteScene !== 'function') return [];
      var world = makeSpriteScene(2, 16);
      world.render();
      return [world.camera, world.pool, world.scene, world.forward, world.flow, world.effect].concat(world.proxies,
        world.sprites.map(function (sprite) { return sprite.assembler; }),
        world.sprites.map(function (sprite) { return sprite.list; }));
    },
    function skeleton() {
      if (!jsb.FileUtils.getInstance().isFileExist('spineboy-pro.json')) return [];
      var boy = new spine.SkeletonAnimation();
      boy.initWithJsonFile('spineboy-pro.json', 'spineboy.atlas', 1);
      var sk = boy.getSkeleton();
      boy.setAnimation(0, 'walk', true);
      boy.update(0.1);
      return [boy, sk, sk.getData(), sk.findBone('head'), sk.findSlot('head'), boy.getState(), boy.getCurrent(0)];
    },
    function armature() {
      if (typeof ARMATURE_SKELETON !== 'string' || typeof middlewarePage !== 'function') return [];
      var factory = dragonBones.CCFactory.getInstance();
      var name = 'hostile' + (++built);
      factory.parseDragonBonesData(ARMATURE_SKELETON, name);
      factory.parseTextureAtlasData(ARMATURE_ATLAS, middlewarePage(4, 4, new Uint8Array(64)), name);
      var display = factory.buildArmatureDisplay(ARMATURE_NAME, name);
      if (!display) return [factory];
      var armature = display.armature();
      armature.getAnimation().play('idle', 0);
      armature.advanceTime(0.1);
      return [factory, display, armature, armature.getAnimation(), armature.getSlot('bar'), armature.getBone('bar'),
        armature.getArmatureData()];
    }
  ];
  // This frame's built objects by class, the receivers of the havoc rounds.
  var fresh = new Map();
  function build() {
    fresh = new Map();
    RECIPES.forEach(function (recipe) {
      attempt('recipe.' + recipe.name, function () {
        recipe().forEach(function (object) {
          keep(made, object, 200);
          var entry = object && classOf.get(Object.getPrototypeOf(object));
          if (entry) fresh.set(entry, (fresh.get(entry) || []).concat([object]));
        });
      });
    });
  }
  // A receiver of the member's class for a havoc round: one built this frame
  // (what games hold) or one the walk kept; none when there is neither.
  function havocReceiver(member) {
    var built = fresh.get(member.cls);
    if (built && below(4)) return pick(built);
    return member.cls.instances.length ? pick(member.cls.instances) : built ? pick(built) : undefined;
  }
  // The receiver and arguments of the call in progress, for havoc.
  var current = null;
  var wreaking = false;
  var havocs = 0;
  // Members that free, re-initialise or restart what they are called on.
  var LIFECYCLE = /^(init|reset|clear|dispose|destroy|release|remove|returnToPool|recycle|stop|close|abort|restart|unload|set(Skin|Skeleton|Animation|Armature|Data|ToSetupPose))/i;
  function reinitialise(object) {
    if (typeof object.initWithJsonFile === 'function') {
      object.initWithJsonFile('spineboy-pro.json', 'spineboy.atlas', 1);
    }
    var entry = classOf.get(Object.getPrototypeOf(object));
    if (!entry) return;
    if (!entry.lifecycle) {
      entry.lifecycle = members.filter(function (member) {
        return member.cls === entry && member.kind === 'method' && LIFECYCLE.test(member.key);
      });
    }
    if (entry.lifecycle.length) {
      var member = pick(entry.lifecycle);
      Reflect.apply(member.fn, object, below(2) ? [] : [pick(SCALARS)]);
    }
  }
  // Run from inside a conversion: re-initialises or frees the call's own
  // receiver and the objects passed, drops what the walk made and collects.
  function havoc() {
    if (!current || wreaking) return;
    wreaking = true;
    ++havocs;
    try {
      [current.receiver].concat(current.args).forEach(function (object) {
        if (object && typeof object === 'object') {
          try { reinitialise(object); } catch (e) {}
        }
      });
      dropMade();
    } finally {
      wreaking = false;
    }
  }
  // An object of the member's class that names another bound object as the
  // holder of its native.
  function forged(member) {
    var object = Object.create(member.cls ? member.cls.proto : Object.prototype);
    object.__cc_private_data = anyObject();
    return object;
  }

  // With config.describeFrom, the calls from that number on also say what they
  // were given, to tell a failing call's receiver and arguments apart.
  function describe(value) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return typeof value;
    var name = '?';
    try { name = Object.getPrototypeOf(value) && Object.getPrototypeOf(value).constructor.name; } catch (e) {}
    return name + (origins.has(value) ? '(' + origins.get(value) + ')' : '');
  }
  function anyObject() {
    var all = below(2) ? made : returned;
    return all.length ? pick(all) : pick(VALUES);
  }
  function anyValue() {
    var roll = below(8);
    if (roll < 5) return pick(VALUES);
    return anyObject();
  }
  function argumentsFor() {
    var list = [];
    for (var n = below(8); n > 0; n--) list.push(anyValue());
    return list;
  }
  // Arguments that mostly convert (objects the walk made and plain scalars)
  // with one value, at `at`, whose conversion wreaks havoc.
  function havocArguments(count, at) {
    var list = [];
    for (var i = 0; i < count; i++) list.push(i === at ? pick(HAVOC) : below(2) ? pick([0, 1, 'a', true]) : anyObject());
    return list;
  }
  function receiverFor(member) {
    var own = member.cls && member.cls.instances.length ? member.cls.instances : null;
    var roll = below(8);
    if (own && roll < 4) return pick(own);
    if (roll < 6) return anyObject();
    return pick([undefined, null, 5, 'text', {}, member.cls ? member.cls.proto : member.owner,
      member.cls ? Object.create(member.cls.proto) : {}, forged(member)]);
  }

  var calls = 0;
  var threw = 0;
  var slowest = [];  // [milliseconds, call] of the slowest calls, to tell what a long run spent its time on
  function attempt(name, body) {
    var id = ++calls;
    log('H ' + id + ' ' + name);
    var start = performance.now();
    try {
      var result = body(id >= (config.describeFrom || Infinity));
      keep(returned, result, 200);
    } catch (e) {
      ++threw;
      log('H! ' + id + ' threw: ' + text(e));
    }
    var spent = performance.now() - start;
    if (slowest.length < 5 || spent > slowest[slowest.length - 1][0]) {
      slowest.push([spent, id + ' ' + name]);
      slowest.sort(function (a, b) { return b[0] - a[0]; });
      slowest.length = Math.min(slowest.length, 5);
    }
  }

  function callOnce(member) {
    switch (member.kind) {
    case 'constructor':
      attempt(member.name, function () {
        var count = below(5);
        var args = below(3) ? [] : below(2) ? argumentsFor() : havocArguments(count, below(count));
        current = { receiver: null, args: args };
        var object;
        try {
          object = Reflect.construct(member.cls.ctor, args);
        } finally {
          current = null;
        }
        if (member.cls.instances.length < 4) member.cls.instances.push(object);
        keep(made, object, 200);
        return object;
      });
      break;
    case 'method':
    case 'static':
    case 'function':
      attempt(member.name, function (described) {
        var receiver = member.kind === 'static' && below(2) ? member.cls.ctor :
          member.kind === 'function' && below(2) ? member.owner : receiverFor(member);
        var args = argumentsFor();
        if (described) log('H? this ' + describe(receiver) + ' args ' + args.map(describe).join(', '));
        current = { receiver: receiver, args: args };
        try {
          return Reflect.apply(member.fn, receiver, args);
        } finally {
          current = null;
        }
      });
      // The same member on a live receiver of its class, at each count of
      // arguments that mostly convert, so that havoc runs inside it.
      if (member.kind !== 'method' || havocReceiver(member) === undefined) break;
      attempt(member.name + ' (havoc)', function (described) {
        for (var count = 1; count <= 4; count++) {
          for (var at = 0; at < count; at++) {
            var receiver = havocReceiver(member);
            var args = havocArguments(count, at);
            if (described) log('H? this ' + describe(receiver) + ' args ' + args.map(describe).join(', '));
            current = { receiver: receiver, args: args };
            try {
              Reflect.apply(member.fn, receiver, args);
            } finally {
              current = null;
            }
          }
        }
      });
      break;
    case 'accessor':
      attempt(member.name, function (described) {
        var receiver = receiverFor(member);
        var reading = below(2);
        var value = reading ? undefined : anyValue();
        if (described) log('H? this ' + describe(receiver) + (reading ? ' get' : ' set ' + describe(value)));
        if (reading) return Reflect.get(member.cls.proto, member.key, receiver);
        current = { receiver: receiver, args: [] };
        try {
          Reflect.set(member.cls.proto, member.key, value, receiver);
        } finally {
          current = null;
        }
      });
      if (havocReceiver(member) === undefined) break;
      attempt(member.name + ' (havoc)', function () {
        var receiver = havocReceiver(member);
        current = { receiver: receiver, args: [] };
        try {
          Reflect.set(member.cls.proto, member.key, pick(HAVOC), receiver);
        } finally {
          current = null;
        }
      });
      break;
    }
  }

  // ---- Listeners that turn on their emitter ----
  // Natives that call script from inside their own work, each given listeners
  // that destroy, re-initialise or restart what is dispatching (and the
  // objects beside it) from inside the event: Spine animations and the cached
  // player, DragonBones armatures and the cached display, the audio engine's
  // finish callbacks, XMLHttpRequest (its time-outs come from the scheduler),
  // WebSocket, Socket.IO, the downloader, the canvas buffer callback and the
  // particle callbacks. A new set is made every few frames and kept for a few
  // frames, so that the events that come later are delivered by the frames.
  // LISTENER_CONFIG (in front of this file, optional): `sound`, a short sound
  // file of the bundle; `closedPort`, a port nothing listens on; `silentPort`,
  // one that takes connections and never answers; `everyFrames`, how many
  // frames apart the sets are made (2 when not given).
  var listenerConfig = typeof LISTENER_CONFIG === 'object' ? LISTENER_CONFIG : {};
  var heardEvents = {};  // 'kind.event' -> times a hostile listener ran
  var stirred = [];      // the sets of the last frames: [frame made, holder]
  var stirFrame = 0;
  var depth = 0;         // nested hostile listeners (a restart raises the event again)
  // A listener of `kind` that runs one of the actions on the holder's objects.
  function hostileListener(kind, event, holder, actions) {
    return function () {
      heardEvents[kind + '.' + event] = (heardEvents[kind + '.' + event] || 0) + 1;
      if (depth > 2) return;
      ++depth;
      var action = pick(actions);
      attempt('listener.' + kind + '.' + event + '.' + action.name, function () { action(holder); });
      --depth;
    };
  }
  // Drops the holder's objects (the listeners keep nothing else) and collects.
  function dropAll(holder) {
    Object.keys(holder).forEach(function (key) { holder[key] = null; });
    gc();
  }
  var LISTENER_SETS = [
    function spineAnimations(holder) {
      if (!jsb.FileUtils.getInstance().isFileExist('spineboy-pro.json')) return false;
      function make() {
        var boy = new spine.SkeletonAnimation();
        boy.initWithJsonFile('spineboy-pro.json', 'spineboy.atlas', 1);
        return boy;
      }
      holder.boy = make();
      holder.other = make();
      var actions = [
        function reinitialise(h) { if (h.boy) h.boy.initWithJsonFile('spineboy-pro.json', 'spineboy.atlas', 1); },
        function reinitialiseEmpty(h) { if (h.boy) h.boy.initWithJsonFile('none.json', 'spineboy.atlas', 1); },
        function otherState(h) { var s = h.other && h.other.getState(); if (h.boy && s) h.boy.setAnimationStateData(s.getData()); },
        function restart(h) { if (h.boy) h.boy.setAnimation(0, pick(['walk', 'run', 'jump']), below(2) === 0); },
        function restartThroughState(h) { var s = h.boy && h.boy.getState(); if (s) s.setAnimation(0, 'run', true); },
        function queue(h) { if (h.boy) h.boy.addAnimation(below(2), 'jump', false, 0); },
        function clear(h) { if (h.boy) h.boy.clearTracks(); },
        function empties(h) { if (h.boy) h.boy.setEmptyAnimations(0.1); },
        function advance(h) { if (h.boy) h.boy.update(0.4); },
        function advanceOther(h) { if (h.other) h.other.update(0.4); },
        function unschedule(h) { if (h.boy) { h.boy.stopSchedule(); h.boy.onEnable(); } },
        function dropEmitter(h) { h.boy = null; gc(); },
        dropAll
      ];
      var boy = holder.boy;
      [['setStartListener', 'start'], ['setInterruptListener', 'interrupt'], ['setEndListener', 'end'],
       ['setDisposeListener', 'dispose'], ['setCompleteListenerNative', 'complete'], ['setEventListener', 'event']]
        .forEach(function (pair) { boy[pair[0]](hostileListener('spine', pair[1], holder, actions)); });
      var entry = boy.setAnimation(0, 'run', true);
      if (entry) holder.other.setTrackCompleteListenerNative(entry, hostileListener('spine', 'trackComplete', holder, actions));
      if (entry) boy.setTrackEventListener(entry, hostileListener('spine', 'trackEvent', holder, actions));
      boy.addAnimation(1, 'walk', false, 0.1);
      boy.update(0.5);
      return true;
    },
    function spineCachedPlayers(holder) {
      if (!jsb.FileUtils.getInstance().isFileExist('spineboy-pro.json')) return false;
      if (!spine.retainSkeletonData('hostile-boy')) {
        var files = jsb.FileUtils.getInstance();
        if (!spine.initSkeletonData('hostile-boy', files.getStringFromFile('spineboy-pro.json'),
                                    files.getStringFromFile('spineboy.atlas'), {}, 1)) return false;
      } else {
        spine.disposeSkeletonData('hostile-boy');
      }
      holder.cached = new spine.SkeletonCacheAnimation('hostile-boy', below(2) === 0);
      var actions = [
        function play(h) { if (h.cached) h.cached.setAnimation(pick(['walk', 'jump', 'none']), below(2) === 0); },
        function queue(h) { if (h.cached) h.cached.addAnimation('run', false, 0.05); },
        function recache(h) { if (h.cached) h.cached.updateAllAnimationCache(); },
        function skin(h) { if (h.cached) h.cached.setSkin('default'); },
        function advance(h) { if (h.cached) h.cached.update(0.2); },
        function unschedule(h) { if (h.cached) { h.cached.stopSchedule(); h.cached.beginSchedule(); } },
        function disposeData() { spine.disposeSkeletonData('hostile-boy'); },
        dropAll
      ];
      [['setStartListener', 'start'], ['setEndListener', 'end'], ['setCompleteListener', 'complete']]
        .forEach(function (pair) { holder.cached[pair[0]](hostileListener('spineCache', pair[1], holder, actions)); });
      holder.cached.setAnimation('jump', false);
      holder.cached.update(0.05);
      return true;
    },
    function armatures(holder) {
      if (typeof ARMATURE_SKELETON !== 'string' || typeof middlewarePage !== 'function') return false;
      var factory = dragonBones.CCFactory.getInstance();
      var name = 'hostileListeners' + (++built);
      factory.parseDragonBonesData(ARMATURE_SKELETON, name);
      factory.parseTextureAtlasData(ARMATURE_ATLAS, middlewarePage(4, 4, new Uint8Array(64)), name);
      holder.first = factory.buildArmatureDisplay(ARMATURE_NAME, name);
      holder.second = factory.buildArmatureDisplay(ARMATURE_NAME, name);
      holder.cached = new dragonBones.CCArmatureCacheDisplay(ARMATURE_NAME, name, '', below(2) === 0);
      if (!holder.first || !holder.second) return false;
      var actions = [
        function disposeFirst(h) { if (h.first) h.first.dispose(); },
        function disposeSecond(h) { if (h.second) h.second.dispose(); },
        function replay(h) { var a = h.first && h.first.getAnimation(); if (a) a.play('idle', below(3)); },
        function advanceInstance() { factory.update(0); },
        function emptyPools() { dragonBones.BaseObject.clearPool(0); },
        function advanceArmature(h) { var a = h.second && h.second.armature(); if (a) a.advanceTime(0.2); },
        function playCached(h) { if (h.cached) h.cached.playAnimation('idle', below(3)); },
        function disposeCached(h) { if (h.cached) h.cached.dispose(); },
        function advanceCached(h) { if (h.cached) h.cached.update(0.2); },
        function removeData() { factory.removeDragonBonesData(name); },
        dropAll
      ];
      var types = ['start', 'loopComplete', 'complete', 'fadeIn', 'fadeInComplete', 'fadeOut', 'fadeOutComplete',
                   'frameEvent', 'soundEvent'];
      [holder.first, holder.second].forEach(function (display) {
        types.forEach(function (type) { display.addDBEventListener(type, null); });
        display.setDBEventCallback(hostileListener('dragonBones', 'event', holder, actions));
        factory.add(display.armature());
        display.getAnimation().play('idle', 0);
      });
      // One step at once, so the start reaches the listeners even when the
      // walk's own calls take the factory's armatures away before the next frame.
      factory.update(0);
      types.forEach(function (type) { holder.cached.addDBEventListener(type); });
      holder.cached.setDBEventCallback(hostileListener('dragonBonesCache', 'event', holder, actions));
      holder.cached.playAnimation('idle', 1);
      // The same for the cached display, whose start is told in its next step.
      holder.cached.update(0);
      return true;
    },
    function sounds(holder) {
      if (!listenerConfig.sound) return false;
      var AE = jsb.AudioEngine, file = listenerConfig.sound;
      holder.ids = [];
      function play() {
        if (holder.ids && holder.ids.length < 8) {
          var id = AE.play2d(file, false, 0.05);
          if (id >= 0) { holder.ids.push(id); AE.setFinishCallback(id, finished); }
        }
      }
      var actions = [
        function end() { AE.end(); },
        function endAndPlay() { AE.end(); play(); },
        function stopTheOthers(h) { (h.ids || []).forEach(function (id) { AE.stop(id); }); },
        function stopAll() { AE.stopAll(); },
        function uncache() { AE.uncache(file); },
        function playAgain() { play(); },
        function recall(h) { (h.ids || []).forEach(function (id) { AE.setFinishCallback(id, finished); }); },
        dropAll
      ];
      var finished = hostileListener('audio', 'finish', holder, actions);
      play();
      play();
      return true;
    },
    function requests(holder) {
      if (!listenerConfig.closedPort) return false;
      var closed = 'http://127.0.0.1:' + listenerConfig.closedPort + '/';
      var silent = listenerConfig.silentPort ? 'http://127.0.0.1:' + listenerConfig.silentPort + '/' : closed;
      var sends = 0;
      function send(x) {
        if (!x || ++sends > 4) return;
        x.open('GET', below(2) ? silent : closed);
        x.timeout = 40 + below(80);
        x.send();
      }
      var actions = [
        function sendAgain(h) { send(h.x); },
        function abort(h) { if (h.x) h.x.abort(); },
        function openOnly(h) { if (h.x) h.x.open('GET', closed); },
        function another(h) { h.x = new XMLHttpRequest(); hook(h.x); send(h.x); },
        dropAll
      ];
      function hook(x) {
        ['onloadstart', 'onreadystatechange', 'onload', 'onerror', 'onabort', 'ontimeout', 'onloadend']
          .forEach(function (name) { x[name] = hostileListener('xhr', name.substring(2), holder, actions); });
      }
      holder.x = new XMLHttpRequest();
      hook(holder.x);
      send(holder.x);
      return true;
    },
    function sockets(holder) {
      if (!listenerConfig.closedPort) return false;
      var url = 'ws://127.0.0.1:' + listenerConfig.closedPort + '/';
      var made = 0;
      var actions = [
        function close(h) { if (h.ws) h.ws.close(); },
        function closeWithCode(h) { if (h.ws) h.ws.close(4000, 'hostile'); },
        function send(h) { if (h.ws) h.ws.send('hostile'); },
        function another(h) { open(h); },
        dropAll
      ];
      function open(h) {
        if (++made > 3) return;
        h.ws = new WebSocket(url);
        ['onopen', 'onmessage', 'onerror', 'onclose']
          .forEach(function (name) { h.ws[name] = hostileListener('webSocket', name.substring(2), holder, actions); });
      }
      open(holder);
      return true;
    },
    function socketIO(holder) {
      if (!listenerConfig.closedPort) return false;
      var url = 'http://127.0.0.1:' + listenerConfig.closedPort;
      var made = 0;
      var actions = [
        function disconnect(h) { if (h.io) h.io.disconnect(); },
        function emit(h) { if (h.io) h.io.emit('hostile', 'x'); },
        function replaceListener(h) { if (h.io) h.io.on('error', hostileListener('socketIO', 'error', holder, actions)); },
        function another(h) { connect(h); },
        dropAll
      ];
      function connect(h) {
        if (++made > 3) return;
        h.io = SocketIO.connect(url);
        ['connect', 'error', 'disconnect', 'message']
          .forEach(function (name) { h.io.on(name, hostileListener('socketIO', name, holder, actions)); });
      }
      connect(holder);
      return true;
    },
    function downloads(holder) {
      if (!listenerConfig.closedPort) return false;
      var url = 'http://127.0.0.1:' + listenerConfig.closedPort + '/file.bin';
      var path = jsb.FileUtils.getInstance().getWritablePath() + 'hostile-download.bin';
      var tasks = 0;
      function start(h) { if (h.d && ++tasks <= 4) h.d.createDownloadFileTask(url, path, 'hostile' + tasks); }
      var actions = [
        function startAnother(h) { start(h); },
        function replaceCallbacks(h) { if (h.d) listen(h.d); },
        function clearCallbacks(h) { if (h.d) { h.d.setOnTaskError(null); h.d.setOnTaskProgress(null); } },
        function emptyTask(h) { if (h.d) h.d.createDownloadFileTask('', path, 'empty'); },
        dropAll
      ];
      function listen(d) {
        d.setOnTaskError(hostileListener('downloader', 'error', holder, actions));
        d.setOnFileTaskSuccess(hostileListener('downloader', 'success', holder, actions));
        d.setOnTaskProgress(hostileListener('downloader', 'progress', holder, actions));
      }
      holder.d = new jsb.Downloader();
      listen(holder.d);
      start(holder);
      start(holder);
      return true;
    },
    function canvases(holder) {
      holder.c = new jsb.CanvasRenderingContext2D(8 + below(32), 8 + below(32));
      var actions = [
        function resize(h) { if (h.c) h.c._width = below(3) ? 1 + below(64) : 0; },
        function drawAgain(h) { if (h.c) h.c.fillRect(0, 0, 4, 4); },
        function replaceCallback(h) { if (h.c) h.c._setCanvasBufferUpdatedCallback(callback); },
        function clearCallback(h) { if (h.c) h.c._setCanvasBufferUpdatedCallback(null); },
        dropAll
      ];
      var callback = hostileListener('canvas', 'buffer', holder, actions);
      holder.c._setCanvasBufferUpdatedCallback(callback);
      holder.c.fillRect(0, 0, 2, 2);
      holder.c.fillText('hostile', 1, 1, 20);
      return true;
    },
    function particles(holder) {
      function node() {
        var proxy = new renderer.NodeProxy(0, 0, 'hostile', 'hostile');
        proxy.setAssembler(new renderer.CustomAssembler());
        return proxy;
      }
      var p = holder.p = new middleware.ParticleSimulator();
      holder.node = node();
      p.bindNodeProxy(holder.node);
      p.setEffect(new renderer.EffectNative());
      p.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
      p.life = 0.05; p.emissionRate = 200; p.totalParticles = 20; p.duration = 0.02;
      var actions = [
        function rebind(h) { if (h.p) { h.node = node(); h.p.bindNodeProxy(h.node); gc(); } },
        function unbind(h) { if (h.p) { h.p.bindNodeProxy(null); h.node = null; gc(); } },
        function noEffect(h) { if (h.p) h.p.setEffect(null); },
        function noUVs(h) { if (h.p) h.p.updateUVs([]); },
        function restart(h) { if (h.p) h.p.reset(); },
        function stop(h) { if (h.p) h.p.stop(); },
        function fewer(h) { if (h.p) h.p.totalParticles = below(4); },
        dropAll
      ];
      p.setStopCallback(hostileListener('particles', 'stop', holder, actions));
      p.setFinishedCallback(hostileListener('particles', 'finished', holder, actions));
      p.reset();
      p.onEnable();
      return true;
    }
  ];
  // Every few frames a new set; the sets older than a few frames go.
  var stirEvery = listenerConfig.everyFrames > 0 ? listenerConfig.everyFrames : 2;
  function stirListeners() {
    if (++stirFrame % stirEvery !== 0) return;
    stirred = stirred.filter(function (entry) { return stirFrame - entry[0] < 12; });
    LISTENER_SETS.forEach(function (make) {
      var holder = {};
      attempt('listeners.' + make.name, function () { if (make(holder)) stirred.push([stirFrame, holder]); });
    });
  }
  function listenerSummary() {
    return Object.keys(heardEvents).sort().map(function (key) { return key + '=' + heardEvents[key]; }).join(' ');
  }
  // ---- end of the listeners that turn on their emitter ----

  // Steps of one seed: the members in the seed's order, so many calls each,
  // a collection every step and a frame every chunk.
  var STEP = 64, CHUNK = 256;
  var plan = [];
  config.seeds.forEach(function (value) {
    plan.push({ seed: value });
    for (var round = 0; round < config.callsPerMember; round++) plan.push({ round: round });
  });
  var order = [];
  var at = 0;

  function dropMade() {
    made.length = 0;
    classes.forEach(function (entry) { entry.instances.length = below(2) ? 0 : entry.instances.length; });
    gc();
    gc();
  }

  window.gameTick = function () {
    var budget = CHUNK;
    dropMade();
    build();
    stirListeners();
    while (budget > 0) {
      if (at >= order.length) {
        var step = plan.shift();
        if (!step) {
          log('HOSTILE SLOWEST ' + slowest.map(function (each) { return each[0].toFixed(1) + ' ms H ' + each[1]; })
            .join('; '));
          log('HOSTILE LISTENERS ' + listenerSummary());
          log('HOSTILE DONE calls=' + calls + ' threw=' + threw + ' members=' + members.length +
            ' classes=' + classes.length + ' havoc=' + havocs);
          window.gameTick = function () {};
          exit();
          return;
        }
        if ('seed' in step) {
          seed(step.seed);
          log('HOSTILE SEED ' + step.seed);
          continue;
        }
        order = shuffle(members.slice());
        at = 0;
      }
      callOnce(order[at++]);
      --budget;
      if (calls % STEP === 0) dropMade();
    }
  };
  log('HOSTILE WALK members=' + members.length + ' classes=' + classes.length);
})();
