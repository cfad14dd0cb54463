// A game bundle run by the real program in which script makes a particle
// system (gravity mode, no variances, textured from a plain texture the script
// uploads), binds it to a node of a script-built scene and draws it through
// the render flow. The window's pixels show each particle where the gravity
// formulas put it after the frames run so far, and nothing once the system
// has finished and told the script so.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/GameBundle.h"
#include "tests/support/SpriteSceneScript.h"

using kestrel::test::GameBundle;

namespace {

// The system's settings, shared by the script and the expected values.
constexpr float Step = 0.016f;  // what the scene's render passes each frame
constexpr float EmissionRate = 10;
constexpr float Life = 0.5f;
constexpr float Duration = 0.2f;
constexpr int TotalParticles = 2;
constexpr double Speed = 250, AngleDegrees = 60, GravityX = 40, GravityY = -600;
constexpr int Side = 10;
// The node starts here and moves before the second particle is born; free
// particles stay where they were emitted.
constexpr double StartX = -100, StartY = 40, MovedX = -140, MovedY = -70;
constexpr int MoveFrame = 10;
const std::vector<int> ProbeFrames{20, 40};

struct Expected {
    int frame;
    std::vector<std::pair<double, double>> centres;  // world points of the living particles
};

struct Outcome {
    std::vector<Expected> probes;
    int stopFrame = 0;
    int finishedFrame = 0;
};

// One emitter driven frame by frame: the emission counter and the lifetimes
// in the program's float steps, the motion in closed form. A particle born
// in frame e has moved n = f - e + 1 steps by the end of frame f:
//   p = n dt v0 + g dt^2 n (n + 1) / 2   (velocity gains g dt before each move)
// and lives while life - n dt stays above zero.
Outcome expectedRun() {
    struct Born {
        int frame;
        double x, y;
        float timeToLive;
    };
    std::vector<Born> living;
    Outcome outcome;
    float counter = 0, elapsed = 0;
    bool active = true;
    const float interval = 1.0f / EmissionRate;
    const double angle = AngleDegrees * M_PI / 180;
    for (int frame = 1; frame < 200 && outcome.finishedFrame == 0; ++frame) {
        const bool moved = frame >= MoveFrame;
        if (active) {
            if (int(living.size()) < TotalParticles) {
                counter += Step;
                while (int(living.size()) < TotalParticles && counter > interval) {
                    living.push_back({frame, moved ? MovedX : StartX, moved ? MovedY : StartY, Life});
                    counter -= interval;
                }
            }
            elapsed += Step;
            if (elapsed > Duration) {  // the script's stop callback stops the system
                outcome.stopFrame = frame;
                active = false;
            }
        }
        std::vector<Born> still;
        for (Born born : living) {
            born.timeToLive -= Step;
            if (born.timeToLive > 0) still.push_back(born);
        }
        living = still;
        for (int probe : ProbeFrames) {
            if (probe != frame) continue;
            Expected expected{frame, {}};
            for (const Born& born : living) {
                const double n = frame - born.frame + 1, dt = Step;
                expected.centres.push_back(
                    {born.x + n * dt * Speed * std::cos(angle) + GravityX * dt * dt * n * (n + 1) / 2,
                     born.y + n * dt * Speed * std::sin(angle) + GravityY * dt * dt * n * (n + 1) / 2});
            }
            outcome.probes.push_back(expected);
        }
        if (living.empty() && !active) outcome.finishedFrame = frame;
    }
    return outcome;
}

std::string number(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

// The probes as a script object: frame -> list of [x, y].
std::string probesScript(const Outcome& outcome) {
    std::string script = "{";
    for (const Expected& probe : outcome.probes) {
        script += std::to_string(probe.frame) + ": [";
        for (const auto& centre : probe.centres) script += "[" + number(centre.first) + "," + number(centre.second) + "],";
        script += "],";
    }
    return script + "}";
}

std::string settingsScript() {
    return "var SETTINGS = { rate: " + number(EmissionRate) + ", life: " + number(Life) +
           ", duration: " + number(Duration) + ", total: " + std::to_string(TotalParticles) +
           ", speed: " + number(Speed) + ", angle: " + number(AngleDegrees) + ", gx: " + number(GravityX) +
           ", gy: " + number(GravityY) + ", side: " + std::to_string(Side) + ", start: [" + number(StartX) + "," +
           number(StartY) + "], moved: [" + number(MovedX) + "," + number(MovedY) +
           "], moveFrame: " + std::to_string(MoveFrame) + " };\n";
}

const char* const ParticleScript = R"JS(
var PARTICLE_VERTEX = 'precision highp float;\n' +
  'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
  'uniform mat4 cc_matViewProj;\nvarying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { v_uv0 = a_uv0; v_color = a_color; gl_Position = cc_matViewProj * vec4(a_position, 1.0); }\n';
var PARTICLE_FRAGMENT = 'precision mediump float;\nuniform sampler2D texture;\n' +
  'varying vec2 v_uv0;\nvarying vec4 v_color;\n' +
  'void main() { gl_FragColor = v_color * texture2D(texture, v_uv0); }\n';

var jsb = { registerNativeRef: function (owner, target) {
  (owner.__nativeRefs || (owner.__nativeRefs = [])).push(target); } };

var world, system, frame = 0, stops = 0, finishedAt = 0, finishedCalls = 0, stopAt = 0;
function setup() {
  world = makeSpriteScene(1, 20, [{ id: 2, name: 'particle', vert: PARTICLE_VERTEX, frag: PARTICLE_FRAGMENT,
                                    defines: [] }]);
  // A plain yellow 2x2 texture: the particles' colour times it leaves no blue.
  var texture = new gfx.Texture2D();
  var texels = new Uint8Array(16);
  for (var t = 0; t < 16; t += 4) texels.set([255, 255, 0, 255], t);
  texture.init(gfx.Device.getInstance(), { width: 2, height: 2, glFormat: 0x1908, minFilter: 0, magFilter: 0,
                                           mipFilter: -1, images: [texels] });
  var effect = new renderer.EffectNative();
  effect.init([{ _passes: [{ _programName: 'particle', _stage: 'opaque', _cullMode: 0,
    _properties: { texture: { name: 'texture', type: 29, value: texture } } }] }]);

  // The scene's one sprite node carries the particle system instead.
  world.proxies[1].setAssembler(new renderer.CustomAssembler());
  world.place(0, SETTINGS.start[0], SETTINGS.start[1]);
  system = new middleware.ParticleSimulator();
  system.emitterMode = 0;
  system.positionType = 0;
  system.totalParticles = SETTINGS.total;
  system.emissionRate = SETTINGS.rate;
  system.life = SETTINGS.life;
  system.duration = SETTINGS.duration;
  system.speed = SETTINGS.speed;
  system.angle = SETTINGS.angle;
  system.startSize = system.endSize = SETTINGS.side;
  system.setGravity(SETTINGS.gx, SETTINGS.gy, 0);
  system.setStartColor(255, 128, 255, 255);
  system.setEndColor(255, 128, 255, 255);
  // Colours vary fully unless told otherwise.
  system.setStartColorVar(0, 0, 0, 0);
  system.setEndColorVar(0, 0, 0, 0);
  system.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
  system.bindNodeProxy(world.proxies[1]);
  system.setEffect(new renderer.EffectVariant(effect));
  // As a game's particle component does: past its duration the system stops
  // emitting and the living particles run out.
  system.setStopCallback(function () { ++stops; stopAt = frame; this.stop(); });
  system.setFinishedCallback(function () { ++finishedCalls; finishedAt = frame; });
  system.onEnable();
  system.reset();
}

// Lit pixels (anything but the black clear colour) of the whole window, and
// for each expected centre the lit pixels near it: their count, their centre
// in world units and the colour at the centre.
function report(name, centres) {
  var w = world.width, h = world.height, pixels = new Uint8Array(w * h * 4);
  __gl.readPixels(0, 0, w, h, 0x1908, 0x1401, pixels);
  function lit(x, y) { var i = (y * w + x) * 4; return pixels[i] || pixels[i + 1] || pixels[i + 2]; }
  var total = 0;
  for (var y = 0; y < h; ++y) for (var x = 0; x < w; ++x) if (lit(x, y)) ++total;
  console.log(name + ' LIT ' + total + ' PARTICLES ' + system.getParticleCount());
  centres.forEach(function (c, index) {
    var px = Math.round(w / 2 + c[0]), py = Math.round(h / 2 + c[1]), count = 0, sx = 0, sy = 0;
    for (var y = py - SETTINGS.side; y <= py + SETTINGS.side; ++y)
      for (var x = px - SETTINGS.side; x <= px + SETTINGS.side; ++x)
        if (lit(x, y)) { ++count; sx += x + 0.5; sy += y + 0.5; }
    var found = count ? [(sx / count - w / 2).toFixed(2), (sy / count - h / 2).toFixed(2)] : ['none', 'none'];
    console.log(name + ' PARTICLE ' + index + ' COUNT ' + count + ' AT ' + found.join(' ') + ' COLOUR ' +
                world.pixelAt(c[0], c[1]));
  });
}

window.gameTick = function () {
  ++frame;
  if (frame === 1) setup();
  if (frame === SETTINGS.moveFrame) world.place(0, SETTINGS.moved[0], SETTINGS.moved[1]);
  var wasFinished = finishedAt !== 0;
  world.render();
  if (PROBES[frame]) report('FRAME ' + frame, PROBES[frame]);
  if (finishedAt === frame) report('FINISHED ' + frame, []);
  if (wasFinished || frame > 200) {
    report('AFTER', []);
    console.log('STOPS ' + stops + ' AT ' + stopAt + ' FINISHED ' + finishedCalls + ' AT ' + finishedAt +
                ' ACTIVE ' + system.active());
    close();
  }
};
)JS";

bool printed(const GameBundle::Run& run, const std::string& line) {
    return run.output.find(line + "\n") != std::string::npos;
}

// The text after `prefix` on the line that starts with it, or "" without one.
std::string lineAfter(const GameBundle::Run& run, const std::string& prefix) {
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) return line.substr(at + prefix.size());
    }
    return {};
}

} // namespace

TEST(ParticleBundle, ParticlesFromScriptMoveAsGravityPredictsThenTheSystemFinishes) {
    TEST_NEEDS_DISPLAY();
    const Outcome outcome = expectedRun();
    // The settings give two particles at the first probe and one at the second.
    ASSERT_EQ(outcome.probes.size(), 2u);
    ASSERT_EQ(outcome.probes[0].centres.size(), 2u);
    ASSERT_EQ(outcome.probes[1].centres.size(), 1u);
    ASSERT_GT(outcome.finishedFrame, ProbeFrames.back());

    GameBundle bundle;
    bundle.write("main.js", std::string(kestrel::test::spriteSceneScript()) + settingsScript() +
                                "var PROBES = " + probesScript(outcome) + ";\n" + ParticleScript);
    const GameBundle::Run run = bundle.run();
    ASSERT_TRUE(run.exited) << run.output;

    for (const Expected& probe : outcome.probes) {
        const std::string name = "FRAME " + std::to_string(probe.frame);
        // A square of Side pixels covers Side * Side pixel centres; nothing else is lit.
        EXPECT_TRUE(printed(run, name + " LIT " + std::to_string(Side * Side * probe.centres.size()) + " PARTICLES " +
                                     std::to_string(probe.centres.size())))
            << run.output;
        for (size_t i = 0; i < probe.centres.size(); ++i) {
            const std::string found = lineAfter(run, name + " PARTICLE " + std::to_string(i) + " COUNT ");
            double x = 0, y = 0;
            int count = 0;
            std::string at, colourWord, colour;
            std::istringstream fields(found);
            fields >> count >> at >> x >> y >> colourWord >> colour;
            ASSERT_FALSE(fields.fail()) << name << " particle " << i << ": " << found << "\n" << run.output;
            EXPECT_EQ(count, Side * Side) << name << " particle " << i;
            // The lit square's centre lies within a pixel of the formula's point.
            EXPECT_NEAR(x, probe.centres[i].first, 0.75) << name << " particle " << i;
            EXPECT_NEAR(y, probe.centres[i].second, 0.75) << name << " particle " << i;
            // Vertex colour (255, 128, 255) times the yellow texture.
            EXPECT_EQ(colour, "255,128,0,255") << name << " particle " << i;
        }
    }
    const std::string finished = "FINISHED " + std::to_string(outcome.finishedFrame);
    EXPECT_TRUE(printed(run, finished + " LIT 0 PARTICLES 0")) << run.output;
    EXPECT_TRUE(printed(run, "AFTER LIT 0 PARTICLES 0")) << run.output;
    // The stop callback ran once (it stopped the system); the finished one once, heard by script.
    EXPECT_TRUE(printed(run, "STOPS 1 AT " + std::to_string(outcome.stopFrame) + " FINISHED 1 AT " +
                                 std::to_string(outcome.finishedFrame) + " ACTIVE false"))
        << run.output;
    EXPECT_EQ(run.output.find("Failed to invoke"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error processing"), std::string::npos) << run.output;
}
