#pragma once
// How timelines combine a keyed value with the pose, in one place: the blend of a
// keyed value, and what happens before a timeline's first key.
#include "spine-runtime/Enums.h"

namespace spine {
namespace blend {

// keyed is the absolute keyed value (setup plus the keyed offset, for offsets).
inline float keyed(float current, float setup, float value, float alpha, MixBlend blend) {
    switch (blend) {
    case MixBlend_Setup: return setup + (value - setup) * alpha;
    case MixBlend_Add: return current + (value - setup) * alpha;
    default: return current + (value - current) * alpha;
    }
}

// For values that are not additive (mixes, colours): add counts as replace.
inline float absolute(float current, float setup, float value, float alpha, MixBlend blend) {
    return blend == MixBlend_Setup ? setup + (value - setup) * alpha : current + (value - current) * alpha;
}

// Before the first key: setup restores, first moves toward setup, the others leave the pose.
inline float beforeFirst(float current, float setup, float alpha, MixBlend blend) {
    if (blend == MixBlend_Setup) return setup;
    if (blend == MixBlend_First) return current + (setup - current) * alpha;
    return current;
}

} // namespace blend
} // namespace spine
