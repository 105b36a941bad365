#ifndef TAVU_TESTS_SUPPORT_DECIMALCOMMALOCALE_H
#define TAVU_TESTS_SUPPORT_DECIMALCOMMALOCALE_H

// Puts the process into a locale that writes numbers with a decimal comma,
// the way the application runs for a user whose system locale does (Qt sets
// the C locale from the environment at start-up). Restores the previous C and
// C++ locales when it goes out of scope.
//
// When no such locale is installed, one is compiled with localedef into a
// folder under the temporary directory (once per machine) and found through
// LOCPATH. available() tells whether the switch worked.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include <unistd.h>

namespace tavu_test {

class DecimalCommaLocale {
public:
    DecimalCommaLocale()
        : previousCpp_(std::locale())
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previousC_ = current != nullptr ? current : "C";
        static const char* const candidates[]
            = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"};
        for (const char* name : candidates) {
            if (select(name)) {
                return;
            }
        }
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / "tavu_test_locales";
        std::error_code ec;
        if (!fs::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC", ec)) {
            // Test programs run in parallel: build in a private folder and
            // move it into place in one step.
            const fs::path staging = fs::temp_directory_path()
                / ("tavu_test_locales." + std::to_string(static_cast<long>(::getpid())));
            fs::remove_all(staging, ec);
            fs::create_directories(staging, ec);
            const std::string command = "localedef -i de_DE -f UTF-8 '"
                + (staging / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            const bool built = std::system(command.c_str()) == 0;
            if (built) {
                fs::rename(staging, dir, ec);
            }
            fs::remove_all(staging, ec);
            if (!built) {
                return;
            }
        }
        setenv("LOCPATH", dir.c_str(), 1);
        select("de_DE.UTF-8");
    }

    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
    }

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool available() const { return available_; }

private:
    bool select(const char* name)
    {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            return false;
        }
        char probe[16];
        std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
        if (std::string(probe) != "1,5") {
            std::setlocale(LC_ALL, previousC_.c_str());
            return false;
        }
        try {
            std::locale::global(std::locale(name));
        } catch (...) {
            // The C locale alone is enough for printf-style conversions.
        }
        available_ = true;
        return true;
    }

    std::string previousC_;
    std::locale previousCpp_;
    bool available_ = false;
};

} // namespace tavu_test

#endif
