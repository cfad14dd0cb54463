#include "text/FontFileReader.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Log.h"

namespace kestrel {
namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

Data readFontFile(const std::string& path) {
    Data data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return data;
    const auto size = static_cast<size_t>(info.st_size);
    if (size > maxFontFileBytes) {
        writeLog("[error] font file %s has %zu bytes, more than the %zu a font may have",
                 path.c_str(), size, maxFontFileBytes);
        return data;
    }
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (bytes == nullptr) return data;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (done != size) {
        std::free(bytes);
        return data;
    }
    data.adopt(bytes, static_cast<int32_t>(size));
    return data;
}

} // namespace kestrel
