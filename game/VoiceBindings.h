#pragma once
// The script objects of the game's voice services: "AgoraNative" (voice chat)
// and "GCloudMsgNative" (recorded voice messages), plain global objects whose
// functions convert their arguments and call the native singletons. Their
// events come back through callJsHandler, never through these objects.
#include <cstdint>

namespace se {
class Object;
class Value;
}

// Sets a new "AgoraNative" object on the global object (replacing any earlier one).
void registerAgoraNative(se::Object* global);
// Sets a new "GCloudMsgNative" object on the global object.
void registerGCloudMsgNative(se::Object* global);

// The uid of "AgoraNative.joinChannel": a number, truncated towards zero;
// anything that is not a number gives 0. A number outside 0 .. 2^64-1 (or not
// finite) gives the largest uid, which the voice chat refuses as too large
// instead of letting it become another user's id.
uint64_t voiceChatUidFromScript(const se::Value& value);
