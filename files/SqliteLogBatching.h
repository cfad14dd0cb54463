#pragma once
// A file layer under SQLite that hands each commit's writes to its
// write-ahead log to the system in one call. SQLite writes a log frame as
// two writes (its 24-byte header, then the page), so a commit of three pages
// costs six system calls; gathered, it costs one. The bytes reach the system
// before the write of the commit's last page returns, so SQLite sees every
// failure where it would have, and a commit that it reports done is in the
// system's cache exactly as without the layer. Every other file, and every
// other operation on the log, goes straight to the system's layer (a read,
// a sync, a truncation or a size first hands over what is gathered).
namespace kestrel {

// The layer's name for sqlite3_open_v2, registered at the first call (it is
// not made the default).
const char* batchedLogVfsName();

} // namespace kestrel
