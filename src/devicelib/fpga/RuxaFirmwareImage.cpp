/*
 * Decides from the bytes alone whether a file may be written to a board as a boot image or an FPGA
 * image. isImage first tries the simulated boards' text format, then the real format of the
 * requested kind. The checks share no state and only read the buffer, and each tests the bytes
 * left before reading on, so truncated or empty input gives false.
 */
#include "devicelib/fpga/RuxaFirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t Fx3ImageType = 0xB0;
constexpr uint8_t FpgaSyncWord[] = {0xAA, 0x99, 0x55, 0x66};

constexpr char BootMarker[] = "TAVU simulated FX3 boot image";
constexpr char FpgaMarker[] = "TAVU simulated FPGA image";
constexpr char ChecksumKey[] = "checksum=";

// Reads four bytes, which the caller must have checked are there. Each byte is widened before the
// shift, since a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The product wraps modulo 2^32, as the hash requires.
uint32_t fnv1a(const uint8_t* data, std::size_t n)
{
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isDecimal(const std::string& text)
{
    // Nine digits at most keeps the number within a signed 32-bit integer.
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool RuxaFirmwareImage::isImage(Kind_t kind, const std::vector<uint8_t>& bytes)
{
    if (isPlaceholder(kind, bytes)) {
        return true;
    }
    return kind == BootImage ? isFx3BootImage(bytes) : isFpgaConfiguration(bytes);
}

bool RuxaFirmwareImage::isFx3BootImage(const std::vector<uint8_t>& bytes)
{
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 'C' || bytes[1] != 'Y' || (bytes[2] & 0x01) != 0
        || bytes[3] != Fx3ImageType) {
        return false;
    }
    // Sections up to the one of length 0; every length is checked against
    // what is left of the file before it is used.
    uint32_t sum = 0;
    // pos never passes size, so size - pos cannot wrap below zero. The smallest accepted file has
    // 16 bytes: header 4, end section 8, checksum 4.
    std::size_t pos = 4;
    while (true) {
        if (size - pos < 8) {
            return false;
        }
        const uint32_t words = le32(bytes.data() + pos);
        pos += 8;
        if (words == 0) {
            break;
        }
        // Dividing the remaining bytes avoids multiplying words by 4, which in 32 bits would turn
        // a length of 0x40000000 into 0 and let it through.
        if ((size - pos) / 4 < words) {
            return false;
        }
        for (uint32_t i = 0; i < words; ++i, pos += 4) {
            sum += le32(bytes.data() + pos);
        }
    }
    // Exactly the checksum word must remain. Data words 1 and 0xFFFFFFFF, for example, wrap to a
    // sum of 0, so the last four bytes must be zero.
    return size - pos == 4 && le32(bytes.data() + pos) == sum;
}

bool RuxaFirmwareImage::isFpgaConfiguration(const std::vector<uint8_t>& bytes)
{
    // The whole sync word must lie inside the searched part, so in a long file it can start at
    // byte 4092 at the latest.
    const std::size_t searched = std::min(bytes.size(), FpgaSyncSearchBytes);
    return std::search(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(searched),
               std::begin(FpgaSyncWord), std::end(FpgaSyncWord))
        != bytes.begin() + static_cast<std::ptrdiff_t>(searched);
}

bool RuxaFirmwareImage::isPlaceholder(Kind_t kind, const std::vector<uint8_t>& bytes)
{
    const char* marker = kind == BootImage ? BootMarker : FpgaMarker;
    bool haveName = false;
    bool haveRevision = false;
    std::size_t pos = 0;
    for (bool first = true; pos < bytes.size(); first = false) {
        const auto end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(),
            static_cast<uint8_t>('\n'));
        if (end == bytes.end()) {
            return false;
        }
        const std::size_t lineEnd = static_cast<std::size_t>(end - bytes.begin());
        const std::string line(reinterpret_cast<const char*>(bytes.data()) + pos, lineEnd - pos);
        if (first) {
            if (line != marker) {
                return false;
            }
        } else if (startsWith(line, ChecksumKey)) {
            char expected[16];
            std::snprintf(expected, sizeof(expected), "%08x",
                static_cast<unsigned>(fnv1a(bytes.data(), pos)));
            // pos still marks the start of the checksum line, so the hash covers all the lines
            // before it. Name and revision must already have been seen, and nothing may follow
            // this line's newline.
            return haveName && haveRevision && line.substr(sizeof(ChecksumKey) - 1) == expected
                && lineEnd + 1 == bytes.size();
        } else if (startsWith(line, "name=")) {
            haveName = true;
        } else if (startsWith(line, "revision=")) {
            haveRevision = isDecimal(line.substr(9));
            if (!haveRevision) {
                return false;
            }
        } else if (line.find('=') == std::string::npos) {
            // Other keys are accepted as long as the line has an '='; an empty line is refused.
            return false;
        }
        pos = lineEnd + 1;
    }
    // Reached when the bytes end without a checksum line, and for empty input.
    return false;
}
