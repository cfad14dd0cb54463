#pragma once
// Images loaded over http and https for script ("jsb.loadImage"): one
// downloader with the default hints, made on first use and kept until the
// network's end, memory downloads named "jsb_loadimage_" and a counter, and
// the table from those names to the callers' completions. Main thread.
#include "net/Downloader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::network {

class ImageDownloader {
public:
    // The bytes of the image, or an error text (then the bytes are empty).
    using Completion = std::function<void(std::vector<unsigned char>& bytes, const std::string& errorText)>;

    static ImageDownloader* getInstance();

    // Starts the download and answers its identifier; the completion is called
    // once: in a later frame, or during this call when the downloader refuses
    // the download.
    std::string fetch(const std::string& url, Completion completion);
    size_t pendingCount() const { return table.size(); }
    // The network's end: the downloader goes (its worker joined) with the
    // completions still waiting, which nobody is left to hear.
    void release();

private:
    ImageDownloader() = default;
    void onSuccess(const DownloadTask& task, std::vector<unsigned char>& bytes);
    void onError(const DownloadTask& task, const std::string& errorText);
    Completion take(const DownloadTask& task);

    std::unique_ptr<Downloader> downloader;
    std::map<std::string, Completion> table;
    uint64_t counter = 0;
};

} // namespace kestrel::network
