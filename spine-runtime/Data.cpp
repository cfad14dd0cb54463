// Constructors of the plain setup-data classes.
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/SlotData.h"

namespace spine {

BoneData::BoneData(int index, const String& name, BoneData* parent) : index(index), name(name), parent(parent) {}

SlotData::SlotData(int index, const String& name, BoneData& boneData) : index(index), name(name), boneData(boneData) {}

// The data is held by reference, so it must outlive the event. The five values beside it start
// from the data's, and setting them here leaves the shared setup values unchanged.
Event::Event(float time, const EventData& data)
    : data(data), time(time), intValue(data.getIntValue()), floatValue(data.getFloatValue()),
      stringValue(data.getStringValue()), volume(data.getVolume()), balance(data.getBalance()) {}

} // namespace spine
