// The scene: every node the game shows lives in the typed arrays of one node
// unit shared with the renderer (a NodeMemPool), each with its NodeProxy; the
// forward renderer draws them through the render flow from one orthographic
// camera centred on the origin. The scene is laid out on 1920x1080 world
// units, which the camera shows whole in a window of any size, one world unit
// to a pixel at 1920x1080: a window of another shape shows more of the world
// beside or above them, where the corner labels and the ground follow it.
var NODE_LOCAL = 0x4, NODE_OPACITY = 0x20, NODE_RENDER = 0x80;
var SLOTS = 64;
var DESIGN = { width: 1920, height: 1080 };

// Shaders of the scene, by the names the effects use.
var SHADERS = (function () {
  var vertex = function (world) {
    return 'precision highp float;\n' +
      'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
      'uniform mat4 cc_matViewProj;\n' + (world ? 'uniform mat4 cc_matWorld;\n' : '') +
      'varying vec2 v_uv0;\nvarying vec4 v_color;\n' +
      'void main() { v_uv0 = a_uv0; v_color = a_color;\n' +
      '  gl_Position = cc_matViewProj * ' + (world ? 'cc_matWorld * ' : '') + 'vec4(a_position, 1.0); }\n';
  };
  return [
    // Plain sprites: their vertex colours.
    { id: 1, name: 'sprite', vert: vertex(false), defines: [],
      frag: 'precision mediump float;\nvarying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }\n' },
    // Skeleton and armature meshes: their texture tinted by the slot colours.
    { id: 2, name: 'mesh', vert: vertex(true), defines: [],
      frag: 'precision mediump float;\nuniform sampler2D texture;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
            'void main() { gl_FragColor = v_color * texture2D(texture, v_uv0); }\n' },
    // Particles: in world space already.
    { id: 3, name: 'particle', vert: vertex(false), defines: [],
      frag: 'precision mediump float;\nuniform sampler2D texture;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
            'void main() { gl_FragColor = v_color * texture2D(texture, v_uv0); }\n' },
    // Outlined labels from a distance field: the glyph edge is at 0.5 and 16
    // steps of 255 make one pixel, so the outline widens the edge by its size.
    { id: 4, name: 'label', vert: vertex(true), defines: [],
      frag: 'precision mediump float;\nuniform sampler2D texture;\nuniform float outlineSize;\nuniform vec4 outlineColor;\n' +
            'varying vec2 v_uv0;\nvarying vec4 v_color;\n' +
            'void main() {\n' +
            '  float pixels = (texture2D(texture, v_uv0).a * 255.0 - 128.0) / 16.0;\n' +
            '  float fill = clamp(pixels + 0.5, 0.0, 1.0);\n' +
            '  float edge = clamp(pixels + outlineSize + 0.5, 0.0, 1.0);\n' +
            '  vec4 colour = mix(outlineColor, v_color, fill);\n' +
            '  gl_FragColor = vec4(colour.rgb, colour.a * edge);\n' +
            '}\n' }
  ];
})();

function makeScene() {
  var device = gfx.Device.getInstance();
  var width = window.innerWidth, height = window.innerHeight;
  var pool = new renderer.NodeMemPool();
  var unit = {
    dirty: new Uint32Array(SLOTS), trs: new Float32Array(SLOTS * 10),
    localMat: new Float32Array(SLOTS * 16), worldMat: new Float32Array(SLOTS * 16),
    parent: new Int32Array(SLOTS * 2).fill(-1), zOrder: new Int32Array(SLOTS),
    cullingMask: new Uint32Array(SLOTS).fill(1), opacity: new Uint8Array(SLOTS).fill(255),
    is3D: new Uint8Array(SLOTS), node: new Float64Array(SLOTS), skew: new Float32Array(SLOTS * 2),
    data: new Uint16Array([0, SLOTS]), sign: new Uint16Array(SLOTS * 2)
  };
  for (var s = 0; s < SLOTS; ++s) {
    unit.trs[s * 10 + 6] = 1;                                          // rotation quaternion w
    unit.trs[s * 10 + 7] = unit.trs[s * 10 + 8] = unit.trs[s * 10 + 9] = 1;  // scale
    unit.sign[s * 2 + 1] = 1;
    for (var d = 0; d < 4; ++d) unit.localMat[s * 16 + d * 5] = unit.worldMat[s * 16 + d * 5] = 1;
  }
  pool.updateCommonData(0, unit.data, unit.sign);
  pool.updateNodeData(0, unit.dirty, unit.trs, unit.localMat, unit.worldMat, unit.parent, unit.zOrder,
                      unit.cullingMask, unit.opacity, unit.is3D, unit.node, unit.skew);

  var used = 0;
  function Node(name, parent) {
    if (used === SLOTS) throw new Error('the scene has no room for node ' + name);
    this.slot = used++;
    this.name = name;
    this.proxy = new renderer.NodeProxy(0, this.slot, 'n' + this.slot, name);
    unit.dirty[this.slot] = NODE_LOCAL | NODE_OPACITY;
    if (parent) {
      unit.parent[this.slot * 2] = 0;
      unit.parent[this.slot * 2 + 1] = parent.slot;
      this.proxy.notifyUpdateParent();
    }
  }
  Node.prototype.setPosition = function (x, y, z) {
    var at = this.slot * 10;
    unit.trs[at] = x;
    unit.trs[at + 1] = y;
    unit.trs[at + 2] = z || 0;
    unit.dirty[this.slot] |= NODE_LOCAL;
  };
  // Turns the node about the z axis, counter-clockwise in degrees.
  Node.prototype.setRotation = function (degrees) {
    var at = this.slot * 10, half = degrees * Math.PI / 360;
    unit.trs[at + 3] = unit.trs[at + 4] = 0;
    unit.trs[at + 5] = Math.sin(half);
    unit.trs[at + 6] = Math.cos(half);
    unit.dirty[this.slot] |= NODE_LOCAL;
  };
  Node.prototype.setScale = function (x, y) {
    var at = this.slot * 10;
    unit.trs[at + 7] = x;
    unit.trs[at + 8] = y === undefined ? x : y;
    unit.dirty[this.slot] |= NODE_LOCAL;
  };
  // The node draws through this assembler from now on; the node keeps it.
  Node.prototype.setAssembler = function (assembler) {
    this.assembler = assembler;
    this.proxy.setAssembler(assembler);
    unit.dirty[this.slot] |= NODE_RENDER;
  };

  var root = new Node('root');
  var forward = new renderer.ForwardRenderer();
  forward.init(device, SHADERS, null, width, height);

  // The camera looks down from its node. It clears depth and stencil only:
  // the backdrop drawn before the flow is the scene's background.
  var cameraNode = new Node('camera', root);
  cameraNode.setPosition(0, 0, 100);
  var camera = new renderer.Camera();
  camera.setType(1);
  camera.setNear(0.1);
  camera.setFar(1000);
  camera.setColor(0, 0, 0, 1);
  camera.setStencil(0);
  camera.setClearFlags(6);
  camera.setStages(['opaque']);
  camera.setNode({ _proxy: cameraNode.proxy });
  var stage = new renderer.Scene();
  stage.addCamera(camera);
  var flow = new renderer.RenderFlow(device, stage, forward);
  var layouts = [];

  // The flow draws the scene through a plain pointer and finds the node pool
  // as the one pool there is: the scene object keeps both alive.
  var scene = {
    // The window in pixels, and the world it shows (at least DESIGN).
    width: width, height: height, view: { width: DESIGN.width, height: DESIGN.height },
    device: device, pool: pool, stage: stage, camera: camera, forward: forward,
    flow: flow, root: root, cameraNode: cameraNode,
    // The window has the new size in pixels (the renderer has taken it
    // already): the camera shows the whole design in it, and whatever lays
    // itself out along the window's edges does so again.
    resize: function (pixelsWide, pixelsHigh) {
      if (pixelsWide < 1 || pixelsHigh < 1) return;  // minimised
      scene.width = pixelsWide;
      scene.height = pixelsHigh;
      var scale = Math.min(pixelsWide / DESIGN.width, pixelsHigh / DESIGN.height);
      scene.view = { width: pixelsWide / scale, height: pixelsHigh / scale };
      camera.setOrthoHeight(scene.view.height / 2);
      layouts.forEach(function (layout) { layout(scene.view); });
    },
    // Calls layout(view) now and after every change of the window's size.
    onLayout: function (layout) {
      layouts.push(layout);
      layout(scene.view);
    },
    addNode: function (name, parent) { return new Node(name, parent || root); },
    // A pass of one of the shaders above; blended passes mix by alpha.
    effect: function (program, properties, blend) {
      var pass = { _programName: program, _stage: 'opaque', _cullMode: 0, _properties: properties || {} };
      if (blend) {
        pass._blend = true;
        pass._blendEq = 0x8006;                          // FUNC_ADD
        pass._blendSrc = blend[0];
        pass._blendDst = blend[1];
        pass._blendAlphaEq = 0x8006;
        pass._blendSrcAlpha = blend[0];
        pass._blendDstAlpha = blend[1];
      }
      var effect = new renderer.EffectNative();
      effect.init([{ _passes: [pass] }]);
      return effect;
    },
    render: function (seconds) { flow.render(root.proxy, seconds); }
  };
  scene.resize(width, height);
  return scene;
}

// A GPU texture over an image that jsb.loadImage decoded; linear filtering, no mipmaps.
function textureFromImage(image) {
  var texture = new gfx.Texture2D();
  texture.init(gfx.Device.getInstance(), {
    width: image.width, height: image.height, glInternalFormat: image.glInternalFormat, glFormat: image.glFormat,
    glType: image.glType, images: [image.data], minFilter: 1, magFilter: 1, mipFilter: 255,
    wrapS: 0x812F, wrapT: 0x812F
  });
  return texture;
}

// The same texture as a page the skeleton runtimes draw from.
function middlewarePage(texture, image) {
  var page = new middleware.Texture2D();
  page.setPixelsWide(image.width);
  page.setPixelsHigh(image.height);
  page.setRealTextureIndex(0);
  page.setNativeTexture(texture);
  return page;
}

// Loads each named image; calls done(images by name) once all arrived, or
// done(null, name) for the first that did not.
function loadImages(paths, done) {
  var names = Object.keys(paths), images = {}, left = names.length, failed = false;
  names.forEach(function (name) {
    jsb.loadImage(paths[name], function (info) {
      if (failed) return;
      if (!info || !info.data) { failed = true; done(null, paths[name]); return; }
      images[name] = info;
      if (--left === 0) done(images);
    });
  });
}

window.makeScene = makeScene;
window.textureFromImage = textureFromImage;
window.middlewarePage = middlewarePage;
window.loadImages = loadImages;
