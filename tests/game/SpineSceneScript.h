/*
 * Supplies JavaScript as text, which a test joins into main.js so that regions can be found on
 * screen by colour. The atlas text is parsed into pages and regions, painted into textures and
 * used to build skeletons, which are then bound to scene proxies. After a render, the window is
 * read back and reduced to a pixel count and centre for each colour. A test can compare that
 * centre with the place computed from the bone and attachment, and print the numbers for its C++
 * side to parse.
 */
#pragma once
// The script half of Spine skeletons drawn by the real program: atlas pages
// painted by script in one plain colour per region and handed to
// spine.initSkeletonData as middleware textures, skeletons bound to nodes of
// a sprite scene (tests/support/SpriteSceneScript.h) with a mesh effect, and
// colour statistics of the window read back. Spine bundle tests prepend it,
// after the sprite scene script, to their main.js.
namespace kestrel::test {

// The sprite scene script must run before this text: SPINE_TEMPLATE reads MESH_VERTEX and
// MESH_FRAGMENT as soon as it is evaluated, while meshEffect and middlewarePage are needed only
// when functions are called. The effect is made on the first showSkeleton call and then shared by
// later skeletons. Sprite 0 uses proxies[1], since proxies[0] is the node a test can pass to
// flow.render.
inline const char* spineSceneScript() {
    // The raw literal keeps the backslash in split('\n') for the script to interpret. In
    // parseAtlas a blank line ends a page, so the next line must be a page name; further lines
    // without a colon start regions. In colourStats the added 0.5 moves from pixel index to pixel
    // centre: columns 60 to 69 in a window 100 wide average 64.5, giving 64.5 + 0.5 - 50 = 15. A
    // colour with no matches keeps centre 0, 0, so its count must be checked too.
    return R"JS(
var GREY = [90, 90, 90];

// Parses a Spine atlas text into pages { name, size, regions: [{ name, xy, size, rotate }] }.
function parseAtlas(text) {
  var pages = [], page = null, region = null;
  text.split('\n').forEach(function (raw) {
    var line = raw.trim();
    if (line === '') { page = null; region = null; return; }
    var colon = line.indexOf(':');
    if (colon < 0) {
      if (!page) { page = { name: line, regions: [] }; pages.push(page); }
      else { region = { name: line, rotate: 'false' }; page.regions.push(region); }
      return;
    }
    var key = line.substring(0, colon).trim(), value = line.substring(colon + 1).trim();
    var target = region || page;
    target[key] = (key === 'xy' || key === 'size') ? value.split(',').map(Number) : value;
  });
  return pages;
}

// The atlas pages as middleware textures keyed by page name, each region
// painted in colours[region name] (GREY when absent). A rotated region's
// footprint on the page is its height wide and its width tall.
function paintAtlas(text, colours) {
  var textures = {};
  parseAtlas(text).forEach(function (page) {
    var w = page.size[0], h = page.size[1], pixels = new Uint8Array(w * h * 4);
    page.regions.forEach(function (r) {
      var c = colours[r.name] || GREY, rotated = r.rotate === 'true' || r.rotate === '90';
      var fw = rotated ? r.size[1] : r.size[0], fh = rotated ? r.size[0] : r.size[1];
      for (var y = r.xy[1]; y < r.xy[1] + fh; ++y)
        for (var x = r.xy[0]; x < r.xy[0] + fw; ++x) {
          var i = (y * w + x) * 4;
          pixels[i] = c[0]; pixels[i + 1] = c[1]; pixels[i + 2] = c[2]; pixels[i + 3] = 255;
        }
    });
    textures[page.name] = middlewarePage(w, h, pixels);
  });
  return textures;
}

var SPINE_TEMPLATE = { id: 2, name: 'spine', vert: MESH_VERTEX, frag: MESH_FRAGMENT, defines: [] };
var spineEffect = null;

// Draws `skeleton` (a live or cached animation) on sprite `index` of the scene.
function showSkeleton(world, index, skeleton) {
  if (!spineEffect) spineEffect = meshEffect('spine');
  var proxy = world.proxies[index + 1];
  proxy.setAssembler(new renderer.CustomAssembler());
  skeleton.bindNodeProxy(proxy);
  skeleton.setEffect(spineEffect);
}

// The whole window's pixels, rows from the bottom.
function readWindow(world) {
  var pixels = new Uint8Array(world.width * world.height * 4);
  __gl.readPixels(0, 0, world.width, world.height, 0x1908, 0x1401, pixels);
  return pixels;
}

// For each named colour, how many window pixels have exactly that colour and
// their centre in world coordinates (the camera is centred on the origin).
function colourStats(world, pixels, colours) {
  var names = Object.keys(colours), stats = {};
  names.forEach(function (n) { stats[n] = { count: 0, x: 0, y: 0 }; });
  var w = world.width, h = world.height;
  for (var y = 0; y < h; ++y)
    for (var x = 0; x < w; ++x) {
      var i = (y * w + x) * 4;
      if (pixels[i] === 0 && pixels[i + 1] === 0 && pixels[i + 2] === 0) continue;
      for (var k = 0; k < names.length; ++k) {
        var c = colours[names[k]];
        if (pixels[i] === c[0] && pixels[i + 1] === c[1] && pixels[i + 2] === c[2]) {
          var s = stats[names[k]];
          ++s.count; s.x += x; s.y += y;
          break;
        }
      }
    }
  names.forEach(function (n) {
    var s = stats[n];
    if (s.count) { s.x = s.x / s.count + 0.5 - w / 2; s.y = s.y / s.count + 0.5 - h / 2; }
  });
  return stats;
}

// Where a region attachment's centre lies in the world: its offset in bone
// space through the bone's world transform, plus the node's position.
function regionCentre(bone, attachment, nodeX, nodeY) {
  var x = attachment.getX(), y = attachment.getY();
  return [nodeX + bone.getA() * x + bone.getB() * y + bone.getWorldX(),
          nodeY + bone.getC() * x + bone.getD() * y + bone.getWorldY()];
}

// Prints "CHECK name value" lines that the test reads back.
function check(name, value) { console.log('CHECK ' + name + ' ' + value); }
)JS";
}

} // namespace kestrel::test
