#ifndef TAVU_TESTS_SUPPORT_THREADCOUNT_H
#define TAVU_TESTS_SUPPORT_THREADCOUNT_H

#include <filesystem>
#include <system_error>

namespace tavu_test {

// The threads this process runs now (Linux: one entry per thread under
// /proc/self/task).
inline int threadCount()
{
    std::error_code ignored;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ignored), end;
         !ignored && it != end; it.increment(ignored)) {
        ++count;
    }
    return count;
}

} // namespace tavu_test

#endif
