#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDUSBFIRMWAREIMAGE_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDUSBFIRMWAREIMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The placeholder firmware files of the simulated USB data boards: the FX3
// boot image (for example "RUXA-FX3_V04.img") and the FPGA image (for
// example "Sabrel_V11.bin"). A simulated board runs a boot image from its
// flash or RAM, and loads an FPGA image from its flash, only when the bytes
// are an intact image of the right kind, so a damaged or half-written image
// shows as a board that does not start.
//
// An image is text in lines ending in '\n':
//
//     TAVU simulated FX3 boot image          (or: TAVU simulated FPGA image)
//     name=RUXA-FX3_V04.img
//     revision=4
//     checksum=1a2b3c4d
//
// further "key=value" lines may stand before the checksum line. The
// checksum is the 32-bit FNV-1a hash of every byte before the checksum line,
// in eight lower-case hexadecimal digits; the image ends with that line.
class SimulatedUsbFirmwareImage {
public:
    enum class Kind { BootImage, FpgaImage };

    static constexpr const char* BootImageMarker = "TAVU simulated FX3 boot image";
    static constexpr const char* FpgaImageMarker = "TAVU simulated FPGA image";
    // An image fits the board's flash (8 MiB); a check reads no further than
    // this, and readFile refuses a larger file unread.
    static constexpr std::size_t MaxImageBytes = 0x800000;
    static constexpr std::size_t MaxFileBytes = MaxImageBytes;

    struct Info {
        std::string name;
        uint32_t revision = 0; // boot image revision or FPGA firmware version
        std::size_t size = 0; // bytes up to and including the checksum line
    };

    // The bytes of an image. With totalBytes above the image's natural size,
    // a "pad=" line of that many more bytes stands before the checksum, so
    // that the image is exactly totalBytes long.
    static std::vector<uint8_t> make(
        Kind kind, const std::string& name, uint32_t revision, std::size_t totalBytes = 0);

    // Whether data (of which `size` bytes may be read; bytes after the image
    // are ignored) starts with an intact image of this kind.
    static bool check(const uint8_t* data, std::size_t size, Kind kind, Info* info = nullptr);
    static bool check(const std::vector<uint8_t>& data, Kind kind, Info* info = nullptr)
    {
        return check(data.data(), data.size(), kind, info);
    }

    // Reads and writes a whole file as bytes; false when that fails (a file
    // that is not a regular one, or larger than MaxFileBytes, is not read).
    static bool readFile(const std::string& path, std::vector<uint8_t>& bytes);
    static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
};

} // namespace sim

#endif
