/*
 * Converts protocols records to and from YAML text and moves that text to and from disk. Loading
 * reads the file and hands the text to parse(), which fills the record only on success. Saving
 * runs the other way through format(), then parses its own output before anything is written. No
 * state is kept between calls; failures come back as a false result and an optional message,
 * except that format() throws.
 */
#include "protocol/ProtocolFile.h"

#include "pipeline/SafeYaml.h"
#include "protocol/ProtocolYaml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <utility>

namespace {

// Emits node as the emitter emits a whole node, but for one thing: a string
// that holds a carriage return is written double-quoted, the return
// escaped. Written plain, a return at the end of a string is read back as
// part of the line break after it, and the string comes back without it.
void emitNode(YAML::Emitter& out, const YAML::Node& node)
{
    // A style applies to the next collection only, so it is sent just before each BeginSeq or
    // BeginMap. A default style sends nothing and leaves the choice to the emitter.
    const auto emitStyle = [&out](YAML::EmitterStyle::value style) {
        if (style == YAML::EmitterStyle::Flow) {
            out << YAML::Flow;
        } else if (style == YAML::EmitterStyle::Block) {
            out << YAML::Block;
        }
    };
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        if (node.Scalar().find('\r') != std::string::npos) {
            out << YAML::DoubleQuoted;
        }
        out << node.Scalar();
        return;
    case YAML::NodeType::Sequence:
        emitStyle(node.Style());
        out << YAML::BeginSeq;
        for (const YAML::Node& element : node) {
            emitNode(out, element);
        }
        out << YAML::EndSeq;
        return;
    case YAML::NodeType::Map:
        emitStyle(node.Style());
        out << YAML::BeginMap;
        for (const auto& entry : node) {
            out << YAML::Key;
            emitNode(out, entry.first);
            out << YAML::Value;
            emitNode(out, entry.second);
        }
        out << YAML::EndMap;
        return;
    // Takes in null and undefined nodes alike.
    default:
        out << YAML::Null;
        return;
    }
}

QString fileError(const char* action, const QString& path, const QString& problem)
{
    // One arg() call with all three values replaces the markers in a single pass, so a path that
    // itself contains "%3" is left as it is.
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
    const bool parsed = SafeYaml::guarded(
        [&] {
            const YAML::Node root = SafeYaml::parse(text);
            // Decoding goes into a local record, moved out only on success, so a failure halfway
            // leaves the caller's record alone.
            YAML::Protocols decoded;
            if (YAML::convert<YAML::Protocols>::decode(root, decoded)) {
                protocols = std::move(decoded);
                return true;
            }
            failure = SafeYaml::located(root.Mark(),
                "not a protocols document (expected the key \"protocols\" holding "
                "\"voltageprotocols\" and \"currentprotocols\")");
            return false;
        },
        failure);
    if (!parsed && problem != nullptr) {
        *problem = failure;
    }
    return parsed;
}

std::string ProtocolFile::format(const YAML::Protocols& protocols)
{
    YAML::Emitter out;
    emitNode(out, YAML::Node(protocols));
    // The emitter records errors instead of throwing, so its state has to be checked before the
    // text is used. save() catches this exception and reports it.
    if (!out.good()) {
        throw std::runtime_error(out.GetLastError());
    }
    std::string text = out.c_str();
    text += '\n';
    return text;
}

bool ProtocolFile::load(
    const QString& path, YAML::Protocols& protocols, QString* error, bool* missing)
{
    std::string text;
    QString readProblem;
    // missing is filled by the read step alone; a file that exists but does not parse fails
    // further down.
    if (!SafeYaml::readFile(path, maxFileSize, text, readProblem, missing)) {
        setError(error, fileError("load", path, readProblem));
        return false;
    }
    std::string problem;
    if (!parse(text, protocols, &problem)) {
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
        // Never replace a file by one that would not load again: not one
        // beyond the size limit, not one that does not decode.
        YAML::Protocols check;
        std::string problem;
        // The size counts bytes, the final line break included: 1048576 still passes, one more
        // does not.
        if (text.size() > static_cast<std::size_t>(maxFileSize)) {
            problem = "the text is larger than " + std::to_string(maxFileSize) + " bytes";
        }
        // An oversized text is not parsed, which keeps the size message and spares the cost. The
        // record read back is dropped; only the success of parsing counts.
        if (!problem.empty() || !parse(text, check, &problem)) {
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

    QString problem;
    if (!SafeYaml::writeFile(path, text, problem)) {
        setError(error, fileError("save", path, problem));
        return false;
    }
    return true;
}

bool ProtocolFile::moveAside(const QString& path, QString& backupPath, QString* error)
{
    // A bounded search: a folder full of backups is reported, not looped on.
    constexpr int maxBackups = 10000;
    for (int n = 0; n < maxBackups; ++n) {
        // Tries ".bak", then ".bak1" up to ".bak9999".
        const QString candidate
            = path + QStringLiteral(".bak") + (n == 0 ? QString() : QString::number(n));
        // exists() follows links and is false for one whose target is gone, so links are tested
        // separately to count their names as taken.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) {
            continue;
        }
        // QFile::rename never replaces an existing file.
        QFile file(path);
        // A failed rename ends the search, even if the name was taken just after the test above;
        // backupPath is set only on success.
        if (!file.rename(candidate)) {
            setError(error, fileError("back up", path, file.errorString()));
            return false;
        }
        backupPath = candidate;
        return true;
    }
    setError(error, fileError("back up", path, QStringLiteral("no free backup name")));
    return false;
}
