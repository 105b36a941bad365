/*
 * Builds, verifies, reads and writes the text images that stand in for board firmware. Building
 * and checking share one marker choice, one hash and one hex format, so a change to any of these
 * on one side alone makes every built image fail its check. The check walks the bytes line by line
 * from the marker and can succeed only at a checksum line. File access moves raw bytes and does
 * not validate them, so callers check the contents separately.
 */
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"

#include "devicelib/core/BoundedFileReader.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// An array, not a pointer, so that sizeof(ChecksumKey) - 1 gives the key's length, 9.
const char ChecksumKey[] = "checksum=";

uint32_t fnv1a(const uint8_t* data, std::size_t n)
{
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

const char* markerOf(SimulatedUsbFirmwareImage::Kind kind)
{
    return kind == SimulatedUsbFirmwareImage::Kind::BootImage
        ? SimulatedUsbFirmwareImage::BootImageMarker
        : SimulatedUsbFirmwareImage::FpgaImageMarker;
}

// Zero-padded to eight digits, since the check compares text: 0x2a gives "0000002a".
std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(value));
    return text;
}

bool parseUnsigned(const std::string& text, uint32_t& value)
{
    // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    value = v;
    return true;
}

} // namespace

std::vector<uint8_t> SimulatedUsbFirmwareImage::make(
    Kind kind, const std::string& name, uint32_t revision, std::size_t totalBytes)
{
    std::string text = std::string(markerOf(kind)) + "\nname=" + name
        + "\nrevision=" + std::to_string(revision) + "\n";
    // The checksum line: its key, eight digits and the line end.
    const std::size_t checksumLine = sizeof(ChecksumKey) - 1 + 8 + 1;
    const std::size_t padLine = 4 + 1; // "pad=" and the line end
    // With 63 bytes of text, padding starts at 63 + 18 + 5 = 86; a total of 100 gets 14 zeros. A
    // smaller total is ignored and the image keeps its natural 81 bytes.
    if (totalBytes >= text.size() + checksumLine + padLine) {
        text += "pad=" + std::string(totalBytes - text.size() - checksumLine - padLine, '0') + "\n";
    }
    const uint32_t sum = fnv1a(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    text += ChecksumKey + hex8(sum) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool SimulatedUsbFirmwareImage::check(const uint8_t* data, std::size_t size, Kind kind, Info* info)
{
    if (data == nullptr) {
        return false;
    }
    const std::size_t limit = size < MaxImageBytes ? size : MaxImageBytes;
    Info found;
    bool haveName = false;
    bool haveRevision = false;
    std::size_t pos = 0;
    bool first = true;
    while (pos < limit) {
        const void* end = std::memchr(data + pos, '\n', limit - pos);
        if (end == nullptr) {
            // Erased flash, all 0xFF, ends here because it holds no line end.
            return false;
        }
        const std::size_t lineEnd
            = static_cast<std::size_t>(static_cast<const uint8_t*>(end) - data);
        const std::string line(reinterpret_cast<const char*>(data + pos), lineEnd - pos);
        if (first) {
            if (line != markerOf(kind)) {
                return false;
            }
            first = false;
        } else if (line.compare(0, sizeof(ChecksumKey) - 1, ChecksumKey) == 0) {
            // pos is still the start of this line, so the hash covers exactly the bytes before it.
            const std::string expected = hex8(fnv1a(data, pos));
            if (line.substr(sizeof(ChecksumKey) - 1) != expected || !haveName || !haveRevision) {
                return false;
            }
            found.size = lineEnd + 1;
            // Written only on success; a failed check leaves the caller's info untouched.
            if (info != nullptr) {
                *info = found;
            }
            return true;
        } else if (line.compare(0, 5, "name=") == 0) {
            found.name = line.substr(5);
            haveName = true;
        } else if (line.compare(0, 9, "revision=") == 0) {
            haveRevision = parseUnsigned(line.substr(9), found.revision);
            if (!haveRevision) {
                return false;
            }
        } else if (line.find('=') == std::string::npos) {
            // Unknown keys such as "pad=" pass, but an empty line does not.
            return false;
        }
        pos = lineEnd + 1;
    }
    return false;
}

bool SimulatedUsbFirmwareImage::readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // The FX3 kit reads the file it is given: only a regular file, opened
    // without waiting, no larger than the board's flash.
    return BoundedFileReader::read(path, MaxFileBytes, bytes) == BoundedFileReader::ReadOk;
}

bool SimulatedUsbFirmwareImage::writeFile(
    const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing first lets a failed write of buffered bytes show in the result.
    return static_cast<bool>(out.flush());
}

} // namespace sim
