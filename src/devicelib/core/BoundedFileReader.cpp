#include "devicelib/core/BoundedFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A file descriptor closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { reset(-1); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Opens path for reading without waiting and checks what it is; on ReadOk,
// size holds the file's size.
BoundedFileReader::Status_t openChecked(const std::string& path, uint64_t maxBytes,
    FileHandle& file, uint64_t& size, BoundedFileReader::Failure& failure)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, for ever if none comes. O_NOCTTY: a terminal never becomes the
    // controlling one.
    file.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        failure.error = errno;
        return BoundedFileReader::ReadMissing;
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0) {
        failure.error = errno;
        return BoundedFileReader::ReadFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        failure.kind = status.st_mode & S_IFMT;
        return BoundedFileReader::ReadNotRegularFile;
    }
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > maxBytes) {
        return BoundedFileReader::ReadTooLarge;
    }
    size = static_cast<uint64_t>(status.st_size);
    return BoundedFileReader::ReadOk;
}

// Reads the open file to its end into out (a byte container), stopping with
// ReadTooLarge as soon as it would pass maxBytes.
template <typename Bytes>
BoundedFileReader::Status_t readAll(
    const std::string& path, uint64_t maxBytes, Bytes& out, BoundedFileReader::Failure& failure)
{
    out.clear();
    failure = {};
    FileHandle file;
    uint64_t size = 0;
    const BoundedFileReader::Status_t opened = openChecked(path, maxBytes, file, size, failure);
    if (opened != BoundedFileReader::ReadOk) {
        return opened;
    }
    Bytes content;
    content.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure.error = errno;
            return BoundedFileReader::ReadFailed;
        }
        if (n == 0) {
            break;
        }
        // The file may have grown since it was looked at.
        if (content.size() + static_cast<uint64_t>(n) > maxBytes) {
            return BoundedFileReader::ReadTooLarge;
        }
        content.insert(content.end(), buffer, buffer + n);
    }
    out.swap(content);
    return BoundedFileReader::ReadOk;
}

} // namespace

BoundedFileReader::Status_t BoundedFileReader::check(const std::string& path, uint64_t maxBytes)
{
    FileHandle file;
    uint64_t size = 0;
    Failure failure;
    return openChecked(path, maxBytes, file, size, failure);
}

BoundedFileReader::Status_t BoundedFileReader::read(
    const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes)
{
    Failure failure;
    return readAll(path, maxBytes, bytes, failure);
}

BoundedFileReader::Status_t BoundedFileReader::read(
    const std::string& path, uint64_t maxBytes, std::string& text)
{
    Failure failure;
    return readAll(path, maxBytes, text, failure);
}

BoundedFileReader::Status_t BoundedFileReader::read(
    const std::string& path, uint64_t maxBytes, std::string& text, Failure& failure)
{
    return readAll(path, maxBytes, text, failure);
}
