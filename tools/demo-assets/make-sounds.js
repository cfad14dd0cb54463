#!/usr/bin/env node
// Composes the demo game's sounds and writes them into demo/assets/ as Ogg
// Vorbis (through Debian's oggenc): music.ogg, a 6.4-second loop (A minor,
// F, C, G at 150 beats a minute: a soft bass, an arpeggio and a pad) whose
// every note dies away before the loop ends, and chime.ogg, a bell of 1568 Hz
// and 2352 Hz. The music keeps below 1400 Hz, so the chime stands apart in a
// recording. Usage: node tools/demo-assets/make-sounds.js
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const OUT = path.resolve(__dirname, '../../demo/assets');
const RATE = 44100;

const NOTE = { A2: 110, F2: 87.31, C3: 130.81, G2: 98, A3: 220, B3: 246.94, C4: 261.63, D4: 293.66, E4: 329.63,
               F4: 349.23, G4: 392, A4: 440, B4: 493.88, C5: 523.25, D5: 587.33, E5: 659.26 };

// Adds one note: partials as [frequency multiple, level], a short attack and
// an exponential decay that is faded to nothing by the note's end.
function note(samples, start, frequency, seconds, level, partials, decay) {
  const first = Math.round(start * RATE), count = Math.round(seconds * RATE);
  for (let i = 0; i < count && first + i < samples.length; ++i) {
    const t = i / RATE;
    const attack = Math.min(1, t / 0.008);
    const release = Math.min(1, (seconds - t) / 0.05);
    const envelope = attack * release * Math.exp(-t / decay);
    let value = 0;
    for (const [multiple, partLevel] of partials) value += partLevel * Math.sin(2 * Math.PI * frequency * multiple * t);
    samples[first + i] += level * envelope * value;
  }
}

function writeOgg(name, samples) {
  let peak = 0;
  for (const v of samples) peak = Math.max(peak, Math.abs(v));
  const scale = peak > 0.89 ? 0.89 / peak : 1;
  const wav = Buffer.alloc(44 + samples.length * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + samples.length * 2, 4); wav.write('WAVE', 8);
  wav.write('fmt ', 12); wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(RATE, 24); wav.writeUInt32LE(RATE * 2, 28); wav.writeUInt16LE(2, 32); wav.writeUInt16LE(16, 34);
  wav.write('data', 36); wav.writeUInt32LE(samples.length * 2, 40);
  samples.forEach((v, i) => wav.writeInt16LE(Math.round(v * scale * 32767), 44 + i * 2));
  const temporary = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'demo-sound-')), name + '.wav');
  fs.writeFileSync(temporary, wav);
  execFileSync('oggenc', ['-Q', '-q', '4', '--serial', '1', '-o', path.join(OUT, name + '.ogg'), temporary]);
  fs.rmSync(path.dirname(temporary), { recursive: true });
  console.log('wrote demo/assets/' + name + '.ogg');
}

function music() {
  const beat = 0.4, bar = 4 * beat, bars = 4;
  const samples = new Float32Array(Math.round(bars * bar * RATE));
  const chords = [
    { bass: 'A2', tones: ['A3', 'C4', 'E4', 'A4', 'C5', 'A4', 'E4', 'C4'] },
    { bass: 'F2', tones: ['F4', 'A4', 'C5', 'A4', 'F4', 'C4', 'A3', 'C4'] },
    { bass: 'C3', tones: ['E4', 'G4', 'C5', 'E5', 'C5', 'G4', 'E4', 'G4'] },
    { bass: 'G2', tones: ['D4', 'G4', 'B4', 'D5', 'B4', 'G4', 'D4', 'B3'] },
  ];
  chords.forEach((chord, index) => {
    const at = index * bar;
    // Bass on the first and third beats, each dying out before the next.
    for (const b of [0, 2]) note(samples, at + b * beat, NOTE[chord.bass], 2 * beat - 0.02, 0.35, [[1, 1], [2, 0.35], [3, 0.12]], 0.45);
    // Eighth-note arpeggio.
    chord.tones.forEach((tone, i) => note(samples, at + i * beat / 2, NOTE[tone], beat / 2 - 0.01, 0.16, [[1, 1], [2, 0.2]], 0.16));
    // A pad of the chord's first three tones under the bar.
    for (const tone of chord.tones.slice(0, 3)) note(samples, at, NOTE[tone] / 2, bar - 0.02, 0.05, [[1, 1]], 2.5);
  });
  return samples;
}

function chime() {
  const samples = new Float32Array(Math.round(1.2 * RATE));
  note(samples, 0, 1568, 1.2, 0.6, [[1, 1], [1.5, 0.45]], 0.35);
  return samples;
}

fs.mkdirSync(OUT, { recursive: true });
writeOgg('music', music());
writeOgg('chime', chime());
