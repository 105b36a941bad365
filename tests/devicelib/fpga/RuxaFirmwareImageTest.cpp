// What the upgrade takes for a boot image and for an FPGA image: whole
// images of the right kind, and nothing that only looks like one at the
// start.

#include "devicelib/fpga/RuxaFirmwareImage.h"
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim::SimulatedUsbFirmwareImage;
using Kind = RuxaFirmwareImage::Kind_t;

// Shifting out the low byte first fixes the order whatever the host's own byte order: 0x40003000
// is appended as 00 30 00 40.
void appendLe32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// An FX3 boot image written out from its documented layout: two sections
// of code, the entry record and the checksum of the data words.
std::vector<uint8_t> fx3Image()
{
    std::vector<uint8_t> bytes = {'C', 'Y', 0x1C, 0xB0};
    // The order matters, because the cases below edit the image by byte offset. After the four
    // header bytes, the first section's length sits at bytes 4 to 7, and the whole image comes to
    // 44 bytes.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> sections = {
        {0x40000000, {0x11111111, 0xF0000001}},
        {0x40003000, {0x22222222}},
    };
    uint32_t sum = 0;
    for (const auto& section : sections) {
        // The length counts 32-bit words, not bytes, so the first section stores 2 for its eight
        // bytes of data.
        appendLe32(bytes, static_cast<uint32_t>(section.second.size()));
        appendLe32(bytes, section.first);
        for (uint32_t word : section.second) {
            appendLe32(bytes, word);
            sum += word; // wraps past 2^32 with these words
        }
    }
    // A zero stands where a section would have its word count, which sets the entry record apart;
    // the address after it has no data.
    appendLe32(bytes, 0);
    appendLe32(bytes, 0x40000100);
    // Lengths and addresses stay out of the sum. The first two words give 0x101111112, kept as
    // 0x01111112, and the third makes it 0x23333334.
    appendLe32(bytes, sum);
    return bytes;
}

// A configuration stream of the FPGA: padding, then the sync word at offset.
std::vector<uint8_t> fpgaStream(std::size_t offset, std::size_t size = 8000)
{
    std::vector<uint8_t> bytes(size, 0x20);
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), 0xFF);
    const uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
    // The sync word overwrites bytes in place, so the size stays as asked; offset + 4 must not
    // exceed size. Offset 4092 puts its last byte at 4095, just inside the first 4 KiB, while 4093
    // pushes it one byte past.
    std::copy(
        std::begin(sync), std::end(sync), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

std::vector<uint8_t> placeholder(SimulatedUsbFirmwareImage::Kind kind)
{
    return SimulatedUsbFirmwareImage::make(kind, "image.bin", 11);
}

// The bytes come in by value, so each change works on its own copy and the shared images stay
// intact for the other rows.
std::vector<uint8_t> changed(
    std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& change)
{
    change(bytes);
    return bytes;
}

TEST(RuxaFirmwareImage, TakesWholeImagesOfTheirKindOnly)
{
    using SimKind = SimulatedUsbFirmwareImage::Kind;
    const std::vector<uint8_t> boot = fx3Image();
    const std::vector<uint8_t> bootPlaceholder = placeholder(SimKind::BootImage);
    const std::vector<uint8_t> fpgaPlaceholder = placeholder(SimKind::FpgaImage);
    // Each row gives the expected answer for both kinds, so a valid image of one kind must also be
    // refused as the other.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool boot;
        bool fpga;
    };
    // clang-format off
    const Case cases[] = {
        {"FX3 boot image", boot, true, false},
        {"FX3 image with a wrong checksum", changed(boot, [](auto& b) { b.back() ^= 1; }), false, false},
        {"FX3 image cut short", changed(boot, [](auto& b) { b.pop_back(); }), false, false},
        {"FX3 image with a byte after it", changed(boot, [](auto& b) { b.push_back(0); }), false, false},
        {"FX3 data file, not code", changed(boot, [](auto& b) { b[2] |= 1; }), false, false},
        {"FX3 image of another type", changed(boot, [](auto& b) { b[3] = 0xB2; }), false, false},
        {"FX3 section longer than the file", changed(boot, [](auto& b) { b[4] = b[5] = b[6] = b[7] = 0xFF; }), false, false},
        {"FX3 image without its entry record", std::vector<uint8_t>(boot.begin(), boot.begin() + 24), false, false},
        {"FPGA stream after a padding", fpgaStream(32), false, true},
        {"FPGA stream, sync word ending at 4 KiB", fpgaStream(4092), false, true},
        {"FPGA stream, sync word beyond 4 KiB", fpgaStream(4093), false, false},
        {"FPGA stream without a sync word", std::vector<uint8_t>(8000, 0xFF), false, false},
        {"nothing", {}, false, false},
        {"placeholder boot image", bootPlaceholder, true, false},
        {"placeholder FPGA image", fpgaPlaceholder, false, true},
        {"placeholder with a wrong checksum", changed(fpgaPlaceholder, [](auto& b) { b[b.size() - 2] ^= 1; }), false, false},
        {"placeholder with a changed byte", changed(fpgaPlaceholder, [](auto& b) { b[30] ^= 1; }), false, false},
        {"placeholder cut short", changed(fpgaPlaceholder, [](auto& b) { b.pop_back(); }), false, false},
        {"placeholder with a byte after it", changed(fpgaPlaceholder, [](auto& b) { b.push_back('\n'); }), false, false},
        {"padded placeholder FPGA image", SimulatedUsbFirmwareImage::make(SimKind::FpgaImage, "image.bin", 11, 100000), false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The row's name is added to any failure message, and since EXPECT_EQ does not stop the
        // test, the remaining rows still run after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RuxaFirmwareImage::isImage(Kind::BootImage, c.bytes), c.boot);
        EXPECT_EQ(RuxaFirmwareImage::isImage(Kind::FpgaImage, c.bytes), c.fpga);
    }
}

} // namespace
