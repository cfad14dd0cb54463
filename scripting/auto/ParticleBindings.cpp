/*
 * Binds the particle simulator into "middleware", with its emitter settings as script properties
 * and its actions as functions. A property read or write passes through the Setting template,
 * which converts the value and calls the simulator's getter or setter. Finished and stop callbacks
 * share one helper that turns a script function into a native callback. Small wrappers adapt
 * render, update and setEffect to the table.
 */
#include "scripting/auto/ParticleBindings.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>

#include "middleware/ParticleSimulator.h"
#include "render/tree/NodeProxy.h"
#include "render/scene/Effect.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/OwnedFunction.h"

using kestrel::ParticleSimulator;
namespace r = kestrel::renderer;

KIT_BOUND_NAMES(kestrel_ParticleSimulator, ParticleSimulator);

namespace {

using kit::form;
using kit::function;
using kit::Void;
using Uint8 = kit::ConvertedKind<uint8_t, seval_to_uint8, nullptr>;

// An emitter setting as a property over the simulator's getter and setter. A
// value that does not convert, or that the setter refuses (a setter returning
// false), is reported as "Error processing new value" and changes nothing.
template <typename Kind, typename Getter, typename Setter>
struct Setting : kit::AccessorNames {
    static constexpr kit::Placement placement = kit::Placement::Accessor;
    static constexpr bool writable = true;
    Getter getter;
    Setter setter;

    template <typename Self>
    bool get(kit::Call& call) const {
        // A missing native is reported by this call and gives null; the && below then skips the
        // getter and the property read fails.
        Self* self = call.nativeThisOrReport<Self>();
        return self && Kind::toScript(std::invoke(getter, self), &call.rval());
    }
    template <typename Self>
    bool set(kit::Call& call) const {
        Self* self = call.nativeThisOrReport<Self>();
        if (!self) return false;
        // Value initialization gives the native type a defined start, zero for the numeric kinds,
        // before the conversion writes to it.
        typename Kind::Native value{};
        bool stored = Kind::fromScript(call.args()[0], &value);
        if (stored) {
            // The branch is picked at compile time from the setter's return type. A setter
            // returning exactly bool decides whether the write counts as stored; with any other
            // return type the result is dropped and the write counts as stored once the call is
            // made.
            if constexpr (std::is_same_v<std::invoke_result_t<Setter, Self*, typename Kind::Native>, bool>)
                stored = std::invoke(setter, self, value);
            else
                std::invoke(setter, self, value);
        }
        // Failed conversion and refusal by the setter meet here, so both produce the same report,
        // naming the property from the call's binding.
        if (!stored) kit::reportNewValueError(call.binding.site, call.binding.name);
        return stored;
    }
};

// Getter and Setter are deduced from the arguments, so a table entry spells out only the kind, as
// in setting<kit::Bool>(...).
template <typename Kind, typename Getter, typename Setter>
constexpr auto setting(kit::Named name, Getter getter, Setter setter) {
    return Setting<Kind, Getter, Setter>{{name}, getter, setter};
}

// The particle count as script gives it: any number but NaN, truncated
// toward zero. The simulator refuses a negative count and caps one above the
// most a system can draw, rather than taking the number modulo 2^32.
bool seval_to_particle_count(const se::Value& value, int64_t* out) {
    // NaN has to be turned away here because it would pass both limit comparisons below as false
    // and then be cast to int64_t, which is undefined. Infinity is let through, since the clamp
    // handles it.
    if (!value.isNumber() || std::isnan(value.toNumber())) return false;
    const double number = std::trunc(value.toNumber());
    // The clamp works on the double, before the cast, because casting a double outside the int64_t
    // range is undefined. For example 12.9 gives 12, -3.7 gives -3, and 5e9 gives 2147483647. The
    // sign survives, which lets the simulator recognise and refuse a negative count.
    const double limit = double(std::numeric_limits<int32_t>::max());
    *out = int64_t(number > limit ? limit : number < -limit ? -limit : number);
    return true;
}
using ParticleCount = kit::ConvertedKind<int64_t, seval_to_particle_count, uint32_to_seval>;

// Makes the callback for the call's one argument: a function, kept rooted
// while the callback is set and tied to the simulator's script object, called
// with that object as this; anything else clears the callback.
bool callbackFromArgument(kit::Call& call, ParticleSimulator** self, ParticleSimulator::Callback* callback) {
    *self = call.nativeThisOrReport<ParticleSimulator>();
    // On failure the caller's callback is left untouched and false is returned, so callers must
    // stop without setting anything.
    if (!*self || !call.hasArgumentCount(1)) return false;
    // When the argument is not a function, the callback keeps the empty state the caller gave it
    // and the result is still true. Setting that empty callback is what clears the old one.
    if (auto function = kit::OwnedFunction::fromArgument(call, call.args()[0], kit::OwnedFunction::Hold::Rooted))
        *callback = [function = *function]() { function.call(se::ValueList()); };
    return true;
}

// The callback starts empty and is handed to the simulator only after the helper succeeds, so a
// call with the wrong number of arguments keeps the callback already set.
bool js_particle_ParticleSimulator_setFinishedCallback(kit::Call& call) {
    ParticleSimulator* self = nullptr;
    ParticleSimulator::Callback callback;
    if (!callbackFromArgument(call, &self, &callback)) return false;
    self->setFinishedCallback(callback);
    return true;
}

// Takes the same path as the finished callback but fills a separate slot, so each can be set or
// cleared without disturbing the other.
bool js_particle_ParticleSimulator_setStopCallback(kit::Call& call) {
    ParticleSimulator* self = nullptr;
    ParticleSimulator::Callback callback;
    if (!callbackFromArgument(call, &self, &callback)) return false;
    self->setStopCallback(callback);
    return true;
}

// Gives the table a plain function taking one float and returning nothing, so any result of the
// native render is not passed to script.
void renderStep(ParticleSimulator* self, float dt) { self->render(dt); }

// Scripts hand over an effect variant (the variant's effect is what the
// simulator keeps; it makes its own variant of it) or the effect itself.
void setEffectOf(ParticleSimulator* self, r::EffectBase* given) {
    // The variant is tested first because it has to be unwrapped to the effect inside it. A null
    // argument fails this cast and the one below, so the simulator's setEffect then receives null,
    // as it also does for an EffectBase that is neither type.
    if (auto* variant = dynamic_cast<r::EffectVariant*>(given)) {
        self->setEffect(variant->getEffect());
        return;
    }
    self->setEffect(dynamic_cast<r::Effect*>(given));
}
void updateStep(ParticleSimulator* self, float dt) { self->update(dt); }

using F = kit::Float;
// Builds the property name and both accessor names from two spellings of one word: (startSize,
// StartSize) gives "startSize", getStartSize and setStartSize. The two spellings must therefore
// agree, and the native accessors must follow the get/set pattern.
#define PARTICLE_FLOAT_SETTING(name, Name) \
    setting<F>(#name, &ParticleSimulator::get##Name, &ParticleSimulator::set##Name)

// Settings with an integer or boolean kind are written out in full, and totalParticles uses
// ParticleCount so that its writes go through the clamp above. Colors are passed as four separate
// bytes, while positions and variances given to setSourcePos and setPosVar are three floats;
// emitParticle instead takes a single vector.
constexpr auto particleSimulatorClass = kit::boundClass<ParticleSimulator>(
    "ParticleSimulator", "js_particle_ParticleSimulator_",
    kit::constructor<>(),
    kit::extendable("middleware"),
    setting<kit::Int>("positionType", &ParticleSimulator::getPositionType, &ParticleSimulator::setPositionType),
    PARTICLE_FLOAT_SETTING(emissionRate, EmissionRate),
    setting<ParticleCount>("totalParticles", &ParticleSimulator::getTotalParticles,
                           &ParticleSimulator::setTotalParticles),
    PARTICLE_FLOAT_SETTING(duration, Duration),
    setting<kit::Int>("emitterMode", &ParticleSimulator::getEmitterMode, &ParticleSimulator::setEmitterMode),
    PARTICLE_FLOAT_SETTING(life, Life),
    PARTICLE_FLOAT_SETTING(lifeVar, LifeVar),
    PARTICLE_FLOAT_SETTING(startSize, StartSize),
    PARTICLE_FLOAT_SETTING(startSizeVar, StartSizeVar),
    PARTICLE_FLOAT_SETTING(endSize, EndSize),
    PARTICLE_FLOAT_SETTING(endSizeVar, EndSizeVar),
    PARTICLE_FLOAT_SETTING(startSpin, StartSpin),
    PARTICLE_FLOAT_SETTING(startSpinVar, StartSpinVar),
    PARTICLE_FLOAT_SETTING(endSpin, EndSpin),
    PARTICLE_FLOAT_SETTING(endSpinVar, EndSpinVar),
    PARTICLE_FLOAT_SETTING(angle, Angle),
    PARTICLE_FLOAT_SETTING(angleVar, AngleVar),
    PARTICLE_FLOAT_SETTING(speed, Speed),
    PARTICLE_FLOAT_SETTING(speedVar, SpeedVar),
    PARTICLE_FLOAT_SETTING(radialAccel, RadialAccel),
    PARTICLE_FLOAT_SETTING(radialAccelVar, RadialAccelVar),
    PARTICLE_FLOAT_SETTING(tangentialAccel, TangentialAccel),
    PARTICLE_FLOAT_SETTING(tangentialAccelVar, TangentialAccelVar),
    setting<kit::Bool>("rotationIsDir", &ParticleSimulator::getRotationIsDir, &ParticleSimulator::setRotationIsDir),
    PARTICLE_FLOAT_SETTING(startRadius, StartRadius),
    PARTICLE_FLOAT_SETTING(startRadiusVar, StartRadiusVar),
    PARTICLE_FLOAT_SETTING(endRadius, EndRadius),
    PARTICLE_FLOAT_SETTING(endRadiusVar, EndRadiusVar),
    PARTICLE_FLOAT_SETTING(rotatePerS, RotatePerS),
    PARTICLE_FLOAT_SETTING(rotatePerSVar, RotatePerSVar),
    PARTICLE_FLOAT_SETTING(aspectRatio, AspectRatio),
    function("setGravity", form<Void(F, F, F)>(&ParticleSimulator::setGravity)),
    function("render", form<Void(F)>(&renderStep)),
    function("setSourcePos", form<Void(F, F, F)>(&ParticleSimulator::setSourcePos)),
    function("onEnable", form<Void()>(&ParticleSimulator::onEnable)),
    function("setEffect", form<Void(kit::Ptr<r::EffectBase>)>(&setEffectOf)),
    function("setPosVar", form<Void(F, F, F)>(&ParticleSimulator::setPosVar)),
    function("setEndColorVar", form<Void(Uint8, Uint8, Uint8, Uint8)>(&ParticleSimulator::setEndColorVar)),
    function("getParticleCount", form<kit::Uint()>(&ParticleSimulator::getParticleCount)),
    function("setStartColorVar", form<Void(Uint8, Uint8, Uint8, Uint8)>(&ParticleSimulator::setStartColorVar)),
    function("emitParticle", form<Void(kit::Vec3)>(&ParticleSimulator::emitParticle)),
    function("stop", form<Void()>(&ParticleSimulator::stop)),
    function("update", form<Void(F)>(&updateStep)),
    function("active", form<kit::Bool()>(&ParticleSimulator::active)),
    function("updateUVs", form<Void(kit::FloatArray)>(&ParticleSimulator::updateUVs)),
    function("setStartColor", form<Void(Uint8, Uint8, Uint8, Uint8)>(&ParticleSimulator::setStartColor)),
    function("reset", form<Void()>(&ParticleSimulator::reset)),
    function("onDisable", form<Void()>(&ParticleSimulator::onDisable)),
    function("bindNodeProxy", form<Void(kit::Ptr<r::NodeProxy>)>(&ParticleSimulator::bindNodeProxy)),
    function("setEndColor", form<Void(Uint8, Uint8, Uint8, Uint8)>(&ParticleSimulator::setEndColor)),
    KIT_HAND_WRITTEN("setFinishedCallback", js_particle_ParticleSimulator_setFinishedCallback),
    KIT_HAND_WRITTEN("setStopCallback", js_particle_ParticleSimulator_setStopCallback),
    kit::ctorFunction());

#undef PARTICLE_FLOAT_SETTING

} // namespace

// The class joins the same "middleware" namespace that the manager and texture adapter are
// registered in, so its script name must not clash with theirs.
bool registerParticleBindings(se::Object* global) {
    return kit::registerModule(global, "middleware", {kit::registerClass<particleSimulatorClass>});
}
