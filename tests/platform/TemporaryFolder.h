#pragma once
// A fresh folder under the system's temporary folder, removed with its contents.
#include <cstdlib>
#include <filesystem>
#include <string>

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
        folderPath = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folderPath, ignored);
    }
    const std::string& path() const { return folderPath; }

private:
    std::string folderPath;
};

// Sets an environment variable for the lifetime of the object, then puts the
// old value back.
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

private:
    std::string variable, oldValue;
    bool hadValue = false;
};
