#ifndef TAVU_PIPELINE_SAFEYAML_H
#define TAVU_PIPELINE_SAFEYAML_H

// Reading and writing the application's YAML files safely, whatever their
// content: files above a size limit are refused before they are read,
// documents whose aliases would expand into huge trees are refused before
// any node is built, deep nesting and every exception of the parser or the
// decoder become a readable problem with its line and column, and a file is
// replaced only once its new content has been written completely.

#include <QString>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <exception>
#include <new>
#include <string>

class SafeYaml {
public:
    // Reads the whole file at path into text. Refuses a missing file, a
    // folder and a file (or device) larger than maxSize bytes; the problem
    // then says why, without the path.
    static bool readFile(const QString& path, qint64 maxSize, std::string& text, QString& problem);

    // Parses text as one YAML document. Throws a YAML::ParserException for
    // a document whose aliases expand beyond a bound proportional to its
    // length, and the parser's exceptions for malformed text.
    static YAML::Node parse(const std::string& text);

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
    // file as it was. The problem says why a save failed, without the path.
    static bool writeFile(const QString& path, const std::string& text, QString& problem);
};

#endif
