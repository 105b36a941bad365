#include "pipeline/SafeYaml.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <yaml-cpp/eventhandler.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// Counts the nodes a document stands for once its aliases are expanded. An
// alias costs nothing to parse but every use of it is decoded again, so a
// few short lines of nested aliases can stand for billions of records; such
// documents are refused before any node is built. Nesting depth is bounded by
// the parser itself.
class AliasExpansionCheck : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override { }
    void OnDocumentEnd() override { }

    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        ++events_;
        // An alias of an anchor still open (a node that contains itself)
        // counts as one node: the decoder never follows it further than the
        // fixed shape of the file's document.
        const std::uint64_t size
            = anchor < sizes_.size() && sizes_[anchor] > 0 ? sizes_[anchor] : 1;
        add(size);
        if (expanded_ > limit()) {
            throw YAML::ParserException(
                mark, "aliases expand the document beyond " + std::to_string(limit()) + " nodes");
        }
    }

    void OnScalar(
        const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string&) override
    {
        leaf(anchor);
    }

    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
        YAML::EmitterStyle::value) override
    {
        open(anchor);
    }

    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
        YAML::EmitterStyle::value) override
    {
        open(anchor);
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

    void leaf(YAML::anchor_t anchor)
    {
        ++events_;
        remember(anchor, 1);
        add(1);
    }

    void open(YAML::anchor_t anchor)
    {
        ++events_;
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
    std::uint64_t events_ = 0;
    std::uint64_t expanded_ = 0;
};

} // namespace

bool SafeYaml::readFile(const QString& path, qint64 maxSize, std::string& text, QString& problem)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        problem = QStringLiteral("the file does not exist");
        return false;
    }
    if (info.isDir()) {
        problem = QStringLiteral("it is a folder");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
        return false;
    }
    const QString tooLarge = QStringLiteral("the file is larger than %1 bytes").arg(maxSize);
    if (file.size() > maxSize) {
        problem = tooLarge;
        return false;
    }
    // Devices and pipes report no size: read at most one byte too many.
    const QByteArray data = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        problem = file.errorString();
        return false;
    }
    if (data.size() > maxSize) {
        problem = tooLarge;
        return false;
    }
    text.assign(data.constData(), static_cast<std::size_t>(data.size()));
    return true;
}

YAML::Node SafeYaml::parse(const std::string& text)
{
    {
        std::istringstream in(text);
        YAML::Parser parser(in);
        AliasExpansionCheck check;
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
