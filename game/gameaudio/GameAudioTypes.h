#pragma once
// The vocabulary of the game-audio engine: result codes, 64-bit game-object
// ids, transforms, callback kinds and the records the callbacks receive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrel::gameaudio {

enum Result : int32_t {
    Success = 1,
    Fail = 2,
    InvalidFile = 7,
    AlreadyInitialised = 13,
    IdNotFound = 15,
    InvalidParameter = 31,
    FileNotFound = 66,
    NotInitialised = 102,
    BankAlreadyLoaded = 103,
};

using GameObjectId = uint64_t;
using PlayingId = uint32_t;

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct Transform {
    Vector3 front{0, 0, 1};
    Vector3 top{0, 1, 0};
    Vector3 position;
};

// Callback kinds, as flags of a post.
enum CallbackFlags : uint32_t {
    EndOfEvent = 1,
    Marker = 4,
    EnablePlayPositionQuery = 1048576,
};

struct CallbackInfo {
    std::shared_ptr<void> cookie;  // the poster's record, kept until the event ends
    PlayingId playingId = 0;
    GameObjectId gameObject = 0;
    std::string label;             // markers only
    uint32_t positionMs = 0;       // markers only: the marker's place in its sound
};

// Called on the engine's own thread.
using EventCallback = std::function<void(CallbackFlags type, const CallbackInfo& info)>;

// Action types and fade curves of ExecuteActionOnEvent and stops.
enum class EventAction : uint32_t { Stop = 0, Pause = 1, Resume = 2 };
constexpr uint32_t linearCurve = 4;

} // namespace kestrel::gameaudio
