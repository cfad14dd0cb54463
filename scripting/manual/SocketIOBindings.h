#pragma once
// The global script class "SocketIO": endpoints of a Socket.IO session opened
// with the static "connect" over the native SIOClient of net/. A delegate per
// endpoint hands every event the server or the client fires to the script
// function registered for its name with "on".
namespace se {
class Object;
}

bool registerSocketIOBindings(se::Object* global);
