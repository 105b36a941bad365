#ifndef TAVU_DEVICELIB_FPGA_RUXAFIRMWAREIMAGE_H
#define TAVU_DEVICELIB_FPGA_RUXAFIRMWAREIMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Tells whether the bytes of a file are an image of the kind the firmware
// upgrade is about to write into a USB data board's flash. A board whose
// flash took anything else would no longer start (a wrong boot image) or no
// longer load its FPGA (a wrong FPGA image), so the upgrade checks both files
// before it erases anything.
//
// Boot image of the FX3 controller, the FX3's boot format: the signature
// "CY", a control byte whose bit 0 is clear (code, not data), the image type
// 0xB0; then sections of {length in 32-bit words, load address, the words},
// all little-endian, ended by a section of length 0 (whose address is the
// entry point) and a checksum word, the sum modulo 2^32 of every data word.
// The file ends with the checksum.
//
// FPGA image: a configuration stream of the board's FPGA, recognised by the
// FPGA maker's configuration sync word 0xAA995566 (bytes AA 99 55 66) within
// its first 4 KiB, behind the header or the padding that precede it.
//
// The simulated boards hold placeholder images instead, which are checked
// as strictly as their boards check them: text lines ending in '\n', the
// first "TAVU simulated FX3 boot image" or "TAVU simulated FPGA image",
// then "key=value" lines among which "name=" and "revision=" (decimal), and
// last "checksum=" with the 32-bit FNV-1a hash of every byte before that
// line in eight lower-case hexadecimal digits, which ends the file.
class RuxaFirmwareImage {
public:
    enum Kind_t { BootImage, FpgaImage };

    // Where the FPGA's sync word must appear.
    static constexpr std::size_t FpgaSyncSearchBytes = 4096;

    // Whether bytes hold a whole image of this kind and nothing else.
    static bool isImage(Kind_t kind, const std::vector<uint8_t>& bytes);

private:
    static bool isFx3BootImage(const std::vector<uint8_t>& bytes);
    static bool isFpgaConfiguration(const std::vector<uint8_t>& bytes);
    static bool isPlaceholder(Kind_t kind, const std::vector<uint8_t>& bytes);
};

#endif
