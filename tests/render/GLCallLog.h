#pragma once
// Records which GL entry points the code under test calls while a log is open:
// the GL 1.1 functions through stand-ins defined in the test binary (they take
// precedence over libGL's symbols and forward to them), every other function
// the renderer calls by swapping GLEW's pointer for a recording one. One log
// may be open at a time; queries (glGet*) are not recorded.
#include <string>
#include <vector>

class GLCallLog {
public:
    GLCallLog();
    ~GLCallLog();
    GLCallLog(const GLCallLog&) = delete;
    GLCallLog& operator=(const GLCallLog&) = delete;

    // Calls of one function, by its GL name ("glDrawArrays").
    int count(const std::string& name) const;
    int total() const { return static_cast<int>(calls_.size()); }
    // The names in call order, joined by spaces, for failure messages.
    std::string sequence() const;
    const std::vector<const char*>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

    static void record(const char* name);

private:
    std::vector<const char*> calls_;
};
