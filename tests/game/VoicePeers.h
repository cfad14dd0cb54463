#pragma once
// The real peers of the voice-message tests, run by the test as the user: a
// PulseAudio daemon whose only source carries a 440 Hz sine (a sine played
// into a null sink, whose monitor is the capture device that OpenAL Soft
// records from, in real time), and a small voice-message server over
// HTTP on 127.0.0.1 that checks each request's signature (body included),
// stores uploads in memory and returns them, notes the account headers of
// each request and may redirect some requests elsewhere. Each stops when its
// object goes.
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

class PulseSineSource {
public:
    static constexpr double frequency = 440.0;

    PulseSineSource() {
        socketPath = folder.path("native");
        const std::string log = folder.path("pulse.log");
        // Its home and runtime folders are the test's own, so that it meets no
        // other daemon and leaves nothing behind.
        started = daemon.start({"env", "HOME=" + folder.folder(), "XDG_RUNTIME_DIR=" + folder.folder(),
                                "XDG_CONFIG_HOME=" + folder.path("config"), "pulseaudio", "-n", "--daemonize=no",
                                "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                "--realtime=no", "--high-priority=no",
                                "-L", "module-null-sink sink_name=microphone rate=48000",
                                "-L", "module-sine sink=microphone frequency=440",
                                // Last, so that its socket appears when the source is there.
                                "-L", "module-native-protocol-unix socket=" + socketPath + " auth-anonymous=1"},
                               log);
        const auto deadline = std::chrono::steady_clock::now() + peerStartGuard;
        struct stat info = {};
        while (started && stat(socketPath.c_str(), &info) != 0) {
            if (daemon.hasExited() || std::chrono::steady_clock::now() > deadline) {
                started = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool isRunning() const { return started; }
    // The value of PULSE_SERVER that reaches it.
    std::string serverAddress() const { return "unix:" + socketPath; }
    std::string log() const { return readWholeFile(folder.path("pulse.log")); }

private:
    TemporaryTree folder;
    std::string socketPath;
    ChildProcess daemon;
    bool started = false;
};

class VoiceMessageServer {
public:
    // `redirectTo`: where a GET of a message whose id begins with "moved" is
    // sent (302), when not empty. `stalledCountFile`: when not empty, a GET of
    // a message (or its text) whose id begins with "stalled" is never
    // answered, and the number of such requests is written to that file,
    // whole each time.
    VoiceMessageServer(const std::string& appId, const std::string& appKey, const std::string& transcript,
                       const std::string& redirectTo = std::string(),
                       const std::string& stalledCountFile = std::string()) {
        const std::string portFile = folder.path("port");
        script = folder.write("server.py", serverScript);
        started = server.start({systemPython, script, appId, appKey, transcript, portFile, folder.path("requests.log"),
                                folder.path("headers.log"), redirectTo, stalledCountFile},
                               folder.path("server.log"));
        const auto deadline = std::chrono::steady_clock::now() + peerStartGuard;
        while (started && port == 0) {
            const std::string text = readWholeFile(portFile);
            if (!text.empty() && text.back() == '\n') port = uint16_t(std::strtol(text.c_str(), nullptr, 10));
            if (server.hasExited() || std::chrono::steady_clock::now() > deadline) started = false;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool isRunning() const { return started && port != 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    // One line per request: method, path, status.
    std::string requests() const { return readWholeFile(folder.path("requests.log")); }
    // The account headers of each request as they arrived, in order.
    struct ArrivedRequest {
        std::string method, path, appId, openId, time, signature;
    };
    std::vector<ArrivedRequest> arrived() const {
        std::vector<ArrivedRequest> all;
        std::istringstream lines(readWholeFile(folder.path("headers.log")));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            ArrivedRequest request;
            std::getline(fields, request.method, '\t');
            std::getline(fields, request.path, '\t');
            std::getline(fields, request.appId, '\t');
            std::getline(fields, request.openId, '\t');
            std::getline(fields, request.time, '\t');
            std::getline(fields, request.signature, '\t');
            all.push_back(request);
        }
        return all;
    }
    std::string log() const { return readWholeFile(folder.path("server.log")); }

private:
    static constexpr const char* serverScript = R"PY(
import hashlib, hmac, http.server, os, secrets, sys, threading, time
app_id, app_key, transcript, port_file, request_log, header_log, redirect_to, stalled_file = sys.argv[1:9]
messages = {}
lock = threading.Lock()
stalled = [0]

def hold_stalled():
    with lock:
        stalled[0] += 1
        with open(stalled_file + '.new', 'w') as out:
            out.write(str(stalled[0]))
        os.rename(stalled_file + '.new', stalled_file)
    threading.Event().wait()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def arrived(self):
        fields = [self.command, self.path] + [self.headers.get('X-Voice-' + name, '')
                                              for name in ('App-Id', 'Open-Id', 'Time', 'Signature')]
        with lock, open(header_log, 'a') as log:
            log.write('\t'.join(fields) + '\n')
    def answer(self, status, body=b'', location=None):
        with open(request_log, 'a') as log:
            log.write('%s %s %d\n' % (self.command, self.path, status))
        self.send_response(status)
        if location:
            self.send_header('Location', location)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def signed(self, body=b''):
        stamp = self.headers.get('X-Voice-Time', '')
        player = self.headers.get('X-Voice-Open-Id', '')
        text = '%s\n%s\n%s\n%s\n%s' % (self.command, self.path, stamp, player, hashlib.sha256(body).hexdigest())
        wanted = hmac.new(app_key.encode(), text.encode(), hashlib.sha256).hexdigest()
        fresh = stamp.isdigit() and abs(time.time() - int(stamp)) < 300
        return (self.headers.get('X-Voice-App-Id') == app_id and fresh and
                hmac.compare_digest(wanted, self.headers.get('X-Voice-Signature', '')))
    def do_GET(self):
        self.arrived()
        if not self.signed():
            return self.answer(403)
        parts = self.path.split('/')
        if stalled_file and self.path.startswith('/v1/messages/stalled'):
            return hold_stalled()
        if redirect_to and self.path.startswith('/v1/messages/moved'):
            return self.answer(302, location=redirect_to)
        if self.path == '/v1/key':
            return self.answer(200, b'ok')
        with lock:
            if len(parts) == 4 and parts[1:3] == ['v1', 'messages'] and parts[3] in messages:
                return self.answer(200, messages[parts[3]])
            if len(parts) == 5 and parts[4] == 'text' and parts[3] in messages:
                return self.answer(200, transcript.encode())
        self.answer(404)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        self.arrived()
        if not self.signed(body):
            return self.answer(403)
        if self.path != '/v1/messages' or not body.startswith(b'OggS'):
            return self.answer(400)
        file_id = secrets.token_hex(20)
        with lock:
            messages[file_id] = body
        self.answer(201, file_id.encode())

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(port_file + '.part', 'w') as out:
    out.write('%d\n' % server.server_address[1])
os.rename(port_file + '.part', port_file)
server.serve_forever()
)PY";

    TemporaryTree folder;
    std::string script;
    ChildProcess server;
    bool started = false;
    uint16_t port = 0;
};

} // namespace kestrel::test
