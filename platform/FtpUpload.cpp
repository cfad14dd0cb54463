/*
 * Checks a request, sends the local file as one blocking libcurl transfer, and turns the way it
 * ended into a status with a message. Host and paths are checked before anything connects. The URL
 * is put together from the checked host and the encoded path, while the login is set through
 * separate options. During the transfer libcurl pulls the file through a read callback, which
 * shares a small record with the upload function so that a local read error can be told from a
 * network one.
 */
#include "platform/FtpUpload.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core/AsciiText.h"
#include "platform/CurlLibrary.h"
#include "platform/CurlTrustStore.h"

namespace kestrel::platform {
namespace {

using Status = FtpUploadOutcome::Status;

FtpUploadOutcome failure(Status status, std::string message) {
    FtpUploadOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

// Only names and addresses: nothing that could add a user, a path or a query
// to the URL.
bool isPlainHost(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // "[]" has two characters and is refused; the loop below then looks only at what stands
        // between the brackets.
        if (host.size() < 3 || host.back() != ']') return false;
        for (size_t i = 1; i + 1 < host.size(); ++i) {
            const char c = host[i];
            if (!isAsciiHexDigit(c) && c != ':' && c != '.') return false;
        }
        return true;
    }
    // A ':' is refused here, so an IPv6 address needs its brackets and the host cannot bring a
    // port of its own.
    for (const char c : host) {
        if (!isAsciiLetterOrDigit(c) && c != '.' && c != '-') return false;
    }
    return true;
}

// Each folder and file name of the remote path percent-encoded; '/' kept as the
// separator. Empty when a name is empty or a folder step ("." or "..").
std::string encodedRemotePath(CURL* curl, const std::string& remotePath) {
    std::string encoded;
    size_t start = 0;
    // The <= lets a trailing slash give one last, empty name: for "logs/" start becomes 5, the
    // size of the path, and the name found there is empty, so the path is refused. For "a/b" start
    // ends at 4, past the size of 3.
    while (start <= remotePath.size()) {
        size_t end = remotePath.find('/', start);
        if (end == std::string::npos) end = remotePath.size();
        const std::string name = remotePath.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return {};
        // Names are escaped one at a time because escaping the whole path would encode its slashes
        // too: "my log/a#1" becomes "my%20log/a%231". The result belongs to libcurl and goes back
        // through curl_free.
        char* escaped = curl_easy_escape(curl, name.data(), static_cast<int>(name.size()));
        if (escaped == nullptr) return {};
        if (!encoded.empty()) encoded += '/';
        encoded += escaped;
        curl_free(escaped);
        start = end + 1;
    }
    return encoded;
}

// Borrows the open file and carries a read error out of the callback; it must outlive the
// transfer.
struct UploadSource {
    FILE* file = nullptr;
    bool readFailed = false;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const size_t read = std::fread(buffer, size, count, source->file);
    // To libcurl a return of 0 means the end of the file, so an error has to abort instead of
    // passing for the end.
    if (read == 0 && std::ferror(source->file)) {
        source->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return read;
}

} // namespace

FtpUploadOutcome uploadFileByFtp(const FtpUploadRequest& request) {
    if (!isPlainHost(request.host)) return failure(Status::InvalidRequest, "the server's host is not a plain host name");
    if (request.remotePath.empty()) return failure(Status::InvalidRequest, "no remote file name");
    if (request.localPath.empty()) return failure(Status::InvalidRequest, "no local file");

    struct stat info = {};
    // Only a regular file has a size that can be announced beforehand, and opening a FIFO could
    // block. The size read here is also what the count of sent bytes is checked against.
    if (stat(request.localPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return failure(Status::LocalFileUnreadable, "the local file does not exist or is not a regular file");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(request.localPath.c_str(), "rbe"), &std::fclose);
    if (!file) return failure(Status::LocalFileUnreadable, "the local file cannot be opened");

    ensureCurlLibraryReady();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return failure(Status::TransferFailed, "no transfer handle");
    // Encoding needs the handle, which is why the path's steps are checked only now, after the
    // local file.
    const std::string remote = encodedRemotePath(curl.get(), request.remotePath);
    if (remote.empty()) return failure(Status::InvalidRequest, "the remote file name has an empty or relative step");
    const std::string url = "ftp://" + request.host + ":" + std::to_string(request.port) + "/" + remote;

    UploadSource source{file.get()};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(handle, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readChunk);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 1L);  // passive: EPSV, then PASV
    // The login and the file go over TLS when the server offers it (AUTH TLS,
    // then protected data connections), in clear only when it offers none.
    // An offered TLS whose certificate cannot be verified ends the upload.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(handle, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    useTrustStoreOfEnvironment(handle);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    // This limit includes the time to connect: with the defaults, 60 of the 300 seconds may go
    // into connecting.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.totalTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(handle);
    // Looked at before the result: an aborted read also makes the transfer fail and would
    // otherwise be reported as TransferFailed.
    if (source.readFailed) return failure(Status::LocalFileUnreadable, "reading the local file failed");
    if (result != CURLE_OK)
        return failure(Status::TransferFailed, errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    curl_off_t sent = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent != static_cast<curl_off_t>(info.st_size))
        return failure(Status::TransferFailed, "the server took " + std::to_string(sent) + " of " +
                                                   std::to_string(info.st_size) + " bytes");
    return FtpUploadOutcome{Status::Uploaded, {}};
}

} // namespace kestrel::platform
