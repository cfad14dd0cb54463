#pragma once
// An X client of the test's own that owns the CLIPBOARD selection on a given
// display and answers a program that pastes as the test asks: with its text
// at once, in pieces (the INCR protocol) of a given size, only as Latin-1
// STRING, in parts the test writes when it likes, or never. Its text may be far larger than it holds in memory: the
// bytes are a pattern repeated to the length asked for. It runs on a thread
// of its own with its own connection, until the object goes.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

// Speaks XCB, whose errors come back as events of its own connection: a
// program that pastes may close its window while the answer is on its way.
class ClipboardOwner {
public:
    enum class Answer {
        whole,       // the whole text in the property at once
        inPieces,    // the INCR protocol, a piece each time the requestor deletes the property
        latin1Only,  // UTF8_STRING refused, STRING given
        whenTold,    // the test writes the text in parts (writePart) and then sends the answer (endAnswer)
        never,       // the request is taken and never answered
    };

    // `pattern` repeated to `length` bytes is the text.
    ClipboardOwner(const std::string& display, Answer answer, std::string pattern, size_t length,
                   size_t pieceBytes = 1024 * 1024)
        : answer(answer), pattern(std::move(pattern)), length(length), pieceBytes(pieceBytes) {
        if (pipe(stopPipe) != 0) return;
        int screenNumber = 0;
        x = xcb_connect(display.c_str(), &screenNumber);
        if (xcb_connection_has_error(x)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
        window = xcb_generate_id(x);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, XCB_CW_EVENT_MASK, &mask);
        clipboard = atom("CLIPBOARD");
        utf8String = atom("UTF8_STRING");
        incremental = atom("INCR");
        const xcb_atom_t stamp = atom("CLIPBOARD_OWNER_TIME");
        // Answers of more than one request's worth are appended in pieces.
        maxRequestBytes = size_t(xcb_get_maximum_request_length(x)) * 4;
        // The ownership is dated by the server's time of a property change.
        xcb_change_property(x, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(x);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
            const bool stamped = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                                 reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == stamp;
            if (stamped) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (stamped) break;
        }
        xcb_set_selection_owner(x, window, clipboard, time);
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr);
        owning = owner != nullptr && owner->owner == window;
        std::free(owner);
        server = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        if (server.joinable()) {
            const char stop = 's';
            (void)!::write(stopPipe[1], &stop, 1);
            server.join();
        }
        if (x) xcb_disconnect(x);
        for (int fd : stopPipe)
            if (fd >= 0) ::close(fd);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool owns() const { return owning; }
    // Requests for its text so far.
    size_t requests() const { return requestCount; }
    // Pieces of an answer in pieces sent so far, the empty last one not counted.
    size_t piecesSent() const { return pieceCount; }
    // Answers in pieces that went on to their end.
    size_t transfersFinished() const { return finishedCount; }

    // For the answer `whenTold`, to the last request: appends the text's next
    // `count` bytes to the requestor's property, as an owner writing a long
    // text in parts does before it answers; false when nothing was asked.
    bool writePart(size_t count) {
        std::lock_guard<std::mutex> hold(toldLock);
        if (!told) return false;
        const std::string bytes = bytesAt(toldWritten, std::min(count, length - toldWritten));
        xcb_change_property(x, toldWritten == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, told->requestor,
                            told->property, utf8String, 8, uint32_t(bytes.size()), bytes.data());
        toldWritten += bytes.size();
        xcb_flush(x);  // XCB's connections may be used from any thread; the server thread writes nothing for this answer
        return true;
    }
    // Tells the requestor that the answer is in its property.
    bool endAnswer() {
        std::lock_guard<std::mutex> hold(toldLock);
        if (!told) return false;
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.requestor = told->requestor;
        reply.selection = told->selection;
        reply.target = told->target;
        reply.time = told->time;
        reply.property = told->property;
        xcb_send_event(x, 0, told->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
        xcb_flush(x);
        told.reset();
        return true;
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        size_t sent;
    };

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::char_traits<char>::length(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::string bytesAt(size_t offset, size_t count) {
        // The pattern repeated once, long enough for any piece from any place in it.
        if (repeated.size() < count + pattern.size()) {
            repeated.clear();
            while (repeated.size() < count + pattern.size()) repeated += pattern;
        }
        return repeated.substr(offset % pattern.size(), count);
    }

    void serve() {
        std::vector<Transfer> transfers;
        pollfd watched[2] = {{xcb_get_file_descriptor(x), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
                const uint8_t type = event->response_type & 0x7F;
                if (type == XCB_SELECTION_REQUEST)
                    request(*reinterpret_cast<xcb_selection_request_event_t*>(event), transfers);
                if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (change->state == XCB_PROPERTY_DELETE) next(*change, transfers);
                }
                std::free(event);  // errors too: a window gone meanwhile
            }
            xcb_flush(x);
            if (xcb_connection_has_error(x) || poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN)) return;
        }
    }

    void request(const xcb_selection_request_event_t& request, std::vector<Transfer>& transfers) {
        if (answer == Answer::whenTold && request.target == utf8String) {
            std::lock_guard<std::mutex> hold(toldLock);
            told = request;
            toldWritten = 0;
        }
        ++requestCount;
        if (answer == Answer::never || answer == Answer::whenTold) return;
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = XCB_ATOM_NONE;
        const bool utf8 = request.target == utf8String && answer != Answer::latin1Only;
        const bool latin1 = request.target == XCB_ATOM_STRING && answer == Answer::latin1Only;
        if (utf8 || latin1) {
            const xcb_atom_t type = utf8 ? utf8String : xcb_atom_t(XCB_ATOM_STRING);
            reply.property = request.property;
            if (answer == Answer::inPieces) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(x, request.requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = uint32_t(length);
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incremental, 32, 1,
                                    &size);
                transfers.push_back({request.requestor, request.property, 0});
            } else {
                const size_t chunk = std::min<size_t>(4 * 1024 * 1024, maxRequestBytes - 64);
                for (size_t offset = 0; offset == 0 || offset < length; offset += chunk) {
                    const std::string bytes = bytesAt(offset, std::min(chunk, length - offset));
                    xcb_change_property(x, offset == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, request.requestor,
                                        request.property, type, 8, uint32_t(bytes.size()), bytes.data());
                }
            }
        }
        xcb_send_event(x, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
        xcb_flush(x);
    }

    void next(const xcb_property_notify_event_t& deleted, std::vector<Transfer>& transfers) {
        for (auto transfer = transfers.begin(); transfer != transfers.end(); ++transfer) {
            if (transfer->requestor != deleted.window || transfer->property != deleted.atom) continue;
            const size_t count = std::min(pieceBytes, length - transfer->sent);
            const std::string bytes = bytesAt(transfer->sent, count);
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property, utf8String, 8,
                                uint32_t(bytes.size()), bytes.data());
            transfer->sent += count;
            if (count == 0) {
                ++finishedCount;
                transfers.erase(transfer);
            } else {
                ++pieceCount;
            }
            return;
        }
    }

    const Answer answer;
    const std::string pattern;
    const size_t length;
    const size_t pieceBytes;
    std::string repeated;
    xcb_connection_t* x = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8String = 0, incremental = 0;
    size_t maxRequestBytes = 0;
    bool owning = false;
    std::atomic<size_t> requestCount{0}, pieceCount{0}, finishedCount{0};
    std::mutex toldLock;
    std::optional<xcb_selection_request_event_t> told;  // the request the test answers
    size_t toldWritten = 0;
    int stopPipe[2] = {-1, -1};
    std::thread server;
};

} // namespace kestrel::test
