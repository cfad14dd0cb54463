#include "net/ImageDownloader.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "net/CurlSupport.h"

namespace kestrel::network {

ImageDownloader* ImageDownloader::getInstance() {
    static ImageDownloader* instance = new ImageDownloader();
    return instance;
}

std::string ImageDownloader::fetch(const std::string& url, Completion completion) {
    if (!downloader) {
        downloader = std::make_unique<Downloader>();
        downloader->onMemoryTaskSuccess = [this](const DownloadTask& task, std::vector<unsigned char>& bytes) {
            onSuccess(task, bytes);
        };
        downloader->onTaskError = [this](const DownloadTask& task, int32_t, int32_t, const std::string& text) {
            onError(task, text);
        };
    }
    const std::string identifier = "jsb_loadimage_" + std::to_string(counter++);
    table[identifier] = std::move(completion);
    // A download the downloader refuses (an empty URL) is reported to
    // onTaskError during this call, which completes the caller and removes
    // the entry: the entry is made first so that the report finds it.
    downloader->createMemoryTask(url, identifier);
    return identifier;
}

void ImageDownloader::release() {
    downloader.reset();
    table.clear();
}

ImageDownloader::Completion ImageDownloader::take(const DownloadTask& task) {
    auto found = table.find(task.identifier);
    if (found == table.end()) {
        writeLog("Getting image from (%s), callback not found!!", withoutCredentials(task.requestURL).c_str());
        return nullptr;
    }
    Completion completion = std::move(found->second);
    table.erase(found);
    return completion;
}

void ImageDownloader::onSuccess(const DownloadTask& task, std::vector<unsigned char>& bytes) {
    if (bytes.empty()) {
        // Nothing to decode: the caller hears of it instead of waiting for ever.
        onError(task, formatString("Getting image from (%s) failed!", withoutCredentials(task.requestURL).c_str()));
        return;
    }
    if (Completion completion = take(task)) completion(bytes, std::string());
}

void ImageDownloader::onError(const DownloadTask& task, const std::string& errorText) {
    writeLog("Getting image from (%s) failed!", withoutCredentials(task.requestURL).c_str());
    std::vector<unsigned char> none;
    if (Completion completion = take(task)) completion(none, errorText);
}

} // namespace kestrel::network
