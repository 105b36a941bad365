#include "main/ShippedProtocols.h"

#include "protocol/ProtocolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    { }
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now; false when the system reports that the data did not go
    // out whole.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The whole of a regular file of at most maxSize bytes, opened without
// waiting. False with the reason otherwise.
bool readRegularFile(const QString& path, qint64 maxSize, std::string& text, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        problem = systemError(errno);
        return false;
    }
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0) {
        problem = systemError(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("not a regular file");
        return false;
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxSize);
    if (status.st_size > maxSize) {
        problem = tooLarge;
        return false;
    }
    // A file that grows while it is read is read up to one byte too many.
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem = systemError(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<qint64>(text.size()) > maxSize) {
            problem = tooLarge;
            return false;
        }
    }
}

enum class Creation { Created, Exists, Failed };

// Creates path with the given text, only where no entry of that name exists
// (a dangling link counts as one). A file that cannot be written whole is
// removed again.
Creation createNewFile(const QString& path, const std::string& text, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    Descriptor file(
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        if (errno == EEXIST) {
            return Creation::Exists;
        }
        problem = systemError(errno);
        return Creation::Failed;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file.get(), text.data() + written, text.size() - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem = systemError(errno);
            file.close();
            ::unlink(name.constData());
            return Creation::Failed;
        }
        written += static_cast<std::size_t>(put);
    }
    if (!file.close()) {
        problem = systemError(errno);
        ::unlink(name.constData());
        return Creation::Failed;
    }
    return Creation::Created;
}

} // namespace

QStringList ShippedProtocols::baseNames()
{
    return {QStringLiteral("vhold0"), QStringLiteral("ihold0"), QStringLiteral("default")};
}

QString ShippedProtocols::shippedFolder()
{
    return QStringLiteral("Protocols/");
}

ShippedProtocols::Outcome ShippedProtocols::install(
    const QString& fromFolder, const QString& toFolder)
{
    Outcome outcome;
    const QDir from(fromFolder);
    const QDir to(toFolder);
    for (const QString& baseName : baseNames()) {
        const QString fileName = baseName + QStringLiteral(".yaml");
        const QString target = to.filePath(fileName);
        // The user's own file, whatever it is, stays as it is; nothing of
        // the shipped one is read then.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
            continue;
        }
        const QString source = from.filePath(fileName);
        const auto fail = [&](const QString& why) {
            outcome.problems << QStringLiteral("%1 not copied from %2: %3")
                                    .arg(fileName, QDir::toNativeSeparators(source), why);
        };
        std::string text;
        QString problem;
        if (!readRegularFile(source, MaxFileSize, text, problem)) {
            fail(problem);
            continue;
        }
        // Only a file that the protocol lists will load: a broken copy would
        // stand in the way of a good one at the next start.
        YAML::Protocols protocols;
        std::string parseProblem;
        if (!ProtocolFile::parse(text, protocols, &parseProblem)) {
            fail(QString::fromStdString(parseProblem));
            continue;
        }
        switch (createNewFile(target, text, problem)) {
        case Creation::Created:
            outcome.copied << baseName;
            break;
        case Creation::Exists:
            break;
        case Creation::Failed:
            fail(QDir::toNativeSeparators(target) + QStringLiteral(": ") + problem);
            break;
        }
    }
    return outcome;
}
