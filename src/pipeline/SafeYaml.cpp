#include "pipeline/SafeYaml.h"

#include "pipeline/YamlScalars.h"

#include "devicelib/core/BoundedFileReader.h"

#include <QFile>
#include <QSaveFile>

#include <yaml-cpp/eventhandler.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Counts the nodes of a document, and the nodes it stands for once its
// aliases are expanded, before any node is built. Every node built costs
// some 450 bytes and a few microseconds, so a dense document (a long flow
// sequence of one-digit numbers) of a few MiB would take a GiB and many
// seconds: a document of more nodes than its reader allows is refused as
// soon as the count passes the limit. An alias costs nothing to parse but
// every use of it is decoded again, so a few short lines of nested aliases
// can stand for billions of records; such documents are refused too.
// Nesting depth is bounded by the parser itself.
class NodeCountCheck : public YAML::EventHandler {
public:
    explicit NodeCountCheck(std::uint64_t maxNodes)
        : maxNodes_(maxNodes)
    { }

    void OnDocumentStart(const YAML::Mark&) override { }
    void OnDocumentEnd() override { }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { leaf(mark, anchor); }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        count(mark);
        // An alias of an anchor still open (a node that contains itself)
        // counts as one node: the decoder never follows it further than the
        // fixed shape of the file's document.
        const std::uint64_t size
            = anchor < sizes_.size() && sizes_[anchor] > 0 ? sizes_[anchor] : 1;
        add(size);
        if (expanded_ > limit()) {
            throw SafeYaml::DocumentTooLarge(
                mark, "aliases expand the document beyond " + std::to_string(limit()) + " nodes");
        }
    }

    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
        const std::string&) override
    {
        leaf(mark, anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
        YAML::EmitterStyle::value) override
    {
        open(mark, anchor);
    }

    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
        YAML::EmitterStyle::value) override
    {
        open(mark, anchor);
    }

    void OnMapEnd() override { close(); }

private:
    struct Frame {
        YAML::anchor_t anchor;
        std::uint64_t size;
    };

    // The expansion a document of this many events may reach: generous for
    // files that share a few nodes, far below what would exhaust memory.
    std::uint64_t limit() const { return 4 * events_ + 1000000; }

    static std::uint64_t saturatedSum(std::uint64_t a, std::uint64_t b)
    {
        return a > std::numeric_limits<std::uint64_t>::max() - b
            ? std::numeric_limits<std::uint64_t>::max()
            : a + b;
    }

    void remember(YAML::anchor_t anchor, std::uint64_t size)
    {
        if (anchor == YAML::NullAnchor) {
            return;
        }
        if (anchor >= sizes_.size()) {
            sizes_.resize(anchor + 1, 0);
        }
        sizes_[anchor] = size;
    }

    void add(std::uint64_t size)
    {
        expanded_ = saturatedSum(expanded_, size);
        if (!stack_.empty()) {
            stack_.back().size = saturatedSum(stack_.back().size, size);
        }
    }

    void count(const YAML::Mark& mark)
    {
        ++events_;
        if (events_ > maxNodes_) {
            throw SafeYaml::DocumentTooLarge(
                mark, "the document holds more than " + std::to_string(maxNodes_) + " nodes");
        }
    }

    void leaf(const YAML::Mark& mark, YAML::anchor_t anchor)
    {
        count(mark);
        remember(anchor, 1);
        add(1);
    }

    void open(const YAML::Mark& mark, YAML::anchor_t anchor)
    {
        count(mark);
        add(1);
        stack_.push_back(Frame{anchor, 1});
    }

    void close()
    {
        const Frame frame = stack_.back();
        stack_.pop_back();
        remember(frame.anchor, frame.size);
    }

    std::vector<Frame> stack_;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t maxNodes_;
    std::uint64_t events_ = 0;
    std::uint64_t expanded_ = 0;
};

// Why a file of this kind is not read.
QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return QStringLiteral("it is a folder");
    }
    const char* kind = S_ISFIFO(mode)    ? "a FIFO"
        : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
        : S_ISSOCK(mode)                 ? "a socket"
                                         : "not a plain file";
    return QStringLiteral("it is %1, not a regular file").arg(QString::fromLatin1(kind));
}

// The name as the file system holds it; false when the file system's
// encoding cannot hold it (a character the encoding lacks would become
// another one, a null character would cut the name short).
bool nativeName(const QString& path, QByteArray& name, QString& problem)
{
    if (path.contains(QChar(0))) {
        problem = QStringLiteral("the name holds a null character");
        return false;
    }
    name = QFile::encodeName(path);
    if (QFile::decodeName(name) != path) {
        problem = QStringLiteral("the name cannot be written in the file system's encoding");
        return false;
    }
    return true;
}

} // namespace

bool SafeYaml::readFile(
    const QString& path, qint64 maxSize, std::string& text, QString& problem, bool* missing)
{
    if (missing != nullptr) {
        *missing = false;
    }
    QByteArray name;
    if (!nativeName(path, name, problem)) {
        return false;
    }
    // The bounded reader opens without waiting (a FIFO without a writer would
    // otherwise block the opening thread for ever), checks the kind on the
    // open file (a name replaced meanwhile cannot slip a FIFO or a device
    // in) and reads no more than the limit, checked again while reading.
    std::string data;
    BoundedFileReader::Failure failure;
    const uint64_t limit = maxSize > 0 ? static_cast<uint64_t>(maxSize) : 0;
    switch (BoundedFileReader::read(
        std::string(name.constData(), static_cast<std::size_t>(name.size())), limit, data,
        failure)) {
    case BoundedFileReader::ReadOk:
        text = std::move(data);
        return true;
    case BoundedFileReader::ReadMissing:
        if (failure.error == ENOENT || failure.error == ENOTDIR) {
            if (missing != nullptr) {
                *missing = true;
            }
            problem = failure.error == ENOENT
                ? QStringLiteral("the file does not exist")
                : QStringLiteral("the file does not exist (a folder on its path is a file)");
        } else if (failure.error == ENXIO) {
            // What open answers for a socket.
            problem = notRegular(S_IFSOCK);
        } else {
            problem = qt_error_string(failure.error);
        }
        return false;
    case BoundedFileReader::ReadNotRegularFile:
        problem = notRegular(static_cast<mode_t>(failure.kind));
        return false;
    case BoundedFileReader::ReadTooLarge:
        problem = QStringLiteral("the file is larger than %1 bytes").arg(maxSize);
        return false;
    case BoundedFileReader::ReadFailed:
        break;
    }
    problem = qt_error_string(failure.error);
    return false;
}

bool SafeYaml::pathFromUtf8(const std::string& utf8, QString& path, QString& problem)
{
    if (!yaml_scalars::isValidUtf8(utf8)) {
        problem = QStringLiteral("the name is not UTF-8 text");
        return false;
    }
    path = QString::fromStdString(utf8);
    return true;
}

YAML::Node SafeYaml::parse(const std::string& text, std::uint64_t maxNodes)
{
    {
        std::istringstream in(text);
        YAML::Parser parser(in);
        NodeCountCheck check(maxNodes);
        parser.HandleNextDocument(check);
    }
    return YAML::Load(text);
}

std::string SafeYaml::located(const YAML::Mark& mark, const std::string& message)
{
    if (mark.is_null()) {
        return message;
    }
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1)
        + ": " + message;
}

std::string SafeYaml::quoted(const std::string& text)
{
    constexpr std::size_t shown = 40;
    std::string q = "\"";
    q += text.size() > shown ? text.substr(0, shown) + "..." : text;
    q += '"';
    return q;
}

std::string SafeYaml::found(const YAML::Node& value)
{
    switch (value.Type()) {
    case YAML::NodeType::Scalar:
        return quoted(value.Scalar());
    case YAML::NodeType::Sequence:
        return "a sequence";
    case YAML::NodeType::Map:
        return "a map";
    case YAML::NodeType::Null:
        return "an empty value";
    default:
        return "nothing";
    }
}

void SafeYaml::failMissing(const YAML::Node& map, const char* key)
{
    YAML::InvalidNode failure(key);
    failure.mark = map.Mark();
    failure.msg = "key " + quoted(key) + " is missing";
    throw failure;
}

bool SafeYaml::writeFile(const QString& path, const std::string& text, QString& problem)
{
    QByteArray name;
    if (!nativeName(path, name, problem)) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        problem = file.errorString();
        return false;
    }
    const qint64 size = static_cast<qint64>(text.size());
    // The buffer is flushed here, not by commit: a commit whose flush fails
    // half-way (a full disk) still renames the short file over the
    // destination.
    errno = 0;
    if (file.write(text.data(), size) != size || !file.flush()) {
        problem = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}
