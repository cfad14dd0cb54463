#pragma once
// The system's side of thread names: naming the calling thread, and the
// system's list of the process's threads (/proc/self/task) with their names.
// The program's threads get their names from their roles (core/Thread.h).
#include <string>
#include <vector>

namespace kestrel::platform {

// Names the calling thread; the system keeps the first 15 characters.
void nameCurrentThread(const char* name);

// Whether the thread of that id has begun to end: the system sets the mark
// as the thread starts its exit, before a join returns, and goes on listing
// the thread for a while after (longer when the disk is busy).
bool threadIsEnding(long systemId);

// The threads of this process other than the calling one, and other than
// those already ending: "id name" each.
std::vector<std::string> otherThreadsOfProcess();

} // namespace kestrel::platform
