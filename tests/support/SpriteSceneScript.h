/*
 * Hands a caller the JavaScript source of a scene builder as one string, to be joined in front of
 * a bundle's own script. Running that source declares shaders, constants and helper functions as
 * globals, and makeSpriteScene then builds the node pool, sprites, camera and render flow and
 * returns them with functions to drive them. These functions and the native side share state
 * through typed arrays: place and reparent write a node's slot, render passes the root proxy to
 * the flow, and worldPosition reads the world matrix back. Positions and pixels are therefore to
 * be read after a render, not straight after a move.
 */
#pragma once
// The script half of a sprite scene as a game's script layer builds it over
// the "renderer" and "gfx" namespaces: node units in typed arrays shared with
// a NodeMemPool, one NodeProxy per node, SimpleSprite2D assemblers over
// render data, an effect made from a shader template, a camera linked to a
// node, the ForwardRenderer and a RenderFlow. Game bundles (tests and
// benchmarks) prepend it to their main.js.
namespace kestrel::test {

// The returned pointer is to a string literal, so it stays valid for the whole run and the caller
// must not free it. In the script, node 0 is the root, sprite index i is node i + 1 and the camera
// is node count + 1; node n lives in unit floor(n / 128), slot n % 128. With count 126 there are
// 128 nodes in one unit; with 127 there are 129, and the camera, node 128, takes slot 0 of a
// second unit. reparent takes a sprite index but a parent node number: reparent(0, 2) puts the
// first sprite under the second.
inline const char* spriteSceneScript() {
    // The raw string leaves each \n for JavaScript to turn into a line break in the shaders.
    // Numbers in the script must change together: a vertex is two position floats, two uv floats
    // and four colour bytes, 20 bytes or 5 words, so colours sit at words 4, 9, 14 and 19. A node
    // has 10 trs floats, position from 0, rotation w at 6 and scale at 7 to 9, which must start at
    // 1. The orthographic height is half the window's, making one world unit one pixel: in a 640
    // by 480 window, pixelAt(10, 0) reads pixel 330, 240.
    return R"JS(
var SPRITE_VERTEX = 'precision highp float;\n' +
  'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
  'uniform mat4 cc_matViewProj;\nvarying vec4 v_color;\n' +
  'void main() { v_color = a_color; gl_Position = cc_matViewProj * vec4(a_position, 1.0); }\n';
var SPRITE_FRAGMENT = 'precision mediump float;\nuniform vec4 tint;\nvarying vec4 v_color;\n' +
  'void main() { gl_FragColor = v_color * tint; }\n';
// Shaders of the middleware meshes (DragonBones, Spine): textured vertices
// in the node's space, tinted by their vertex colour.
var MESH_VERTEX = 'precision highp float;\n' +
  'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
  'uniform mat4 cc_matViewProj;\nuniform mat4 cc_matWorld;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { v_uv0 = a_uv0; v_color = a_color;\n' +
  '  gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0); }\n';
var MESH_FRAGMENT = 'precision mediump float;\nuniform sampler2D texture;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { gl_FragColor = v_color * texture2D(texture, v_uv0); }\n';

// A middleware texture over a GPU texture of w x h RGBA pixels (rows from the top).
function middlewarePage(w, h, pixels) {
  var gpu = new gfx.Texture2D();
  gpu.init(gfx.Device.getInstance(), { width: w, height: h, glFormat: 0x1908, images: [pixels],
                                       minFilter: 0, magFilter: 0, mipFilter: 255 });
  var page = new middleware.Texture2D();
  page.setPixelsWide(w);
  page.setPixelsHigh(h);
  page.setRealTextureIndex(0);
  page.setNativeTexture(gpu);
  return page;
}

// A middleware page of w x h pixels over an atlas description: each region
// painted in the colour its name has in colours ([r, g, b]), white otherwise.
function paintedAtlasPage(atlas, w, h, colours) {
  var pixels = new Uint8Array(w * h * 4);
  atlas.SubTexture.forEach(function (region) {
    var c = colours[region.name] || [255, 255, 255];
    for (var y = region.y; y < region.y + region.height; ++y)
      for (var x = region.x; x < region.x + region.width; ++x) {
        var i = (y * w + x) * 4;
        pixels[i] = c[0]; pixels[i + 1] = c[1]; pixels[i + 2] = c[2]; pixels[i + 3] = 255;
      }
  });
  return middlewarePage(w, h, pixels);
}

// An effect of one opaque pass of the shader template `program` whose
// texture the middleware sets per mesh segment.
function meshEffect(program) {
  var effect = new renderer.EffectNative();
  effect.init([{ _passes: [{ _programName: program, _stage: 'opaque', _cullMode: 0,
    _properties: { texture: { name: 'texture', type: 29, value: null } } }] }]);
  return effect;
}

var NODE_LOCAL = 0x4, NODE_OPACITY = 0x20, NODE_RENDER = 0x80;
var ASSEMBLER_OPACITY = 0x1, ASSEMBLER_VERTICES = 0x2;
var SLOTS = 128;

// addNodeUnit(pool, u): unit u of the node pool, SLOTS nodes in typed arrays
// shared with the pool, each at the identity with full opacity and no parent.
function addNodeUnit(pool, u) {
  var unit = {
    dirty: new Uint32Array(SLOTS), trs: new Float32Array(SLOTS * 10),
    localMat: new Float32Array(SLOTS * 16), worldMat: new Float32Array(SLOTS * 16),
    parent: new Int32Array(SLOTS * 2).fill(-1), zOrder: new Int32Array(SLOTS),
    cullingMask: new Uint32Array(SLOTS).fill(1), opacity: new Uint8Array(SLOTS).fill(255),
    is3D: new Uint8Array(SLOTS), node: new Float64Array(SLOTS), skew: new Float32Array(SLOTS * 2),
    data: new Uint16Array([u, SLOTS]), sign: new Uint16Array(SLOTS * 2)
  };
  for (var s = 0; s < SLOTS; ++s) {
    unit.trs[s * 10 + 6] = 1;
    unit.trs[s * 10 + 7] = unit.trs[s * 10 + 8] = unit.trs[s * 10 + 9] = 1;
    unit.sign[s * 2 + 1] = 1;
    for (var d = 0; d < 4; ++d) unit.localMat[s * 16 + d * 5] = unit.worldMat[s * 16 + d * 5] = 1;
  }
  pool.updateCommonData(u, unit.data, unit.sign);
  pool.updateNodeData(u, unit.dirty, unit.trs, unit.localMat, unit.worldMat, unit.parent, unit.zOrder,
                      unit.cullingMask, unit.opacity, unit.is3D, unit.node, unit.skew);
  return unit;
}

// makeSpriteScene(count, side[, moreTemplates[, names]]): count square sprites
// of side pixels, all children of one root node; node count + 1 is the
// camera's node. moreTemplates are shader templates the forward renderer gets
// beside the sprites' one; names maps node numbers to node names (default
// 'node'), for natives that find nodes by name.
function makeSpriteScene(count, side, moreTemplates, names) {
  var device = gfx.Device.getInstance();
  var width = window.innerWidth, height = window.innerHeight;
  var pool = new renderer.NodeMemPool();
  var units = [];
  var nodeCount = count + 2;
  for (var u = 0; u * SLOTS < nodeCount; ++u) units.push(addNodeUnit(pool, u));
  function unitOf(n) { return units[Math.floor(n / SLOTS)]; }
  var proxies = [];
  for (var n = 0; n < nodeCount; ++n) {
    var nodeName = (names && names[n]) || (n === 0 ? 'root' : 'node');
    proxies.push(new renderer.NodeProxy(Math.floor(n / SLOTS), n % SLOTS, 'n' + n, nodeName));
    unitOf(n).dirty[n % SLOTS] = NODE_LOCAL | NODE_OPACITY;
  }
  function link(child, parent) {
    var unit = unitOf(child), slot = child % SLOTS;
    parent = parent || 0;
    unit.parent[slot * 2] = Math.floor(parent / SLOTS);
    unit.parent[slot * 2 + 1] = parent % SLOTS;
    proxies[child].notifyUpdateParent();
  }

  var templates = [{ id: 1, name: 'sprite', vert: SPRITE_VERTEX, frag: SPRITE_FRAGMENT, defines: [] }]
      .concat(moreTemplates || []);
  var forward = new renderer.ForwardRenderer();
  forward.init(device, templates, null, width, height);
  var effect = new renderer.EffectNative();
  effect.init([{ _passes: [{ _programName: 'sprite', _stage: 'opaque', _cullMode: 0,
    _properties: { tint: { name: 'tint', type: 100, value: new Float32Array([1, 1, 1, 1]) } } }] }]);
  var variants = {};
  function variant(name, tint) {
    var made = new renderer.EffectVariant(effect);
    made.setProperty('tint', new Float32Array(tint), -1, false);
    made.updateHash(Object.keys(variants).length + 1);
    variants[name] = made;
    return made;
  }
  variant('white', [1, 1, 1, 1]);

  var format = new gfx.VertexFormatNative([
    { name: 'a_position', type: 5126, num: 2 }, { name: 'a_uv0', type: 5126, num: 2 },
    { name: 'a_color', type: 5121, num: 4, normalize: true }]);
  var sprites = [];
  for (var i = 0; i < count; ++i) {
    var bytes = new ArrayBuffer(4 * 20);
    var vertices = new Float32Array(bytes);
    var colors = new Uint32Array(bytes);
    for (var k = 4; k < 20; k += 5) colors[k] = 0xffffffff;
    var list = new renderer.RenderDataList();
    list.updateMesh(0, vertices, new Uint16Array([0, 1, 2, 2, 1, 3]));
    var sprite = new renderer.SimpleSprite2D();
    sprite.setVertexFormat(format);
    sprite.setRenderDataList(list);
    sprite.setLocalData(new Float32Array([-side / 2, -side / 2, side / 2, side / 2]));
    sprite.setDirty(new Uint32Array([ASSEMBLER_VERTICES | ASSEMBLER_OPACITY]));
    sprite.updateEffect(0, variants.white);
    var node = i + 1;
    proxies[node].setAssembler(sprite);
    unitOf(node).dirty[node % SLOTS] |= NODE_RENDER;
    link(node);
    sprites.push({ assembler: sprite, list: list, vertices: vertices });
  }

  // The camera looks down from its node, 100 units in front of the sprites.
  var cameraNode = count + 1;
  link(cameraNode);
  unitOf(cameraNode).trs[(cameraNode % SLOTS) * 10 + 2] = 100;
  var camera = new renderer.Camera();
  camera.setType(1);
  camera.setOrthoHeight(height / 2);
  camera.setNear(0.1);
  camera.setFar(1000);
  camera.setColor(0, 0, 0, 1);
  camera.setStencil(0);
  camera.setClearFlags(7);
  camera.setStages(['opaque']);
  camera.setNode({ _proxy: proxies[cameraNode] });
  var scene = new renderer.Scene();
  scene.addCamera(camera);
  var flow = new renderer.RenderFlow(device, scene, forward);

  // The flow draws the scene through a plain pointer and finds the node pool
  // as the one pool there is: collecting either native object would leave the
  // flow drawing without them, so the world keeps both.
  return {
    width: width, height: height, camera: camera, pool: pool, scene: scene, forward: forward, flow: flow, effect: effect,
    variant: variant, sprites: sprites, proxies: proxies,
    // Writes the sprite's position into the shared arrays, as a node does.
    place: function (index, x, y) {
      var node = index + 1, unit = unitOf(node), slot = node % SLOTS;
      unit.trs[slot * 10] = x;
      unit.trs[slot * 10 + 1] = y;
      unit.dirty[slot] |= NODE_LOCAL;
    },
    // Moves sprite index's node under node number parent (0 is the root).
    reparent: function (index, parent) { link(index + 1, parent); },
    // The x, y translation of sprite index's world matrix, as the render flow left it.
    worldPosition: function (index) {
      var node = index + 1, m = unitOf(node).worldMat, at = (node % SLOTS) * 16;
      return [m[at + 12], m[at + 13]];
    },
    setVariant: function (index, name) { sprites[index].assembler.updateEffect(0, variants[name]); },
    render: function () { flow.render(proxies[0], 0.016); },
    // The window pixel at a world point (the camera is centred on the origin).
    pixelAt: function (x, y) {
      var pixel = new Uint8Array(4);
      __gl.readPixels(Math.round(width / 2 + x), Math.round(height / 2 + y), 1, 1, 0x1908, 0x1401, pixel);
      return Array.prototype.join.call(pixel, ',');
    }
  };
}
)JS";
}

} // namespace kestrel::test
