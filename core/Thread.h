#pragma once
// The one way the program starts a thread. Each thread has a role from the
// table below, which gives it its name (unique, at most the 15 characters the
// system keeps, so ps, a debugger and the exit report say whose it is); it is
// listed among the program's live threads from before it starts until its
// owner has joined it; and its owner joins it (the destructor joins: no
// thread is ever detached). The table below says, for every role, its name
// and who starts and joins its threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

enum class ThreadRole : uint8_t {
    engineSetUp,
    http,
    httpQueue,
    downloader,
    webSocket,
    imageLoad,
    pool,
    background0,
    background1,
    background2,
    renderFlow,
    audio,
    audioRefill,
    gameAudio,
    voiceMessages,
    voiceMessagePlayback,
    voiceCapture,
    systemVoice,
    speech,
    rtcEvents,
    rtcRelease,
    storageSync,
    glyphFields,
    count
};

struct ThreadRoleEntry {
    ThreadRole role;
    const char* name;
    const char* owner;     // who starts and joins its threads
    bool runsLibcurl;      // runs libcurl transfers, whose name look-ups start threads of libcurl's
};

inline constexpr ThreadRoleEntry threadRoles[] = {
    {ThreadRole::engineSetUp, "kestrel-setup", "game/GameHooks: the script engine's set-up beside the window", false},
    {ThreadRole::http, "kestrel-http", "net/HttpClient: the transfer threads of runRequestNow", true},
    {ThreadRole::httpQueue, "kestrel-httpq", "net/HttpClient: the queue thread of queueRequest", true},
    {ThreadRole::downloader, "kestrel-dloader", "net/DownloaderCURL: each downloader's worker", true},
    {ThreadRole::webSocket, "kestrel-ws", "net/WebSocketService: the WebSocket service", false},
    {ThreadRole::imageLoad, "kestrel-image", "scripting/manual/ImageLoading: the image pool", false},
    {ThreadRole::pool, "kestrel-pool", "core/ThreadPool: a pool given no role of its own", false},
    {ThreadRole::background0, "kestrel-bg-0", "core/ThreadPool: the background worker of task kind 0", false},
    {ThreadRole::background1, "kestrel-bg-1", "core/ThreadPool: the background worker of task kind 1", false},
    {ThreadRole::background2, "kestrel-bg-2", "core/ThreadPool: the background worker of task kind 2", false},
    {ThreadRole::renderFlow, "kestrel-flow", "render/flow/ParallelTask: the render flow's helpers", false},
    {ThreadRole::audio, "kestrel-audio", "audio/AudioEngine: the audio engine's workers", false},
    {ThreadRole::audioRefill, "kestrel-refill", "audio/AudioPlayer: a streamed sound's buffer refill", false},
    {ThreadRole::gameAudio, "kestrel-gameaud", "game/gameaudio/GameAudioEngine: the game audio", false},
    {ThreadRole::voiceMessages, "kestrel-msg", "game/voice/VoiceMessageEngineBase: the voice messages' service", true},
    {ThreadRole::voiceMessagePlayback, "kestrel-msgplay",
     "game/voice/VoiceMessageEngineBase: the voice messages' playback", false},
    {ThreadRole::voiceCapture, "kestrel-capture", "game/voice/VoiceMessageEngine: recording a voice message", false},
    {ThreadRole::systemVoice, "kestrel-voice", "game/speech/SystemVoice: the system's speech voice", false},
    {ThreadRole::speech, "kestrel-speech", "game/speech/VXSpeecher: speech to text", false},
    {ThreadRole::rtcEvents, "kestrel-rtc", "game/voice/AgoraRtcSimulator: voice chat's events", false},
    {ThreadRole::rtcRelease, "kestrel-rtc-end",
     "game/voice/AgoraRtcSimulator: an engine released without waiting", false},
    {ThreadRole::storageSync, "kestrel-store", "files/StorageSyncer: syncing the local store's files to the disk",
     false},
    {ThreadRole::glyphFields, "kestrel-fields", "text/DistanceFieldWorkers: the distance fields of new label glyphs",
     false},
};

inline constexpr const char* threadName(ThreadRole role) { return threadRoles[size_t(role)].name; }

// Any thread's id, for code that checks which thread it runs on.
using ThreadId = std::thread::id;
inline ThreadId currentThreadId() { return std::this_thread::get_id(); }

class Thread {
public:
    // No thread.
    Thread() = default;
    // Starts `body` on a new thread named after its role; it is listed among
    // the live threads before it starts, with its system id once this returns.
    Thread(ThreadRole role, std::function<void()> body);
    Thread(Thread&& other) noexcept = default;
    // Joins the thread this one holds first.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Whether a thread is held that has not been joined.
    bool joinable() const { return thread.joinable(); }
    // Waits for the body to return and takes the thread off the live list; a
    // thread never joins itself (that is a fault of its owner: it ends the
    // program). Nothing when there is no thread.
    void join();
    ThreadId id() const { return thread.get_id(); }

    struct Record;

private:
    std::thread thread;
    std::shared_ptr<Record> record;
};

// A thread of the program that has been started and not yet joined.
struct LiveThread {
    long systemId;        // the kernel's id (as /proc/self/task lists it)
    const char* name;     // its role's name
    bool returned;        // its body has returned: only the join is left
};

// The program's live threads now, in the order they started.
std::vector<LiveThread> liveThreads();

// Whether the thread of that system id was one of the program's own that has
// been joined (of the last few thousand joins).
bool wasJoinedThread(long systemId);

// When the environment sets KESTREL_EXIT_THREADS, lists on standard error,
// as the exit handlers start, every thread of the process besides the calling
// one: the program's own that were not joined, by name, and any other
// (libcurl's name resolvers that a transfer stopped during its name look-up
// leaves to end by themselves), said to be such:
//   threads at exit: 4321 kestrel-http
//   threads at exit: 4400 kestrel-http: libcurl's name resolver, left behind
//   threads at exit: end
// A thread already ending (one joined a moment ago, which the system still
// lists for a while) is not reported. Called as main returns:
// registered after every exit handler the libraries registered while the
// program ran (the TLS library's among them), it runs before all of them.
void reportThreadsAtExitWhenAsked();

// The text a thread of another library is reported with: "libcurl's name
// resolver, left behind" when a thread of the program's own that runs libcurl
// transfers started it (it carries that thread's name), otherwise "not the
// program's own".
std::string foreignThreadText(const std::string& name);

} // namespace kestrel
