#ifndef TAVU_TESTS_SUPPORT_FILESIZELIMIT_H
#define TAVU_TESTS_SUPPORT_FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

namespace tavu_test {

// Lowers the process's file-size limit while it lives, the way a nearly full
// disk stops a file from growing: writes past the limit fail with an error
// instead of the signal the limit would otherwise raise. ok tells whether
// the limit could be set.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ok = getrlimit(RLIMIT_FSIZE, &previous) == 0;
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ok = ok && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace tavu_test

#endif
