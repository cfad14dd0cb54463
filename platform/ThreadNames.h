#pragma once
// The system's side of thread names: naming the calling thread, and the
// system's list of the process's threads (/proc/self/task) with their names.
// The program's threads get their names from their roles (core/Thread.h).
#include <string>
#include <vector>

namespace kestrel::platform {

// Names the calling thread; the system keeps the first 15 characters.
void nameCurrentThread(const char* name);

// The threads of this process other than the calling one: "id name" each.
std::vector<std::string> otherThreadsOfProcess();

} // namespace kestrel::platform
