#pragma once
// A sound bank of the game-audio engine: a JSON file of sounds (Ogg or MP3
// files beside the bank, with markers), events (lists of play, stop, pause,
// resume and set-state actions; a play may choose its sound by a switch or a
// state), state and switch groups, game parameters (RTPCs) and triggers.
// Everything is checked as it is read: a bank that is not well formed is
// refused whole with a message that says where.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrel::gameaudio {

struct BankMarker {
    std::string label;
    double time = 0;  // seconds into the sound
};

struct BankSound {
    std::string name;
    std::string file;  // full path, inside the bank's folder
    float volume = 1.0f;
    bool loop = false;
    std::string rtpc;  // a game parameter that scales its volume, or empty
    std::vector<BankMarker> markers;
};

struct BankAction {
    enum class Type { Play, Stop, Pause, Resume, SetState };
    Type type = Type::Play;
    std::string sound;                          // Play: the sound, unless chosen below
    std::string switchGroup;                    // Play: choose by the game object's switch of this group
    std::string stateGroup;                     // Play: choose by this state group; SetState: the group
    std::map<std::string, std::string> choices; // switch or state -> sound
    std::string state;                          // SetState
    std::string event;                          // Stop, Pause, Resume: the event whose instances it acts on
    double delay = 0;                           // seconds
};

struct BankEvent {
    std::string name;
    std::vector<BankAction> actions;
};

struct BankParameter {
    std::string name;
    double min = 0, max = 100, defaultValue = 100;
};

struct SoundBank {
    std::string name;
    std::map<std::string, BankSound> sounds;
    std::map<std::string, BankEvent> events;
    std::map<std::string, std::vector<std::string>> stateGroups;
    std::map<std::string, std::vector<std::string>> switchGroups;
    std::map<std::string, BankParameter> parameters;
    std::map<std::string, std::string> triggers;  // trigger -> event
};

// Parses the bank text; the sound files are resolved against the folder (which
// ends in '/'). False with the reason in the error text.
bool parseSoundBank(const std::string& text, const std::string& folder, SoundBank* bank, std::string* error);

} // namespace kestrel::gameaudio
