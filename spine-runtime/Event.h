#pragma once
// User events: the setup values of an event (EventData) and one keyed occurrence
// of it in an animation (Event), which the animation state hands to listeners.
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class EventData : public SpineObject {
public:
    explicit EventData(const String& name) : name(name) {}

    const String& getName() const { return name; }
    int getIntValue() const { return intValue; }
    void setIntValue(int value) { intValue = value; }
    float getFloatValue() const { return floatValue; }
    void setFloatValue(float value) { floatValue = value; }
    const String& getStringValue() const { return stringValue; }
    void setStringValue(const String& value) { stringValue = value; }
    // No text when the event plays no audio.
    const String& getAudioPath() const { return audioPath; }
    void setAudioPath(const String& value) { audioPath = value; }
    float getVolume() const { return volume; }
    void setVolume(float value) { volume = value; }
    float getBalance() const { return balance; }
    void setBalance(float value) { balance = value; }

private:
    String name;
    int intValue = 0;
    float floatValue = 0;
    String stringValue;
    String audioPath;
    float volume = 1, balance = 0;
};

class Event : public SpineObject {
public:
    // Starts with the data's values; the keyed values replace them where given.
    Event(float time, const EventData& data);

    const EventData& getData() const { return data; }
    float getTime() const { return time; }
    int getIntValue() const { return intValue; }
    void setIntValue(int value) { intValue = value; }
    float getFloatValue() const { return floatValue; }
    void setFloatValue(float value) { floatValue = value; }
    const String& getStringValue() const { return stringValue; }
    void setStringValue(const String& value) { stringValue = value; }
    float getVolume() const { return volume; }
    void setVolume(float value) { volume = value; }
    float getBalance() const { return balance; }
    void setBalance(float value) { balance = value; }

private:
    const EventData& data;
    float time;
    int intValue;
    float floatValue;
    String stringValue;
    float volume, balance;
};

} // namespace spine
