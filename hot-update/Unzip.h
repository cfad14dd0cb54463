#pragma once
// Unpacking a downloaded zip asset next to itself, with every entry name
// checked to stay inside that folder. Safe on a background thread.
#include <string>

namespace kestrel::extension {

// Unpacks into the archive's own folder; false (with a log line) on the first
// failure, and then no file of the archive replaces what was there. The
// archive's files must fit, all together, in the free space of that folder's
// disk; their number and single sizes have no other limit (each is written
// piece by piece, never held whole). An archive of no entries unpacks to
// nothing and succeeds. ZIP64 sizes are read from their extra field; an entry
// that starts past the first 4 GiB of the archive is refused, since the
// system's minizip cannot seek there.
bool unzipArchive(const std::string& zipPath);

} // namespace kestrel::extension
