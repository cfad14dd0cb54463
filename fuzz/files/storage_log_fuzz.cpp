// The bytes of a local store's log of unsaved writes, as the open reads them:
// every whole record is found wherever it lies, nothing is read past the end,
// and the writes found, written again by the log's own writer, read back the
// same.
#include "files/StorageWriteLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kestrel::StorageLogContents contents = kestrel::readStorageLog(bytes);
    if (contents.damagedBytes > size || contents.readableEnd > size) abort();
    std::string again = kestrel::storageLogHeader(contents.baseEpoch);
    for (const kestrel::LoggedWrite& logged : contents.writes) {
        again += kestrel::storageLogRecord(logged.epoch, logged.write.kind, logged.write.key, logged.write.value);
    }
    const kestrel::StorageLogContents reread = kestrel::readStorageLog(again);
    if (reread.damagedBytes != 0 || reread.writes.size() != contents.writes.size()) abort();
    for (size_t i = 0; i < reread.writes.size(); ++i) {
        const kestrel::LoggedWrite& a = contents.writes[i];
        const kestrel::LoggedWrite& b = reread.writes[i];
        if (a.epoch != b.epoch || a.write.kind != b.write.kind || a.write.key != b.write.key ||
            a.write.value != b.write.value) {
            abort();
        }
    }
    return 0;
}
