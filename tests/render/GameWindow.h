#pragma once
// A hidden 1920×1080 window titled like the game's, with its own
// compatibility-profile context, for tests that draw into a window of the
// game's size. A scope makes its context current (and forgets the GL state
// cache, whose records belong to the context left) and puts the previous
// context back when it ends; everything made in the window's context must be
// gone by then.
#include <string>

struct GLFWwindow;

constexpr int kGameWindowWidth = 1920;
constexpr int kGameWindowHeight = 1080;

class GameWindowScope {
public:
    GameWindowScope();
    ~GameWindowScope();
    GameWindowScope(const GameWindowScope&) = delete;
    GameWindowScope& operator=(const GameWindowScope&) = delete;

    // Null when the window's context is current; otherwise why it is not.
    const std::string* error() const { return error_.empty() ? nullptr : &error_; }

private:
    GLFWwindow* previous_ = nullptr;
    std::string error_;
};
