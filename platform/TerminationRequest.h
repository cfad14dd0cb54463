#pragma once
// How the program answers SIGTERM, with which a newer instance of the game
// ends an older one (platform/SingleInstanceLock.h) and the system ends
// programs at shut-down. Until the program can close in order, SIGTERM ends it
// at once with status 0: nothing it must keep has been written by then (its
// scripts have not run), and a start that waits for the single-instance lock
// or opens its window (which may wait on the display for good) ends at once.
// From closeInOrderOnTermination() on, SIGTERM only marks the request; the
// main loop then ends as when the window is closed, the store closes, and the
// lock comes free after it.
namespace kestrel::platform {

// Installs the handler, ending the process at once; called first thing in main.
void endAtOnceOnTermination();
// From now on SIGTERM is a request to close; called before the scripts first run.
void closeInOrderOnTermination();
// Whether SIGTERM came since closeInOrderOnTermination.
bool terminationRequested();

} // namespace kestrel::platform
