#pragma once
// The global script class "WebSocket": a browser-style socket over the native
// WebSocket of net/. A delegate turns the native events into "onopen",
// "onmessage", "onerror" and "onclose" calls with event objects; the script
// object stays alive from construction until the connection has closed.
namespace se {
class Object;
}

bool registerWebSocketBindings(se::Object* global);
