#pragma once
// Where the running program lives and what it was started with.
#include <string>
#include <vector>

namespace kestrel::platform {

// The full path of the running executable; empty when it cannot be read.
std::string executablePath();
// The text before the last slash; "." when there is none or the path is empty.
std::string parentDirectory(const std::string& path);
// The text after the last slash (the whole path when there is none).
std::string fileNameOf(const std::string& path);
// Makes the folder the working directory; false when that fails.
bool changeWorkingDirectory(const std::string& folder);
// The arguments of this process, the program name first.
std::vector<std::string> processArguments();
// The executable that process `pid` runs; empty when it cannot be read.
std::string executableOfProcess(long pid);

} // namespace kestrel::platform
