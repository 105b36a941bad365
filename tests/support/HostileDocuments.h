#ifndef TAVU_TESTS_SUPPORT_HOSTILEDOCUMENTS_H
#define TAVU_TESTS_SUPPORT_HOSTILEDOCUMENTS_H

// What may lie at a path where a reader of the program expects a file it
// takes from outside: a FIFO, a folder, a device, a huge or sparse file,
// random bytes, a document nested too deeply, one of very many nodes in few
// bytes, an alias bomb. Every reader of outside input is given each of them
// and must refuse it with a clear message at once, without memory to speak
// of: the bounds below (10 s, 512 MiB) are generous, far beyond what a
// refusal costs, and far below what reading such a thing would cost. The
// fuzz targets write their input into a regular file, so these kinds are
// tested only here. The readers of the device library, which knows no Qt,
// are given the stand-ins of HostileFiles.h.
//
// A reader that waits on a FIFO would hang its test for ever; FifoRelease
// opens the FIFO for writing once the time bound has passed, so such a
// reader returns and its test fails on the time it took.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tavu_test {

// Whether the program is built with a sanitizer, which makes every memory
// access slower and keeps freed memory aside for a while.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool Instrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool Instrumented = true;
#else
inline constexpr bool Instrumented = false;
#endif
#else
inline constexpr bool Instrumented = false;
#endif

// The bounds of one refusal. Under a sanitizer the time bound is six times
// as long and the memory of the process says nothing of the reader's.
inline constexpr double HostileReadSeconds = Instrumented ? 60.0 : 10.0;
inline constexpr long HostileReadMiB = 512;

struct HostileDocument {
    // "a FIFO", "a sparse 20 GB file", ...
    const char* what;
    // A part of the refusal's text that says why; null where the reader
    // words the reason itself (random bytes).
    const char* reason;
    // Whether the stand-in is about the file's content (YAML documents)
    // rather than its kind or size: a reader of another format skips it.
    bool yamlContent;
    // Makes the stand-in at path; false when it cannot be made.
    std::function<bool(const QString& path)> make;
};

namespace hostile_detail {

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// A file of size bytes made of unit repeated, written in chunks.
inline bool writeRepeated(const QString& path, const QByteArray& unit, qint64 size)
{
    QFile file(path);
    if (unit.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray chunk;
    while (chunk.size() < (1 << 20)) {
        chunk += unit;
    }
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), n) != n) {
            return false;
        }
        written += n;
    }
    return true;
}

// The classic alias bomb: ten levels of ten aliases each stand for 10^10
// nodes in a few hundred bytes.
inline QByteArray aliasBomb()
{
    QByteArray text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'k'; ++c) {
        const QByteArray previous = "*" + QByteArray(1, static_cast<char>(c - 1));
        text += QByteArray(1, c) + ": &" + QByteArray(1, c) + " [";
        for (int i = 0; i < 10; ++i) {
            text += (i == 0 ? "" : ", ") + previous;
        }
        text += "]\n";
    }
    return text;
}

} // namespace hostile_detail

// Every stand-in. The 100 MB file repeats unit (a line the reader would
// take, where it has one), so that only its size is wrong.
inline std::vector<HostileDocument> hostileDocuments(const QByteArray& unit = "# a comment line\n")
{
    using namespace hostile_detail;
    return {
        {"a FIFO", "it is a FIFO, not a regular file", false,
            [](const QString& path) {
                return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
            }},
        {"a folder", "it is a folder", false,
            [](const QString& path) { return QDir().mkdir(path); }},
        {"a symbolic link to /dev/zero", "it is a device, not a regular file", false,
            [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"a 100 MB file", "larger than", false,
            [unit](const QString& path) { return writeRepeated(path, unit, 100LL * 1000 * 1000); }},
        {"a sparse 20 GB file", "larger than", false,
            [](const QString& path) {
                QFile file(path);
                return file.open(QIODevice::WriteOnly) && file.resize(20LL * 1000 * 1000 * 1000);
            }},
        {"random bytes", nullptr, true,
            [](const QString& path) {
                std::mt19937 generator(20240611u);
                QByteArray bytes(64 * 1024, '\0');
                for (char& byte : bytes) {
                    byte = static_cast<char>(generator() & 0xFF);
                }
                return writeBytes(path, bytes);
            }},
        {"deep nesting", "nested too deeply", true,
            [](const QString& path) {
                // Twenty times as deep as the parser allows.
                return writeBytes(path, QByteArray(10000, '[') + QByteArray(10000, ']'));
            }},
        {"a dense document", "the document holds more than", true,
            [](const QString& path) {
                // Half a million nodes in a million bytes.
                QByteArray text = "a: [0";
                text.reserve(1000 * 1000);
                while (text.size() < 1000 * 1000 - 3) {
                    text += ",0";
                }
                return writeBytes(path, text + "]\n");
            }},
        {"an alias bomb", "aliases expand the document", true,
            [](const QString& path) { return writeBytes(path, aliasBomb()); }},
    };
}

// What lies at path, told without opening it: a test compares it before
// and after to show that a refused stand-in was left as it was.
inline std::string standInKind(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return "nothing";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(status.st_mode)) {
        return "a folder";
    }
    if (S_ISLNK(status.st_mode)) {
        return "a symbolic link to " + QFile::symLinkTarget(path).toStdString();
    }
    if (S_ISREG(status.st_mode)) {
        return "a file of " + std::to_string(status.st_size) + " bytes";
    }
    return "something else";
}

// What one read cost: its wall time and how far it raised the process's
// peak memory (the peak before it counts as a floor, so a read below the
// peak shows no growth; a read that needed more shows what it added).
struct ReadCost {
    double seconds = 0.0;
    long peakGrowthMiB = 0;

    bool withinBounds() const
    {
        return seconds < HostileReadSeconds && (Instrumented || peakGrowthMiB < HostileReadMiB);
    }
};

inline long peakMemoryKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename Read> ReadCost measured(Read&& read)
{
    const long before = peakMemoryKiB();
    const auto start = std::chrono::steady_clock::now();
    read();
    ReadCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakGrowthMiB = (peakMemoryKiB() - before) / 1024;
    return cost;
}

// While it lives, when path names a FIFO: once HostileReadSeconds have
// passed, opens the FIFO for writing and closes it again, every 10 ms, so
// that a reader waiting on it (to open it, or to read from it) returns. A
// sound reader never waits, and the watch ends with the test. The watch is
// a child process rather than a thread, so that a test program using it
// starts no thread of its own; it ends with the value, or with the test
// program. Nothing is watched at a path that is not a FIFO (a fork of a
// large process costs much, under a sanitizer most of all).
class FifoRelease {
public:
    explicit FifoRelease(const QString& path)
        : path_(QFile::encodeName(path).toStdString())
    {
        if (standInKind(path) != "a FIFO") {
            return;
        }
        const pid_t parent = ::getpid();
        child_ = ::fork();
        if (child_ == 0) {
            // Only calls that are safe in the child of a threaded program.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(0);
            }
            timespec wait{static_cast<time_t>(HostileReadSeconds), 0};
            while (::nanosleep(&wait, &wait) != 0) { }
            while (true) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
                timespec pause{0, 10 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    ~FifoRelease()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

private:
    std::string path_;
    pid_t child_ = -1;
};

} // namespace tavu_test

#endif
