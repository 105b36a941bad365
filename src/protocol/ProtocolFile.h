#ifndef TAVU_PROTOCOL_PROTOCOLFILE_H
#define TAVU_PROTOCOL_PROTOCOLFILE_H

// Reading and writing whole protocols files.
//
// Loading never throws, never waits and never delivers a partial result: on
// any failure (missing or unreadable file, a FIFO, a device or a folder in
// its place, a file above the size limit, YAML syntax error, a document that
// is not a protocols document, a wrong or missing field, hostile input such
// as deep nesting, alias bombs or numbers out of range) the destination
// record is left as it was and the error names the file and the problem.
//
// Saving writes a temporary file next to the destination and renames it over
// the destination only once it is complete, so an interrupted or failed save
// leaves the previous file intact. A record is saved only when its text reads
// back (within the size limit and the reader's node limit); otherwise nothing
// is written.

#include "protocol/ProtocolRecords.h"

#include <QString>

#include <string>

class ProtocolFile {
public:
    // Files larger than this are refused without being parsed. Parsing
    // costs up to two seconds and 135 MB of memory per MiB of text (a flow
    // sequence where a key could stand is held whole before it is parsed);
    // a protocol of twenty items takes some 6 KiB, one of five items some
    // 2 KiB, so the limit holds hundreds of them.
    static constexpr qint64 maxFileSize = 1LL * 1024 * 1024;

    // Reads path into protocols through the application's bounded reader
    // (regular files only, opened without waiting, at most maxFileSize
    // bytes). Returns false, leaving protocols unchanged and setting *error
    // when given, when the file cannot be loaded; *missing, when given, tells
    // whether nothing exists at the path.
    static bool load(const QString& path, YAML::Protocols& protocols, QString* error = nullptr,
        bool* missing = nullptr);

    // Writes protocols to path atomically. Returns false, leaving any previous
    // file unchanged and setting *error when given, on failure.
    static bool save(
        const QString& path, const YAML::Protocols& protocols, QString* error = nullptr);

    // Renames the file at path to a backup name beside it that no file
    // holds yet (path + ".bak", then ".bak1", ".bak2", ...), so that no
    // earlier backup is overwritten. Returns false, leaving the file where
    // it was and setting *error when given, when it cannot be renamed.
    static bool moveAside(const QString& path, QString& backupPath, QString* error = nullptr);

    // Decodes a protocols document. On failure returns false, leaves protocols
    // unchanged and sets *problem ("line L, column C: ..." when the position is
    // known).
    static bool parse(
        const std::string& text, YAML::Protocols& protocols, std::string* problem = nullptr);

    // The YAML text of a protocols document.
    static std::string format(const YAML::Protocols& protocols);
};

#endif
