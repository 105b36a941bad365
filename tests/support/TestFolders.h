#ifndef TAVU_TESTS_SUPPORT_TESTFOLDERS_H
#define TAVU_TESTS_SUPPORT_TESTFOLDERS_H

// Folders and surroundings a test keeps for its lifetime: a temporary folder
// of its own, the home folder the HOME variable names, and the process's
// working folder. Each puts back what it changed when it goes, so a fixture
// that holds them as members (in the order they are set up) leaves the
// process as it found it.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavu_test {

// A folder of its own under the temporary folder, removed afterwards. Its
// name starts with prefix; path() is empty when it could not be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tavu-test-")
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// HOME names folder for its lifetime; afterwards it names the previous
// folder again, or is unset when it was unset.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& folder)
    {
        const char* previous = std::getenv("HOME");
        hadHome_ = previous != nullptr;
        previous_ = hadHome_ ? previous : "";
        ::setenv("HOME", folder.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (hadHome_) {
            ::setenv("HOME", previous_.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    bool hadHome_ = false;
    std::string previous_;
};

// The process runs in folder for its lifetime and in the previous working
// folder again afterwards.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace tavu_test

#endif
