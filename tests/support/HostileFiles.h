#ifndef TAVU_TESTS_SUPPORT_HOSTILEFILES_H
#define TAVU_TESTS_SUPPORT_HOSTILEFILES_H

// What may stand at the path of a file the program reads instead of the
// file: a FIFO nobody writes to, a folder, a link to an endless device, a
// file far larger than any the program takes, a sparse file of 20 GB, and
// random bytes. A reader must refuse each of them quickly, without waiting
// for a writer and without reading them whole, and the run of a reader is
// bounded here in real time and in memory so that a reader that waits or
// reads without end fails its test instead of hanging the suite.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace tavu_test {

struct HostileFile {
    // What a reader must make of it.
    enum Kind {
        NotRegular, // not a regular file: refused unopened
        TooLarge, // a regular file beyond every limit: refused unread
        Garbage // a small regular file of random bytes: read, then refused
    };
    const char* name;
    Kind kind;
    std::function<void(const std::filesystem::path&)> make;
};

inline std::vector<HostileFile> hostileFiles()
{
    namespace fs = std::filesystem;
    const auto sized = [](uint64_t bytes) {
        return [bytes](const fs::path& p) {
            std::ofstream(p, std::ios::binary).close();
            fs::resize_file(p, bytes); // takes no room on disk
        };
    };
    return {
        {"a FIFO with no writer", HostileFile::NotRegular,
            [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }},
        {"a folder", HostileFile::NotRegular, [](const fs::path& p) { fs::create_directory(p); }},
        {"a link to /dev/zero", HostileFile::NotRegular,
            [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a file of 100 MB", HostileFile::TooLarge, sized(100'000'000)},
        {"a sparse file of 20 GB", HostileFile::TooLarge, sized(20ull << 30)},
        {"random bytes", HostileFile::Garbage,
            [](const fs::path& p) {
                std::mt19937 random(7);
                std::vector<char> bytes(4096);
                for (char& b : bytes) {
                    b = static_cast<char>(random());
                }
                std::ofstream(p, std::ios::binary).write(bytes.data(), bytes.size());
            }},
    };
}

// Puts the hostile file at path, in place of whatever stood there.
inline void placeHostileFile(const HostileFile& file, const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    file.make(path);
}

// The largest resident size the process has had so far, in bytes.
inline uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;
}

// Runs read, which reads path among others, on a thread of its own and
// answers whether it ended within limit of real time and without raising
// the process's peak memory by more than memoryBytes. A read still blocked
// on the FIFO at path is let go before the failure is reported, so that
// the suite goes on.
inline bool readsBounded(const std::filesystem::path& path, const std::function<void()>& read,
    std::chrono::seconds limit = std::chrono::seconds(30), uint64_t memoryBytes = 48u << 20)
{
    const uint64_t peakBefore = peakResidentBytes();
    std::future<void> running = std::async(std::launch::async, read);
    if (running.wait_for(limit) != std::future_status::ready) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
        running.wait();
        ADD_FAILURE() << "the read did not end in time";
        return false;
    }
    running.get();
    const uint64_t grown = peakResidentBytes() - peakBefore;
    EXPECT_LE(grown, memoryBytes) << "the read took that much memory";
    return grown <= memoryBytes;
}

} // namespace tavu_test

#endif
