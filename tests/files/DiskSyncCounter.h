#pragma once
// Every sync of a file to the disk that the files tests make, SQLite's and
// the store's syncing thread's included, is counted on its way to the C
// library: in all, and on the calling thread alone.
namespace kestrel::test {

int diskSyncsInAll();
int diskSyncsOnThisThread();

} // namespace kestrel::test
