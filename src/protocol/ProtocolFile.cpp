#include "protocol/ProtocolFile.h"

#include "protocol/ProtocolYaml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>

#include <cstdint>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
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
        // fixed shape of a protocols document.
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

std::string located(const YAML::Mark& mark, const std::string& message)
{
    if (mark.is_null()) {
        return message;
    }
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1)
        + ": " + message;
}

QString fileError(const char* action, const QString& path, const QString& problem)
{
    return QStringLiteral("Cannot %1 protocols file \"%2\": %3")
        .arg(QString::fromLatin1(action), QDir::toNativeSeparators(path), problem);
}

void setError(QString* error, const QString& text)
{
    if (error != nullptr) {
        *error = text;
    }
}

} // namespace

bool ProtocolFile::parse(const std::string& text, YAML::Protocols& protocols, std::string* problem)
{
    std::string failure;
    try {
        {
            std::istringstream in(text);
            YAML::Parser parser(in);
            AliasExpansionCheck check;
            parser.HandleNextDocument(check);
        }
        const YAML::Node root = YAML::Load(text);
        YAML::Protocols decoded;
        if (YAML::convert<YAML::Protocols>::decode(root, decoded)) {
            protocols = std::move(decoded);
            return true;
        }
        failure = located(root.Mark(),
            "not a protocols document (expected the key \"protocols\" holding "
            "\"voltageprotocols\" and \"currentprotocols\")");
    } catch (const YAML::DeepRecursion& e) {
        // The library's own text for this case is misleading.
        failure = located(e.mark, "the document is nested too deeply");
    } catch (const YAML::Exception& e) {
        failure = located(e.mark, e.msg);
    } catch (const std::bad_alloc&) {
        failure = "not enough memory to read the document";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (problem != nullptr) {
        *problem = failure;
    }
    return false;
}

std::string ProtocolFile::format(const YAML::Protocols& protocols)
{
    YAML::Emitter out;
    out << YAML::Node(protocols);
    if (!out.good()) {
        throw std::runtime_error(out.GetLastError());
    }
    std::string text = out.c_str();
    text += '\n';
    return text;
}

bool ProtocolFile::load(const QString& path, YAML::Protocols& protocols, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        setError(error, fileError("load", path, QStringLiteral("the file does not exist")));
        return false;
    }
    if (info.isDir()) {
        setError(error, fileError("load", path, QStringLiteral("it is a folder")));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, fileError("load", path, file.errorString()));
        return false;
    }
    if (file.size() > maxFileSize) {
        setError(error,
            fileError(
                "load", path, QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize)));
        return false;
    }
    // Devices and pipes report no size: read at most one byte too many.
    const QByteArray data = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        setError(error, fileError("load", path, file.errorString()));
        return false;
    }
    if (data.size() > maxFileSize) {
        setError(error,
            fileError(
                "load", path, QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize)));
        return false;
    }
    std::string problem;
    if (!parse(std::string(data.constData(), static_cast<std::size_t>(data.size())), protocols,
            &problem)) {
        setError(error, fileError("load", path, QString::fromStdString(problem)));
        return false;
    }
    return true;
}

bool ProtocolFile::save(const QString& path, const YAML::Protocols& protocols, QString* error)
{
    std::string text;
    try {
        text = format(protocols);
        // Never replace a file by one that would not load again.
        YAML::Protocols check;
        std::string problem;
        if (!parse(text, check, &problem)) {
            setError(error,
                fileError("save", path,
                    QStringLiteral("the protocols would not read back (%1); nothing was written")
                        .arg(QString::fromStdString(problem))));
            return false;
        }
    } catch (const std::exception& e) {
        setError(error, fileError("save", path, QString::fromStdString(e.what())));
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, fileError("save", path, file.errorString()));
        return false;
    }
    const qint64 size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        const QString problem = file.errorString();
        file.cancelWriting();
        setError(error, fileError("save", path, problem));
        return false;
    }
    if (!file.commit()) {
        setError(error, fileError("save", path, file.errorString()));
        return false;
    }
    return true;
}
