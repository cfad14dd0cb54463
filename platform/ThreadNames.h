#pragma once
// Names for the threads the program starts, and the report of those still
// running when the program ends. Each thread is named where it is started, so
// a list of the process's threads (ps, a debugger, the report below) says
// which part of the program each one belongs to.
#include <string>
#include <vector>

namespace kestrel::platform {

// Names the calling thread; the system keeps the first 15 characters.
void nameCurrentThread(const char* name);

// The threads of this process other than the calling one: "id name" each.
std::vector<std::string> otherThreadsOfProcess();

// When the environment sets KESTREL_EXIT_THREADS, lists on standard error
// every thread besides the calling one at the moment the exit handlers start:
//   threads at exit: 4321 kestrel-http
//   threads at exit: end
// Called as main returns: registered after every exit handler the libraries
// registered while the program ran (the TLS library's among them), it runs
// before all of them.
void reportThreadsAtExitWhenAsked();

} // namespace kestrel::platform
