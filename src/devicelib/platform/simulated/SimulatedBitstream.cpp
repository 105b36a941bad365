/*
 * Recognises placeholder bitstream files, extracts the design name and produces such files.
 * Reading loads the bounded text into memory, checks its first line, then scans the next lines for
 * a name. The writer emits the same two-line form the reader accepts, and no state is kept between
 * calls.
 */
#include "devicelib/platform/simulated/SimulatedBitstream.h"

#include "devicelib/core/BoundedFileReader.h"

#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Only the start of a file is looked at.
constexpr std::size_t MaxHeaderLines = 16;

std::string stripLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

SimulatedBitstream::Status SimulatedBitstream::read(const std::string& path, std::string& design)
{
    // A module's library reads the file it is given: only a regular file,
    // opened without waiting, of a bitstream's size at most.
    std::string text;
    if (path.empty()
        || BoundedFileReader::read(path, BoundedFileReader::MaxFirmwareFileBytes, text)
            != BoundedFileReader::ReadOk) {
        return Status::Unreadable;
    }
    std::istringstream in(text);
    std::string line;
    // An empty file fails at getline; CRLF endings still match because the trailing carriage
    // return is stripped.
    if (!std::getline(in, line) || stripLineEnd(line) != Marker) {
        return Status::NotABitstream;
    }
    // Fallback set before the scan: FW/a.bit gives a.bit. Earlier returns leave design untouched.
    design = baseName(path);
    const std::string key = "design=";
    for (std::size_t n = 0; n < MaxHeaderLines && std::getline(in, line); ++n) {
        line = stripLineEnd(line);
        // A line shorter than the key simply compares unequal.
        if (line.compare(0, key.size(), key) == 0) {
            design = line.substr(key.size());
            break;
        }
    }
    return Status::Ok;
}

std::string SimulatedBitstream::content(const std::string& design)
{
    return std::string(Marker) + "\ndesign=" + design + "\n";
}

bool SimulatedBitstream::write(const std::string& path, const std::string& design)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content(design);
    return static_cast<bool>(out);
}

} // namespace sim
