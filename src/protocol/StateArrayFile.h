#ifndef TAVU_PROTOCOL_STATEARRAYFILE_H
#define TAVU_PROTOCOL_STATEARRAYFILE_H

// State-array files: one YAML document holding a YAML::StateArray.
//
// A path is UTF-8 text (as QString::toStdString gives it); a relative path is
// taken relative to the process's working folder. Loading answers an array
// without states whenever it brings nothing (callers treat such an array as a
// load that changed nothing) and never throws: a missing file writes "No file
// found" to standard output; a file that is not a regular file (a FIFO, a
// device, a folder), cannot be read, is larger than the limit, is not YAML, is
// hostile (alias bombs, deep nesting) or does not decode, and a name that is
// not UTF-8 or that the file system's encoding cannot hold, are failures whose
// text names the file and the problem, with its line and column when known.
// Loading never waits: it reads through the application's bounded reader.
//
// Saving writes a temporary file beside the destination and renames it over
// the destination only once complete, so a failed save leaves the previous
// file as it was; an array whose text would not read back is not written.
// No extension is added to the name.

#include "protocol/StateArray.h"

#include <QString>

#include <string>

struct StateArrayFileStatus {
    enum Outcome {
        Done,
        // Nothing exists at the path (loading only).
        Missing,
        Failed,
    };
    Outcome outcome = Done;
    // What went wrong, naming the file; empty when done.
    QString error;

    bool ok() const { return outcome == Done; }
};

// Files larger than this are refused without being parsed: a state takes
// some 230 bytes and a device holds at most a few tens of them; parsing
// costs up to two seconds and 135 MB per MiB.
constexpr qint64 MaxStateArrayFileSize = 1LL * 1024 * 1024;

// The array stored at path; an empty array (initial state 0, reaction time
// 0, no states) when the file is missing or does not load. status, when
// given, tells which.
YAML::StateArray loadStateArrayFile(
    const std::string& path, StateArrayFileStatus* status = nullptr);

// Writes array to path, replacing any previous content.
StateArrayFileStatus saveStateArrayFile(const YAML::StateArray& array, const std::string& path);

// Decodes a state-array document into array. On failure returns false,
// leaves array unchanged and sets *problem ("line L, column C: ..." when the
// position is known).
bool parseStateArray(
    const std::string& text, YAML::StateArray& array, std::string* problem = nullptr);

// The YAML text of array, in block style, ending in a line break.
std::string formatStateArray(const YAML::StateArray& array);

#endif
