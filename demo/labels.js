// Text in the scene: jsb.LabelRenderer labels, each on its own node with a
// custom assembler, drawn from distance-field glyphs with an outline by the
// scene's "label" shader. A label lays itself out again only when its text
// changes. Like every maker of the scene's parts, makeLabel answers an object
// that holds each script object the drawing needs: the game keeps it, so the
// garbage collector takes none of them while they are drawn.
var LABEL_FONTS = {
  bold: '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf',
  regular: '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
};

// options: font ('bold' or 'regular'), size, colour and outline ([r, g, b, a]),
// outlineSize in pixels, align ('left' or 'centre').
function makeLabel(scene, name, x, y, options) {
  if (!scene.labelEffect) {
    scene.labelEffect = scene.effect('label', { texture: { name: 'texture', type: 29, value: null } },
                                     [0x0302, 0x0303]);  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
  }
  var size = { width: 0, height: 0 };
  var label = new jsb.LabelRenderer();
  label.init({ node: { setContentSize: function (w, h) { size.width = w; size.height = h; } } });
  var fields = jsb.LabelRenderer._layoutFields, cfgFields = jsb.LabelRenderer._cfgFields;
  var layout = new DataView(label._layout), cfg = new DataView(label._cfg);
  cfg.setFloat32(cfgFields.fontSize.offset, options.size, true);
  layout.setFloat32(fields.lineHeight.offset, Math.round(options.size * 1.25), true);
  layout.setFloat32(fields.outlineSize.offset, options.outlineSize || 3, true);
  (options.colour || [255, 255, 255, 255]).forEach(function (v, i) { layout.setUint8(fields.color.offset + i, v); });
  (options.outline || [20, 16, 32, 255]).forEach(function (v, i) { layout.setUint8(fields.outlineColor.offset + i, v); });
  if (options.align === 'left') {
    layout.setFloat32(fields.anchorX.offset, 0, true);
    layout.setInt8(fields.halign.offset, 0);
  }
  label.fontPath = LABEL_FONTS[options.font || 'bold'];

  var node = scene.addNode(name);
  node.setPosition(x, y);
  node.setAssembler(new renderer.CustomAssembler());
  label.bindNodeProxy(node.proxy);
  var variant = new renderer.EffectVariant(scene.labelEffect);
  label.setEffect(variant);

  var text = null;
  return {
    node: node,
    label: label,
    variant: variant,
    size: size,
    text: function () { return text; },
    setText: function (value) {
      if (value === text) return;
      text = value;
      label.string = value;
      cfg.setInt32(cfgFields.updateFlags.offset, 1, true);
      label.render();
    }
  };
}

window.makeLabel = makeLabel;
