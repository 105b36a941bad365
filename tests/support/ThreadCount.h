#ifndef TAVU_TESTS_SUPPORT_THREADCOUNT_H
#define TAVU_TESTS_SUPPORT_THREADCOUNT_H

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tavu_test {

// The name a thread runs under (Linux: /proc/self/task/<id>/comm).
inline std::string threadName(const std::filesystem::path& task)
{
    std::ifstream comm(task / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The threads this process runs now (Linux: one entry per thread under
// /proc/self/task), leaving out the workers of Qt's global thread pool:
// Qt converts and scales large images on them, and keeps them idle for
// 30 s after their last job.
inline int threadCount()
{
    std::error_code ignored;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ignored), end;
         !ignored && it != end; it.increment(ignored)) {
        if (threadName(it->path()) != "Thread (pooled)") {
            ++count;
        }
    }
    return count;
}

// The names of the threads this process runs now, for a failure message:
// which thread outlived its owner.
inline std::string threadNames()
{
    std::error_code ignored;
    std::string names;
    for (std::filesystem::directory_iterator it("/proc/self/task", ignored), end;
         !ignored && it != end; it.increment(ignored)) {
        names += (names.empty() ? "" : ", ") + threadName(it->path());
    }
    return names;
}

} // namespace tavu_test

#endif
