#pragma once
// libcurl's process-wide start and end, shared by everything that uses it
// (the network layer, the FTP upload): one start however many users, and one
// clean-up at the program's end, after every thread that used it is joined.
namespace kestrel::platform {

// Starts libcurl once per process; safe from any thread.
void ensureCurlLibraryReady();

// libcurl's global clean-up, when it was started; once.
void releaseCurlLibrary();

} // namespace kestrel::platform
