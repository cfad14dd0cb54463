#pragma once
// The X clipboard (the CLIPBOARD selection) on an X connection of the
// program's own, apart from the window's. Text the program copies is offered
// to other programs, which ask for it when they paste; a paste of the program
// asks the clipboard's owner for its text and never waits for that program:
// each frame's poll() handles what has arrived, so an owner that never
// answers, or answers with more than the paste can take, costs no frame more
// than reading what is kept. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class X11Clipboard {
public:
    // What a paste gives: the clipboard's text as UTF-8, at most the bytes
    // asked for (cut at a character), or nothing when there is no text to be had.
    using PasteDone = std::function<void(std::optional<std::string> text)>;

    // How long a paste waits for the owner to answer, or to send the next
    // piece of a long answer, before it gives up.
    static constexpr std::chrono::milliseconds answerTime{2000};
    // Answers longer than this go to other programs in pieces of this size.
    static constexpr size_t pieceBytes = 256 * 1024;

    X11Clipboard();
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Makes the program the clipboard's owner with this text; false when
    // there is no X display or the server gave the clipboard to no one.
    bool offer(const std::string& text);
    // Whether the program owns the clipboard, with the text it offered.
    bool ownsClipboard() const;
    // Asks for the clipboard's text, at most `byteLimit` bytes of it; `done`
    // is called from a later poll(). A request still waiting is dropped
    // (its `done` is not called).
    void requestText(size_t byteLimit, PasteDone done);
    bool isRequestPending() const;
    // Handles what the X server has sent: requests for the offered text, the
    // answer to a paste; and gives up a paste whose owner stays silent.
    void poll();

    struct Connection;

private:
    std::unique_ptr<Connection> connection;
};

} // namespace kestrel
