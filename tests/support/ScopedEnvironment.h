#pragma once
// Sets an environment variable for the lifetime of the object, then puts the
// old value back (or removes it again).
#include <cstdlib>
#include <string>

namespace kestrel::test {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : variable(name) {
        const char* old = std::getenv(name);
        hadValue = old != nullptr;
        if (old) oldValue = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (hadValue) setenv(variable.c_str(), oldValue.c_str(), 1); else unsetenv(variable.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string variable, oldValue;
    bool hadValue = false;
};

} // namespace kestrel::test
