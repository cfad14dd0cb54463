#include "app/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "core/TextEncoding.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

// Events handled in one poll at most; the rest wait for the next frame, so a
// program that floods the connection cannot hold a frame.
constexpr int eventsPerPoll = 256;
// Transfers in pieces to other programs at once; a newer one ends the oldest.
constexpr size_t concurrentTransfers = 16;
// How long a program that asked for the offered text in pieces may take to
// ask for the next piece.
constexpr std::chrono::seconds transferTime{10};

// Xlib's error handler is one for the whole process, and GLFW puts the default
// one (which ends the process) back after each of its own calls that may fail.
// The clipboard's requests may fail for reasons of other programs (a window
// that asked for text and was closed before the answer reached it), so each
// use of its connection runs with a handler that counts that connection's
// errors and passes on any other. Only the clipboard's own calls read its
// connection, so its errors always reach this handler.
Display* trappedDisplay = nullptr;
XErrorHandler handlerBefore = nullptr;

int onError(Display* display, XErrorEvent* error) {
    if (display == trappedDisplay) return 0;
    return handlerBefore ? handlerBefore(display, error) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : active(display != nullptr && trappedDisplay == nullptr) {
        if (!active) return;
        trappedDisplay = display;
        handlerBefore = XSetErrorHandler(onError);
    }
    ~ErrorTrap() {
        if (!active) return;
        XSetErrorHandler(handlerBefore);
        trappedDisplay = nullptr;
        handlerBefore = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    bool active;
};

// UTF-8 text cut to at most `limit` bytes, never inside a character.
void cutAtCharacter(std::string& bytes, size_t limit) {
    if (bytes.size() <= limit) return;
    size_t end = limit;
    // Back to the start of the character that the cut falls in.
    size_t start = end;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        const size_t lead = start - 1;
        const int length = utf8SequenceLength(static_cast<unsigned char>(bytes[lead]));
        if (static_cast<unsigned char>(bytes[lead]) >= 0xC0 && lead + size_t(length) > end) end = lead;
    }
    bytes.resize(end);
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += char(byte);
        } else {
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The text as ISO Latin-1, what the STRING target holds; a character it has
// no byte for becomes '?'.
std::string utf8ToLatin1(const std::string& text) {
    std::u32string characters;
    appendUtf8CodePoints(text.data(), text.data() + text.size(), characters);
    std::string bytes;
    for (const char32_t c : characters) bytes += c <= 0xFF ? char(c) : '?';
    return bytes;
}

} // namespace

struct X11Clipboard::Connection {
    Display* display = nullptr;
    Window owner = 0;  // the window that owns the clipboard while the program does
    Atom clipboard = 0, utf8String = 0, text = 0, targets = 0, timestamp = 0, incremental = 0;
    Atom timeProperty = 0, pasteProperty = 0;

    // What the program offers.
    bool owning = false;
    std::shared_ptr<const std::string> offered;
    Time ownedSince = CurrentTime;

    // Answers in pieces to other programs.
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const std::string> data;
        size_t sent = 0;
        Clock::time_point deadline;
    };
    std::vector<Transfer> transfers;

    // The paste waiting for its answer.
    struct Paste {
        Window window = 0;  // a window of its own, so no late answer to an earlier paste can reach it
        Atom target = 0;
        size_t limit = 0;
        PasteDone done;
        bool inPieces = false;
        std::string bytes;
        Atom type = 0;
        Clock::time_point deadline;
        std::optional<std::optional<std::string>> ready;  // known before any answer: given at the next poll
    };
    std::optional<Paste> paste;

    Window makeWindow() {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        return window;
    }

    // The server's time now, as the ownership of a selection must be dated:
    // a change of a property of the program's own window, whose notice
    // carries it. Waits for the X server only.
    Time serverTime() {
        XChangeProperty(display, owner, timeProperty, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent event;
        XIfEvent(
            display, &event,
            [](Display*, XEvent* candidate, XPointer argument) -> Bool {
                const auto* self = reinterpret_cast<const Connection*>(argument);
                return candidate->type == PropertyNotify && candidate->xproperty.window == self->owner &&
                       candidate->xproperty.atom == self->timeProperty;
            },
            reinterpret_cast<XPointer>(this));
        return event.xproperty.time;
    }

    void handle(XEvent& event) {
        switch (event.type) {
        case SelectionRequest: answer(event.xselectionrequest); break;
        case SelectionClear:
            if (event.xselectionclear.window == owner && event.xselectionclear.selection == clipboard) {
                owning = false;
                offered.reset();
            }
            break;
        case SelectionNotify:
            if (paste && !paste->ready && event.xselection.requestor == paste->window &&
                event.xselection.selection == clipboard)
                answered(event.xselection);
            break;
        case PropertyNotify: propertyChanged(event.xproperty); break;
        default: break;
        }
    }

    // Another program asks for the offered text.
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = None;
        reply.time = request.time;
        const bool current = request.time == CurrentTime || request.time >= ownedSince;
        if (owning && offered && request.owner == owner && request.selection == clipboard && current) {
            // Old programs name no property: the target is the property then.
            const Atom property = request.property == None ? request.target : request.property;
            if (write(request.requestor, property, request.target)) reply.property = property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    }

    bool write(Window requestor, Atom property, Atom target) {
        if (target == targets) {
            Atom offeredTargets[] = {targets, timestamp, utf8String, text, XA_STRING};
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offeredTargets), 5);
            return true;
        }
        if (target == timestamp) {
            long time = long(ownedSince);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&time), 1);
            return true;
        }
        std::shared_ptr<const std::string> data;
        Atom type = target;
        if (target == utf8String || target == text) {
            data = offered;
            type = utf8String;
        } else if (target == XA_STRING) {
            data = std::make_shared<const std::string>(utf8ToLatin1(*offered));
        } else {
            return false;
        }
        if (data->size() <= pieceBytes) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
            return true;
        }
        // Too long for one request: the requestor is told the size, then takes
        // it piece by piece, deleting the property for each next piece.
        if (transfers.size() == concurrentTransfers) transfers.erase(transfers.begin());
        XSelectInput(display, requestor, PropertyChangeMask);
        long size = long(data->size());
        XChangeProperty(display, requestor, property, incremental, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        transfers.push_back(Transfer{requestor, property, type, std::move(data), 0, Clock::now() + transferTime});
        return true;
    }

    void propertyChanged(const XPropertyEvent& change) {
        if (paste && !paste->ready && change.window == paste->window && change.atom == pasteProperty &&
            change.state == PropertyNewValue) {
            if (paste->inPieces) takePiece();
            // An owner that writes a long answer in parts is not a silent one.
            else paste->deadline = Clock::now() + answerTime;
            return;
        }
        if (change.state != PropertyDelete) return;
        for (auto transfer = transfers.begin(); transfer != transfers.end(); ++transfer) {
            if (transfer->requestor != change.window || transfer->property != change.atom) continue;
            const size_t count = std::min(pieceBytes, transfer->data->size() - transfer->sent);
            XChangeProperty(display, transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(transfer->data->data() + transfer->sent),
                            int(count));
            transfer->sent += count;
            transfer->deadline = Clock::now() + transferTime;
            // The empty piece after the last one ends the transfer.
            if (count == 0) endTransfer(transfer);
            return;
        }
    }

    void endTransfer(std::vector<Transfer>::iterator transfer) {
        const Window requestor = transfer->requestor;
        transfers.erase(transfer);
        const bool more = std::any_of(transfers.begin(), transfers.end(),
                                      [&](const Transfer& other) { return other.requestor == requestor; });
        if (!more) XSelectInput(display, requestor, NoEventMask);
    }

    // The property's type and its length in bytes; Success when it could be read.
    bool propertySize(Atom& type, int& format, unsigned long& bytes) {
        unsigned long items = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, paste->window, pasteProperty, 0, 0, False, AnyPropertyType,
                                              &type, &format, &items, &bytes, &data);
        if (data) XFree(data);
        return status == Success;
    }

    // Reads up to `count` bytes of the paste's property onto its text.
    void readProperty(size_t count) {
        if (count == 0) return;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const long units = long((count + 3) / 4);
        if (XGetWindowProperty(display, paste->window, pasteProperty, 0, units, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success && data != nullptr && format == 8)
            paste->bytes.append(reinterpret_cast<const char*>(data), std::min<size_t>(items, count));
        if (data) XFree(data);
    }

    void answered(const XSelectionEvent& notice) {
        if (notice.property == None) {
            // No UTF-8 text to be had: old programs may still give Latin-1.
            if (paste->target == utf8String) {
                paste->target = XA_STRING;
                XConvertSelection(display, clipboard, XA_STRING, pasteProperty, paste->window, CurrentTime);
                paste->deadline = Clock::now() + answerTime;
                return;
            }
            finish(std::nullopt);
            return;
        }
        Atom type = 0;
        int format = 0;
        unsigned long bytes = 0;
        if (!propertySize(type, format, bytes)) {
            finish(std::nullopt);
            return;
        }
        if (type == incremental) {
            paste->inPieces = true;
            paste->deadline = Clock::now() + answerTime;
            XDeleteProperty(display, paste->window, pasteProperty);
            return;
        }
        if (format != 8 || (type != utf8String && type != XA_STRING)) {
            finish(std::nullopt);
            return;
        }
        paste->type = type;
        readProperty(std::min<size_t>(bytes, paste->limit));
        XDeleteProperty(display, paste->window, pasteProperty);
        finish(std::move(paste->bytes));
    }

    void takePiece() {
        Atom type = 0;
        int format = 0;
        unsigned long bytes = 0;
        if (!propertySize(type, format, bytes) || type == None) return;
        if (paste->type == 0) paste->type = type;
        if (format != 8 || (type != utf8String && type != XA_STRING)) {
            finish(std::nullopt);
            return;
        }
        if (bytes == 0) {
            // The empty piece: that was all.
            finish(std::move(paste->bytes));
            return;
        }
        readProperty(std::min<size_t>(bytes, paste->limit - paste->bytes.size()));
        if (paste->bytes.size() >= paste->limit) {
            // What the paste can take has come: the rest is not asked for.
            finish(std::move(paste->bytes));
            return;
        }
        XDeleteProperty(display, paste->window, pasteProperty);
        paste->deadline = Clock::now() + answerTime;
    }

    void finish(std::optional<std::string> bytes) {
        if (bytes) {
            if (paste->type == XA_STRING) {
                bytes->resize(std::min(bytes->size(), paste->limit));
                *bytes = latin1ToUtf8(*bytes);
            }
            cutAtCharacter(*bytes, paste->limit);
        }
        paste->ready = std::move(bytes);
    }

    // Gives the paste's text to its caller once it is known.
    void deliver() {
        if (!paste || !paste->ready) return;
        Paste done = std::move(*paste);
        paste.reset();
        if (done.window) XDestroyWindow(display, done.window);
        if (done.done) done.done(std::move(*done.ready));
    }
};

X11Clipboard::X11Clipboard() : connection(std::make_unique<Connection>()) {
    Connection& c = *connection;
    c.display = XOpenDisplay(nullptr);
    if (!c.display) return;
    ErrorTrap trap(c.display);
    c.owner = c.makeWindow();
    c.clipboard = XInternAtom(c.display, "CLIPBOARD", False);
    c.utf8String = XInternAtom(c.display, "UTF8_STRING", False);
    c.text = XInternAtom(c.display, "TEXT", False);
    c.targets = XInternAtom(c.display, "TARGETS", False);
    c.timestamp = XInternAtom(c.display, "TIMESTAMP", False);
    c.incremental = XInternAtom(c.display, "INCR", False);
    c.timeProperty = XInternAtom(c.display, "KESTREL_TIME", False);
    c.pasteProperty = XInternAtom(c.display, "KESTREL_CLIPBOARD", False);
    XFlush(c.display);
}

X11Clipboard::~X11Clipboard() {
    Connection& c = *connection;
    if (!c.display) return;
    {
        ErrorTrap trap(c.display);
        if (c.paste && c.paste->window) XDestroyWindow(c.display, c.paste->window);
        XDestroyWindow(c.display, c.owner);
        XSync(c.display, False);
    }
    XCloseDisplay(c.display);
}

bool X11Clipboard::offer(const std::string& text) {
    Connection& c = *connection;
    if (!c.display) return false;
    ErrorTrap trap(c.display);
    const Time now = c.serverTime();
    XSetSelectionOwner(c.display, c.clipboard, c.owner, now);
    c.owning = XGetSelectionOwner(c.display, c.clipboard) == c.owner;
    c.offered = c.owning ? std::make_shared<const std::string>(text) : nullptr;
    c.ownedSince = now;
    return c.owning;
}

bool X11Clipboard::ownsClipboard() const { return connection->owning; }

void X11Clipboard::requestText(size_t byteLimit, PasteDone done) {
    Connection& c = *connection;
    ErrorTrap trap(c.display);
    if (c.paste && c.paste->window && c.display) XDestroyWindow(c.display, c.paste->window);
    c.paste.emplace();
    Connection::Paste& paste = *c.paste;
    paste.limit = byteLimit;
    paste.done = std::move(done);
    if (!c.display) {
        paste.ready.emplace(std::nullopt);
        return;
    }
    if (c.owning && c.offered) {
        // The program's own text: no need to ask the server.
        std::string bytes = *c.offered;
        cutAtCharacter(bytes, byteLimit);
        paste.ready.emplace(std::move(bytes));
        return;
    }
    paste.window = c.makeWindow();
    paste.target = c.utf8String;
    paste.deadline = Clock::now() + answerTime;
    XConvertSelection(c.display, c.clipboard, c.utf8String, c.pasteProperty, paste.window, CurrentTime);
    XFlush(c.display);
}

bool X11Clipboard::isRequestPending() const { return connection->paste.has_value(); }

void X11Clipboard::poll() {
    Connection& c = *connection;
    if (!c.display) {
        c.deliver();
        return;
    }
    ErrorTrap trap(c.display);
    for (int handled = 0; handled < eventsPerPoll && XPending(c.display) > 0; ++handled) {
        XEvent event;
        XNextEvent(c.display, &event);
        c.handle(event);
    }
    const Clock::time_point now = Clock::now();
    if (c.paste && !c.paste->ready && now > c.paste->deadline) c.finish(std::nullopt);
    for (auto transfer = c.transfers.begin(); transfer != c.transfers.end();) {
        if (now <= transfer->deadline) {
            ++transfer;
            continue;
        }
        const size_t index = size_t(transfer - c.transfers.begin());
        c.endTransfer(transfer);
        transfer = c.transfers.begin() + std::ptrdiff_t(index);
    }
    c.deliver();
    XFlush(c.display);
}

} // namespace kestrel
