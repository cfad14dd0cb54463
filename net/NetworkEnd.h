#pragma once
// The end of the network layer with the program: every transfer in flight is
// stopped at once, every thread the layer started is joined, and libcurl is
// cleaned up, all before the exit handlers free the TLS library's state that
// those threads use. The WebSocket service ends on its own (WebSocket.h).
namespace kestrel::network {

// Main thread, once, at the program's end: after the owners of the network's
// objects are gone (the script world) and after every other service that
// sends requests through it has ended. A transfer stopped here fails with
// endedTransferText (net/CurlSupport.h), told to a callback only where a frame
// still runs; requests and downloads made later fail the same way.
void endNetwork();

} // namespace kestrel::network
