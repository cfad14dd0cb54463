#!/usr/bin/env node
// Draws the demo game's pictures and writes its skeleton data into demo/assets/:
// the hero, a Spine skeleton (hero.json, hero.atlas, hero.png), the kestrel, a
// DragonBones armature (kestrel_ske.json, kestrel_tex.json, kestrel_tex.png),
// and the campfire's spark (spark.png). Every part is painted here from signed
// distance shapes and every animation is sampled from the motions below, so
// the output is the same on every run. Usage: node tools/demo-assets/make-art.js
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const OUT = path.resolve(__dirname, '../../demo/assets');

// ---- PNG files ---------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// 8-bit RGBA rows from the top, unfiltered, deflated.
function encodePng(width, height, rgba) {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rows[y * (width * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(rows, y * (width * 4 + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
                        pngChunk('IDAT', zlib.deflateSync(rows, { level: 9 })), pngChunk('IEND', Buffer.alloc(0))]);
}

// ---- Shapes: signed distances in pixels, negative inside, y down --------------

const circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;
// First-order distance to an ellipse: its implicit value over its gradient.
const ellipse = (cx, cy, rx, ry) => (x, y) => {
  const u = (x - cx) / rx, v = (y - cy) / ry, k = Math.hypot(u, v);
  if (k === 0) return -Math.min(rx, ry);
  const gradient = Math.hypot(u / rx, v / ry) / k;
  return (k - 1) / gradient;
};
const box = (cx, cy, hw, hh, r = 0) => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r, qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
const capsule = (ax, ay, bx, by, r) => (x, y) => {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * t, py - dy * t) - r;
};
const polygon = (points) => (x, y) => {
  let d = Infinity, inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [ax, ay] = points[j], [bx, by] = points[i];
    const dx = bx - ax, dy = by - ay;
    const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
    d = Math.min(d, Math.hypot(x - ax - dx * t, y - ay - dy * t));
    if ((ay > y) !== (by > y) && x < ax + (y - ay) / (by - ay) * dx) inside = !inside;
  }
  return inside ? -d : d;
};
const union = (...shapes) => (x, y) => Math.min(...shapes.map((s) => s(x, y)));
const intersect = (a, b) => (x, y) => Math.max(a(x, y), b(x, y));
const subtract = (a, b) => (x, y) => Math.max(a(x, y), -b(x, y));
const grow = (shape, by) => (x, y) => shape(x, y) - by;

// ---- Pictures -----------------------------------------------------------------

const INK = [32, 26, 40];
const OUTLINE = 4;

function hex(text) {
  return [parseInt(text.substr(1, 2), 16), parseInt(text.substr(3, 2), 16), parseInt(text.substr(5, 2), 16)];
}
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const lighter = (c, by) => c.map((v) => Math.min(255, v + (255 - v) * by));
const darker = (c, by) => c.map((v) => v * (1 - by));

// Straight-alpha RGBA in floats, painted shape by shape with "over".
class Picture {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.pixels = new Float32Array(width * height * 4);
  }

  // Covers the shape (one pixel of antialiasing at its edge) with a colour, or
  // with colour(x, y) for shading; alpha scales the coverage.
  fill(shape, colour, alpha = 1) {
    for (let y = 0; y < this.height; ++y) {
      for (let x = 0; x < this.width; ++x) {
        const coverage = Math.max(0, Math.min(1, 0.5 - shape(x + 0.5, y + 0.5)));
        if (coverage === 0) continue;
        const c = typeof colour === 'function' ? colour(x + 0.5, y + 0.5) : colour;
        const a = coverage * alpha, i = (y * this.width + x) * 4, below = this.pixels[i + 3] * (1 - a);
        const out = a + below;
        for (let k = 0; k < 3; ++k) this.pixels[i + k] = (c[k] * a + this.pixels[i + k] * below) / out;
        this.pixels[i + 3] = out;
      }
    }
  }

  // A part as the game shows it: an ink outline around all its shapes, then
  // each shape in its colour, lit from above.
  part(layers) {
    this.fill(grow(union(...layers.map((l) => l.shape)), OUTLINE), INK);
    for (const layer of layers) {
      const top = layer.top === undefined ? 0 : layer.top, bottom = layer.bottom === undefined ? this.height : layer.bottom;
      const base = layer.colour;
      this.fill(layer.shape, layer.flat ? base : (x, y) => {
        const t = Math.max(0, Math.min(1, (y - top) / (bottom - top)));
        return mix(lighter(base, 0.18), darker(base, 0.22), t);
      }, layer.alpha);
    }
  }

  // 8-bit RGBA. Colour bleeds one step into the transparent pixels around the
  // paint, several times over, so linear filtering never reaches black.
  bytes() {
    const w = this.width, h = this.height, p = Float32Array.from(this.pixels);
    const filled = new Uint8Array(w * h);
    for (let i = 0; i < w * h; ++i) filled[i] = p[i * 4 + 3] > 0 ? 1 : 0;
    for (let pass = 0; pass < 4; ++pass) {
      const next = Uint8Array.from(filled);
      for (let y = 0; y < h; ++y) {
        for (let x = 0; x < w; ++x) {
          const i = y * w + x;
          if (filled[i]) continue;
          let r = 0, g = 0, b = 0, n = 0;
          for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
            const nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || !filled[ny * w + nx]) continue;
            const j = (ny * w + nx) * 4;
            r += p[j]; g += p[j + 1]; b += p[j + 2]; ++n;
          }
          if (n) { p[i * 4] = r / n; p[i * 4 + 1] = g / n; p[i * 4 + 2] = b / n; next[i] = 1; }
        }
      }
      filled.set(next);
    }
    const out = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h * 4; ++i) out[i] = Math.round(Math.max(0, Math.min(255, (i % 4 === 3 ? 255 : 1) * p[i])));
    return out;
  }
}

// Packs named pictures onto one page in shelves, 4 pixels apart; answers the
// page's size, bytes and each picture's place.
function pack(pictures) {
  const names = Object.keys(pictures).sort((a, b) => pictures[b].height - pictures[a].height || (a < b ? -1 : 1));
  const width = 512, gap = 4, places = {};
  let x = gap, y = gap, shelf = 0;
  for (const name of names) {
    const p = pictures[name];
    if (x + p.width + gap > width) { x = gap; y += shelf + gap; shelf = 0; }
    places[name] = { x, y, width: p.width, height: p.height };
    x += p.width + gap;
    shelf = Math.max(shelf, p.height);
  }
  let height = 64;
  while (height < y + shelf + gap) height *= 2;
  const page = new Uint8Array(width * height * 4);
  for (const name of names) {
    const p = pictures[name], at = places[name], bytes = p.bytes();
    for (let row = 0; row < p.height; ++row) {
      page.set(bytes.subarray(row * p.width * 4, (row + 1) * p.width * 4), ((at.y + row) * width + at.x) * 4);
    }
  }
  return { width, height, page, places };
}

// ---- The hero's parts (drawn facing right) -------------------------------------

const SKIN = hex('#f4c39c'), SHIRT = hex('#3f8fd8'), PANTS = hex('#5d4a3a'), BOOT = hex('#3b2f2c');
const HAT = hex('#d8483b'), SCARF = hex('#f29a2e'), GOLD = hex('#f6cf4a'), WHITE = [255, 255, 255];

function heroPictures() {
  const pictures = {};

  const head = new Picture(196, 196);
  const face = circle(94, 108, 68), nose = circle(160, 120, 12);
  const dome = intersect(circle(94, 100, 74), box(94, 44, 90, 46));
  const brim = box(124, 88, 58, 8, 7);
  head.part([
    { shape: face, colour: SKIN, top: 40, bottom: 176 },
    { shape: nose, colour: darker(SKIN, 0.05), top: 108, bottom: 132 },
    { shape: dome, colour: HAT, top: 26, bottom: 92 },
    { shape: brim, colour: darker(HAT, 0.15), flat: true },
  ]);
  head.fill(ellipse(70, 116, 12, 15), darker(SKIN, 0.1));          // ear
  head.fill(subtract(circle(70, 116, 8), circle(73, 116, 5.5)), darker(SKIN, 0.35));
  head.fill(circle(70, 50, 10), lighter(HAT, 0.5), 0.8);            // shine on the cap
  head.fill(ellipse(128, 110, 12, 15), WHITE);                     // eye
  head.fill(circle(132, 113, 7), INK);
  head.fill(circle(134, 109, 2.5), WHITE);
  head.fill(capsule(117, 89, 138, 92, 3), INK);                    // eyebrow
  head.fill(circle(118, 138, 11), hex('#f08080'), 0.45);             // cheek
  head.fill(intersect(subtract(circle(136, 136, 14), circle(136, 136, 10.5)), box(136, 148, 16, 6)), INK);  // smile
  pictures.head = head;

  const torso = new Picture(156, 184);
  torso.part([
    { shape: box(78, 100, 54, 72, 30), colour: SHIRT, top: 28, bottom: 172 },
    { shape: box(78, 154, 55, 9, 4), colour: hex('#6b4a2b'), flat: true },
    { shape: union(capsule(38, 34, 118, 34, 15), capsule(52, 40, 34, 84, 11)), colour: SCARF, top: 18, bottom: 90 },
  ]);
  torso.fill(box(100, 154, 10, 7, 2), GOLD);                       // buckle
  torso.fill(circle(104, 96, 9), GOLD);                            // badge
  torso.fill(circle(101, 93, 3), WHITE, 0.8);
  pictures.torso = torso;

  const upperArm = new Picture(100, 46);
  upperArm.part([{ shape: capsule(22, 23, 76, 23, 17), colour: SHIRT }]);
  pictures['upper-arm'] = upperArm;

  const forearm = new Picture(104, 52);
  forearm.part([
    { shape: capsule(20, 26, 66, 26, 13), colour: SKIN },
    { shape: circle(78, 26, 19), colour: SKIN, top: 6, bottom: 46 },
  ]);
  forearm.fill(capsule(64, 12, 84, 10, 5), lighter(SKIN, 0.3), 0.6);
  pictures.forearm = forearm;

  const thigh = new Picture(108, 56);
  thigh.part([{ shape: capsule(25, 28, 83, 28, 21), colour: PANTS }]);
  pictures.thigh = thigh;

  const shin = new Picture(100, 50);
  shin.part([{ shape: capsule(23, 25, 77, 25, 18), colour: PANTS }]);
  pictures.shin = shin;

  const foot = new Picture(96, 56);
  foot.part([
    { shape: union(box(48, 30, 36, 16, 14), circle(26, 20, 17)), colour: BOOT, top: 6, bottom: 46 },
    { shape: box(48, 44, 38, 4, 3), colour: darker(BOOT, 0.4), flat: true },
  ]);
  foot.fill(capsule(30, 18, 62, 18, 4), lighter(BOOT, 0.25), 0.7);
  pictures.foot = foot;
  return pictures;
}

// ---- The kestrel's parts (drawn facing left) -----------------------------------

const RUFOUS = hex('#c9703b'), GREYBLUE = hex('#7d93ae'), CREAM = hex('#f3dfb6'), FEATHER = hex('#4b3527');
const BEAK = hex('#f2c54a');

function spots(picture, clip, places, r, colour) {
  for (const [x, y] of places) picture.fill(intersect(circle(x, y, r), clip), colour, 0.85);
}

function kestrelPictures() {
  const pictures = {};

  const body = new Picture(204, 116);
  const shape = ellipse(102, 58, 88, 42);
  const belly = intersect(shape, ellipse(80, 82, 80, 34));
  body.part([{ shape, colour: RUFOUS, top: 16, bottom: 100 }]);
  body.fill(belly, CREAM);
  spots(body, shape, [[60, 30], [92, 24], [124, 30], [150, 42], [108, 44], [76, 44], [140, 64]], 5, FEATHER);
  spots(body, belly, [[54, 74], [78, 84], [100, 78], [70, 62], [122, 88]], 3.5, darker(RUFOUS, 0.3));
  pictures.body = body;

  const head = new Picture(116, 104);
  const skull = circle(62, 52, 38);
  const beak = polygon([[30, 42], [6, 58], [16, 66], [30, 64]]);
  head.part([
    { shape: skull, colour: GREYBLUE, top: 14, bottom: 90 },
    { shape: beak, colour: BEAK, top: 42, bottom: 66 },
  ]);
  head.fill(intersect(skull, ellipse(66, 74, 32, 18)), CREAM);     // white cheek
  head.fill(capsule(50, 56, 44, 80, 5), FEATHER);                  // the kestrel's moustache
  head.fill(intersect(beak, circle(8, 62, 8)), INK);               // dark beak tip
  head.fill(circle(46, 44, 11), BEAK);                             // eye ring
  head.fill(circle(46, 44, 8), INK);
  head.fill(circle(48, 41, 2.5), WHITE);
  pictures.head = head;

  const tail = new Picture(136, 64);
  const fan = intersect(polygon([[8, 24], [126, 4], [132, 32], [126, 60], [8, 40]]), ellipse(70, 32, 64, 30));
  tail.part([{ shape: fan, colour: GREYBLUE, top: 4, bottom: 60 }]);
  tail.fill(intersect(fan, box(108, 32, 7, 40)), INK);             // the dark band
  tail.fill(intersect(fan, box(126, 32, 6, 40)), CREAM);           // pale tip
  pictures.tail = tail;

  const wing = new Picture(152, 68);
  const covert = ellipse(76, 34, 66, 25);
  wing.part([{ shape: covert, colour: RUFOUS, top: 8, bottom: 60 }]);
  spots(wing, covert, [[36, 26], [60, 22], [84, 24], [108, 28], [48, 42], [74, 40], [100, 42], [124, 38]], 5, FEATHER);
  pictures['wing-upper'] = wing;

  const tip = new Picture(172, 72);
  const feathers = union(capsule(14, 36, 150, 26, 11), capsule(14, 38, 158, 38, 10), capsule(14, 40, 148, 50, 9),
                         capsule(14, 42, 132, 58, 8));
  tip.part([{ shape: feathers, colour: FEATHER, top: 14, bottom: 64 }]);
  for (const [x1, y1, x2, y2] of [[40, 33, 140, 26], [40, 38, 150, 38], [40, 43, 140, 50]]) {
    tip.fill(capsule(x1, y1, x2, y2, 1.2), lighter(FEATHER, 0.35));
  }
  pictures['wing-tip'] = tip;
  return pictures;
}

// ---- The spark ----------------------------------------------------------------

function sparkBytes() {
  const size = 64, bytes = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const r = Math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2);
      const a = r >= 1 ? 0 : Math.pow(1 - r, 1.6);
      bytes.set([255, 255, 255, Math.round(255 * a)], (y * size + x) * 4);
    }
  }
  return { width: size, height: size, bytes };
}

// ---- Animation samples ----------------------------------------------------------

const round = (v, places = 2) => Math.round(v * Math.pow(10, places)) / Math.pow(10, places);

// `count` + 1 keys of one loop of `seconds`, value(phase) with phase 0..2pi;
// the last key repeats the first so the loop closes.
function loopKeys(seconds, count, value) {
  const keys = [];
  for (let i = 0; i <= count; ++i) {
    const phase = (i % count) / count * 2 * Math.PI;
    keys.push(Object.assign({ time: round(seconds * i / count, 4) }, value(phase)));
  }
  return keys;
}

// ---- The hero: a Spine 3.8 skeleton ----------------------------------------------

function heroSkeleton(places) {
  const bones = [
    { name: 'root' },
    { name: 'hip', parent: 'root', y: 195 },
    { name: 'torso', parent: 'hip', length: 130, rotation: 90 },
    { name: 'head', parent: 'torso', length: 150, x: 132 },
  ];
  for (const side of ['back', 'front']) {
    const dx = side === 'back' ? -6 : 6;
    bones.push({ name: side + '-upper-arm', parent: 'torso', length: 62, x: 116, y: side === 'back' ? 10 : -2, rotation: 180 },
               { name: side + '-forearm', parent: side + '-upper-arm', length: 60, x: 62, rotation: 12 },
               { name: side + '-thigh', parent: 'hip', length: 88, x: dx, rotation: -90 },
               { name: side + '-shin', parent: side + '-thigh', length: 82, x: 88 },
               { name: side + '-foot', parent: side + '-shin', length: 40, x: 82, rotation: 90 });
  }
  // Back to front; the far limbs are drawn darker.
  const FAR = 'a9a3b8ff';
  const slots = [
    { name: 'back-upper-arm', bone: 'back-upper-arm', color: FAR, attachment: 'upper-arm' },
    { name: 'back-forearm', bone: 'back-forearm', color: FAR, attachment: 'forearm' },
    { name: 'back-thigh', bone: 'back-thigh', color: FAR, attachment: 'thigh' },
    { name: 'back-shin', bone: 'back-shin', color: FAR, attachment: 'shin' },
    { name: 'back-foot', bone: 'back-foot', color: FAR, attachment: 'foot' },
    { name: 'front-thigh', bone: 'front-thigh', attachment: 'thigh' },
    { name: 'front-shin', bone: 'front-shin', attachment: 'shin' },
    { name: 'front-foot', bone: 'front-foot', attachment: 'foot' },
    { name: 'torso', bone: 'torso', attachment: 'torso' },
    { name: 'head', bone: 'head', attachment: 'head' },
    { name: 'front-upper-arm', bone: 'front-upper-arm', attachment: 'upper-arm' },
    { name: 'front-forearm', bone: 'front-forearm', attachment: 'forearm' },
  ];
  // Where each picture sits on its bone: limbs lie along their bone from the
  // joint; torso and head stand upright on bones that point up.
  const placement = {
    'upper-arm': { x: 27, y: 0, rotation: 0 },
    forearm: { x: 30, y: 0, rotation: 0 },
    thigh: { x: 30, y: 0, rotation: 0 },
    shin: { x: 28, y: 0, rotation: 0 },
    foot: { x: 16, y: -2, rotation: 0 },
    torso: { x: 66, y: -2, rotation: -90 },
    head: { x: 84, y: -4, rotation: -90 },
  };
  const attachments = {};
  for (const slot of slots) {
    const region = places[slot.attachment], at = placement[slot.attachment];
    attachments[slot.name] = {
      [slot.attachment]: Object.assign({}, at, { width: region.width, height: region.height }),
    };
  }

  const rotate = (value) => (phase) => ({ angle: round(value(phase)) });
  const translate = (x, y) => (phase) => ({ x: round(x(phase)), y: round(y(phase)) });
  const s = Math.sin, c = Math.cos;

  const idle = { bones: {
    hip: { translate: loopKeys(2, 16, translate(() => 0, (p) => -3 + 3 * c(p))) },
    torso: { rotate: loopKeys(2, 16, rotate((p) => 1.5 * s(p))) },
    head: { rotate: loopKeys(2, 16, rotate((p) => 3 * s(p + 0.6))) },
    'front-upper-arm': { rotate: loopKeys(2, 16, rotate((p) => 5 + 4 * s(p))) },
    'back-upper-arm': { rotate: loopKeys(2, 16, rotate((p) => -5 - 4 * s(p))) },
    'front-forearm': { rotate: loopKeys(2, 16, rotate((p) => 8 + 5 * s(p + 0.8))) },
    'back-forearm': { rotate: loopKeys(2, 16, rotate((p) => 8 + 5 * s(p + 0.8))) },
    'front-thigh': { rotate: loopKeys(2, 16, rotate((p) => 4 - 2 * c(p))) },
    'back-thigh': { rotate: loopKeys(2, 16, rotate((p) => -4 + 2 * c(p))) },
    'front-shin': { rotate: loopKeys(2, 16, rotate((p) => -3 + 3 * c(p))) },
    'back-shin': { rotate: loopKeys(2, 16, rotate((p) => -3 + 3 * c(p))) },
  } };

  // A stride of 0.8 s: the legs swing opposite ways, the knee bends as its leg
  // comes forward, the arms swing against the legs and the hip bobs twice.
  const leg = (p) => 30 * s(p), knee = (p) => -8 - 40 * Math.max(0, s(p + 1.1));
  const walk = { bones: {
    hip: { translate: loopKeys(0.8, 16, translate(() => 0, (p) => -8 + 8 * Math.abs(c(p)))) },
    torso: { rotate: loopKeys(0.8, 16, rotate((p) => -5 + 2 * s(2 * p))) },
    head: { rotate: loopKeys(0.8, 16, rotate((p) => 4 + 2 * s(2 * p + 1))) },
    'front-thigh': { rotate: loopKeys(0.8, 16, rotate(leg)) },
    'back-thigh': { rotate: loopKeys(0.8, 16, rotate((p) => leg(p + Math.PI))) },
    'front-shin': { rotate: loopKeys(0.8, 16, rotate(knee)) },
    'back-shin': { rotate: loopKeys(0.8, 16, rotate((p) => knee(p + Math.PI))) },
    'front-foot': { rotate: loopKeys(0.8, 16, rotate((p) => -0.5 * (leg(p) + knee(p)))) },
    'back-foot': { rotate: loopKeys(0.8, 16, rotate((p) => -0.5 * (leg(p + Math.PI) + knee(p + Math.PI)))) },
    'front-upper-arm': { rotate: loopKeys(0.8, 16, rotate((p) => -28 * s(p))) },
    'back-upper-arm': { rotate: loopKeys(0.8, 16, rotate((p) => 28 * s(p))) },
    'front-forearm': { rotate: loopKeys(0.8, 16, rotate((p) => 25 - 12 * s(p))) },
    'back-forearm': { rotate: loopKeys(0.8, 16, rotate((p) => 25 + 12 * s(p))) },
  } };

  // The front arm held out, the hand waving from the elbow.
  const wave = { bones: {
    hip: { translate: loopKeys(1.2, 12, translate(() => 0, (p) => -2 + 2 * c(2 * p))) },
    torso: { rotate: loopKeys(1.2, 12, rotate((p) => 4 + 1.5 * s(p))) },
    head: { rotate: loopKeys(1.2, 12, rotate((p) => 8 + 3 * s(p))) },
    'front-upper-arm': { rotate: loopKeys(1.2, 12, rotate((p) => 82 + 4 * s(p))) },
    'front-forearm': { rotate: loopKeys(1.2, 12, rotate((p) => 48 + 30 * s(2 * p))) },
    'back-upper-arm': { rotate: loopKeys(1.2, 12, rotate((p) => -6 - 3 * s(p))) },
    'back-forearm': { rotate: loopKeys(1.2, 12, rotate(() => 10)) },
    'front-thigh': { rotate: loopKeys(1.2, 12, rotate(() => 6)) },
    'back-thigh': { rotate: loopKeys(1.2, 12, rotate(() => -6)) },
  } };

  return {
    skeleton: { hash: 'kestrel-demo-hero', spine: '3.8.99', x: -110, y: -24, width: 240, height: 530, images: './', audio: '' },
    bones,
    slots,
    skins: [{ name: 'default', attachments }],
    animations: { idle, walk, wave },
  };
}

function spineAtlas(pageName, packed) {
  const lines = ['', pageName, 'size: ' + packed.width + ',' + packed.height, 'format: RGBA8888',
                 'filter: Linear,Linear', 'repeat: none'];
  for (const name of Object.keys(packed.places).sort()) {
    const at = packed.places[name];
    lines.push(name, '  rotate: false', '  xy: ' + at.x + ', ' + at.y, '  size: ' + at.width + ', ' + at.height,
               '  orig: ' + at.width + ', ' + at.height, '  offset: 0, 0', '  index: -1');
  }
  return lines.join('\n') + '\n';
}

// ---- The kestrel: a DragonBones 5.5 armature ---------------------------------------

function kestrelArmature() {
  const bone = (name, parent, transform) => Object.assign({ name }, parent ? { parent } : {}, { transform });
  const bones = [
    bone('root', null, {}),
    bone('body', 'root', {}),
    bone('tail', 'body', { x: 74, y: -6, skX: -8, skY: -8 }),
    bone('head', 'body', { x: -84, y: -30 }),
    bone('wing-far', 'body', { x: -4, y: -34, skX: -62, skY: -62 }),
    bone('wing-far-tip', 'wing-far', { x: 112, skX: 14, skY: 14 }),
    bone('wing-near', 'body', { x: 6, y: -24, skX: -58, skY: -58 }),
    bone('wing-near-tip', 'wing-near', { x: 112, skX: 14, skY: 14 }),
  ];
  for (const b of bones) { b.length = b.name.indexOf('wing') === 0 ? 112 : 40; }
  const FAR = { rM: 72, gM: 72, bM: 80 };
  const slots = [
    { name: 'wing-far', parent: 'wing-far', color: FAR },
    { name: 'wing-far-tip', parent: 'wing-far-tip', color: FAR },
    { name: 'tail', parent: 'tail' },
    { name: 'body', parent: 'body' },
    { name: 'head', parent: 'head' },
    { name: 'wing-near', parent: 'wing-near' },
    { name: 'wing-near-tip', parent: 'wing-near-tip' },
  ];
  const display = (name, x) => [{ name, transform: x ? { x } : {} }];
  const skin = [{ name: '', slot: [
    { name: 'wing-far', display: display('wing-upper', 60) },
    { name: 'wing-far-tip', display: display('wing-tip', 70) },
    { name: 'tail', display: display('tail', 56) },
    { name: 'body', display: display('body') },
    { name: 'head', display: display('head') },
    { name: 'wing-near', display: display('wing-upper', 60) },
    { name: 'wing-near-tip', display: display('wing-tip', 70) },
  ] }];

  // Keyframes over `frames` frames: `count` equal steps, each easing into the
  // next; the last one has no duration and closes the loop.
  function frames(total, count, value) {
    const list = [];
    for (let i = 0; i <= count; ++i) {
      const phase = (i % count) / count * 2 * Math.PI;
      list.push(Object.assign({ duration: i === count ? 0 : total / count, tweenEasing: 0 }, value(phase)));
    }
    return list;
  }
  const turn = (v) => (p) => ({ rotate: round(v(p)) });
  const move = (x, y) => (p) => ({ x: round(x(p)), y: round(y(p)) });
  const s = Math.sin, c = Math.cos;

  // Wing beats of half a second: up, a hard downstroke, the tips trailing; the
  // body rises as the wings come down.
  const flap = { name: 'flap', duration: 12, playTimes: 0, bone: [
    { name: 'body', translateFrame: frames(12, 6, move(() => 0, (p) => 10 * c(p))) },
    { name: 'wing-near', rotateFrame: frames(12, 6, turn((p) => 15 - 45 * c(p))) },
    { name: 'wing-far', rotateFrame: frames(12, 6, turn((p) => 12 - 42 * c(p - 0.2))) },
    { name: 'wing-near-tip', rotateFrame: frames(12, 6, turn((p) => 2 - 24 * c(p - 0.9))) },
    { name: 'wing-far-tip', rotateFrame: frames(12, 6, turn((p) => 2 - 22 * c(p - 1.1))) },
    { name: 'tail', rotateFrame: frames(12, 6, turn((p) => 5 * c(p))) },
    { name: 'head', rotateFrame: frames(12, 6, turn((p) => -3 * c(p))) },
  ] };
  // Two seconds of riding the wind with the wings held out.
  const glide = { name: 'glide', duration: 48, playTimes: 0, bone: [
    { name: 'body', translateFrame: frames(48, 8, move((p) => 6 * s(p), (p) => 12 * s(p))) },
    { name: 'wing-near', rotateFrame: frames(48, 8, turn((p) => 46 + 5 * s(p + 0.5))) },
    { name: 'wing-far', rotateFrame: frames(48, 8, turn((p) => 42 + 5 * s(p + 0.3))) },
    { name: 'wing-near-tip', rotateFrame: frames(48, 8, turn((p) => -6 + 4 * s(p + 1))) },
    { name: 'wing-far-tip', rotateFrame: frames(48, 8, turn((p) => -6 + 4 * s(p + 0.8))) },
    { name: 'tail', rotateFrame: frames(48, 8, turn((p) => 4 * s(p + 2))) },
    { name: 'head', rotateFrame: frames(48, 8, turn((p) => 3 * s(p + 1.5))) },
  ] };

  return {
    frameRate: 24, name: 'kestrel', version: '5.5', compatibleVersion: '5.5',
    armature: [{
      type: 'Armature', frameRate: 24, name: 'kestrel', aabb: { x: -150, y: -190, width: 330, height: 260 },
      bone: bones, slot: slots, skin, animation: [flap, glide],
      defaultActions: [{ gotoAndPlay: 'flap' }],
    }],
  };
}

function dragonBonesAtlas(name, imagePath, packed) {
  return {
    name, imagePath, width: packed.width, height: packed.height,
    SubTexture: Object.keys(packed.places).sort().map((key) => {
      const at = packed.places[key];
      return { name: key, x: at.x, y: at.y, width: at.width, height: at.height };
    }),
  };
}

// ---- Writing ---------------------------------------------------------------------

function write(name, contents) {
  fs.writeFileSync(path.join(OUT, name), contents);
  console.log('wrote demo/assets/' + name);
}

fs.mkdirSync(OUT, { recursive: true });
const hero = pack(heroPictures());
write('hero.png', encodePng(hero.width, hero.height, hero.page));
write('hero.atlas', spineAtlas('hero.png', hero));
write('hero.json', JSON.stringify(heroSkeleton(hero.places), null, 1) + '\n');

const kestrel = pack(kestrelPictures());
write('kestrel_tex.png', encodePng(kestrel.width, kestrel.height, kestrel.page));
write('kestrel_tex.json', JSON.stringify(dragonBonesAtlas('kestrel', 'kestrel_tex.png', kestrel), null, 1) + '\n');
write('kestrel_ske.json', JSON.stringify(kestrelArmature(), null, 1) + '\n');

const spark = sparkBytes();
write('spark.png', encodePng(spark.width, spark.height, spark.bytes));
