#ifndef TAVU_PIPELINE_SAFEYAML_H
#define TAVU_PIPELINE_SAFEYAML_H

// Reading and writing the application's files safely, whatever their
// content or kind: every file of the application that comes from outside
// (protocols, state arrays, channel mappings, the settings store's files) is
// read through readFile, which opens regular files only, never waits on a
// FIFO or a device, and refuses a file above a size limit before reading it.
// YAML documents whose aliases would expand into huge trees are refused
// before any node is built, deep nesting and every exception of the parser or
// the decoder become a readable problem with its line and column, and a file
// is replaced only once its new content has been written completely.

#include <QString>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

class SafeYaml {
public:
    // Reads the whole file at path into text. Only a regular file (also
    // through a symbolic link) of at most maxSize bytes is read. It is opened
    // without waiting, so a FIFO without a writer is refused at once like a
    // device, a socket or a folder; a size limit is checked before the first
    // byte is read, and again while reading, so a file that grows meanwhile
    // is refused too. A name that the file system's encoding cannot hold is
    // refused without being looked up. On failure the problem says why,
    // without the path, and *missing, when given, tells whether nothing
    // exists at the name.
    static bool readFile(const QString& path, qint64 maxSize, std::string& text, QString& problem,
        bool* missing = nullptr);

    // A path that the program holds as UTF-8 text in a std::string (as
    // QString::toStdString gives it). False, with the reason, when the
    // bytes are not UTF-8: such a name cannot be told apart from another.
    static bool pathFromUtf8(const std::string& utf8, QString& path, QString& problem);

    // Thrown by parse for a document of too many nodes, or whose aliases
    // expand too far: the document may be valid YAML, but is too large.
    class DocumentTooLarge : public YAML::ParserException {
    public:
        using YAML::ParserException::ParserException;
    };

    // The nodes a document may hold unless its reader says otherwise: some
    // 70 MB and a second to build, nearly twice what the largest protocols
    // file that its size limit lets through holds in the program's own
    // layout (a protocol of twenty items is some 470 nodes in 6 KiB).
    static constexpr std::uint64_t DefaultMaxNodes = 150000;

    // Parses text as one YAML document. Throws DocumentTooLarge, before any
    // node is built, for a document of more than maxNodes nodes or whose
    // aliases expand beyond a bound proportional to its length;
    // YAML::DeepRecursion for one nested too deeply, and the parser's
    // exceptions for malformed text.
    static YAML::Node parse(const std::string& text, std::uint64_t maxNodes = DefaultMaxNodes);

    // "line L, column C: message", or the message alone when the mark has no
    // position.
    static std::string located(const YAML::Mark& mark, const std::string& message);

    // Runs body (a callable answering bool). Every exception it throws
    // becomes false with a readable problem: the parser's and the decoder's
    // with their position, deep nesting, memory exhaustion.
    template <typename Body> static bool guarded(Body&& body, std::string& problem)
    {
        try {
            return body();
        } catch (const YAML::DeepRecursion& e) {
            // The library's own text for this case is misleading.
            problem = located(e.mark, "the document is nested too deeply");
        } catch (const YAML::Exception& e) {
            problem = located(e.mark, e.msg);
        } catch (const std::bad_alloc&) {
            problem = "not enough memory to read the document";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        return false;
    }

    // Readable failures of a decoder.

    // text in double quotes, cut after 40 characters.
    static std::string quoted(const std::string& text);
    // What a node holds, for "found ..." in a message: its text quoted, or
    // "a sequence", "a map", "an empty value", "nothing".
    static std::string found(const YAML::Node& value);
    // Throws a YAML::TypedBadConversion<T> at the node's position with
    // message as its text.
    template <typename T>
    [[noreturn]] static void failConversion(const YAML::Node& node, const std::string& message)
    {
        YAML::TypedBadConversion<T> failure(node.Mark());
        failure.msg = message;
        throw failure;
    }
    // Throws a YAML::InvalidNode at the map's position: key "key" is missing.
    [[noreturn]] static void failMissing(const YAML::Node& map, const char* key);

    // Writes text to path through a temporary file beside it that replaces
    // the destination only once complete: a failed save leaves any previous
    // file as it was. A name that the file system's encoding cannot hold is
    // refused (it would be written under another name). The problem says why
    // a save failed, without the path.
    static bool writeFile(const QString& path, const std::string& text, QString& problem);
};

#endif
