#ifndef TAVU_DEVICELIB_FPGA_RUXAFLASHPROGRAMMER_H
#define TAVU_DEVICELIB_FPGA_RUXAFLASHPROGRAMMER_H

// Reads, erases, writes and verifies the flash regions of a USB data board
// (see RuxaBoardAccess.h for the regions). Used by the firmware upgrade,
// on the upgrading thread: the upgrade keeps one programmer for the whole
// run and lets one upgrade at a time use it. A programmer has no lock of
// its own.
//
// Every wait (pauses, the busy polls after a sector erase) goes through the
// device clock, and every poll and retry is bounded: a board that stops
// answering makes the operation fail instead of keeping it going.

#include "devicelib/fpga/RuxaBoardAccess.h"
#include "devicelib/platform/cyapi/UsbDevice.h"
#include "devicelib/platform/cyapi/UsbEndpoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RuxaFlashProgrammer {
public:
    // Name of the FX3 boot image, in the firmware folder.
    static constexpr const char* BootImageFileName = "RUXA-FX3_V04.img";
    // Bounds of the polls and retries.
    static constexpr int EraseBusyPolls = 500; // 10 ms apart: 5 s per sector
    static constexpr int WriteEnableAttempts = 3;
    static constexpr int ReadAttempts = 5; // whole-region read requests
    static constexpr int WriteFailuresInARow = 10; // failed OUT transfers of one write

    // firmwareFolder holds the boot image downloaded to a board that runs
    // its FX3 boot loader ("FW" of the working folder).
    explicit RuxaFlashProgrammer(std::string firmwareFolder = "FW");
    // Closes the board.
    ~RuxaFlashProgrammer();
    RuxaFlashProgrammer(const RuxaFlashProgrammer&) = delete;
    RuxaFlashProgrammer& operator=(const RuxaFlashProgrammer&) = delete;

    // When the board at index runs its FX3 boot loader (its flash held no
    // intact boot image at power-up) and the firmware folder's boot image is
    // one, downloads that image into the FX3's RAM, where it runs at once,
    // and waits 1000 ms while the board enumerates anew. Answers whether it
    // did; a board running its own firmware is left alone.
    bool startBoardFirmware(int index);
    // open true: opens the board at index for programming. A board running
    // its FX3 boot loader first gets the boot image in its RAM
    // (startBoardFirmware); then, after
    // 1000 ms (it enumerates anew), the board at index is opened and its bulk
    // endpoints are reset and configured. False when it does not open or
    // offers no bulk IN and OUT endpoint. open false: closes it (true).
    bool openDevice(int index, bool open);
    bool isOpen() const { return usbDevice != nullptr; }

    // The whole region into buffer (resized to the region's size). A short
    // or failed read repeats the whole request, ReadAttempts times at most.
    bool readRegion(int region, std::vector<uint8_t>& buffer);
    // Erases every sector of the region, the first one last: for regions 1
    // and 2 it holds the board information, which is thus erased only just
    // before it is programmed again. An upgrade interrupted while the FPGA
    // region is erased (seconds of sector erases) therefore leaves the
    // record intact, and the board is still identified by its old firmware
    // version and offered the upgrade again; erased first, the record would
    // read as firmware 0xFF and the board could no longer be identified.
    bool eraseRegion(int region);
    // Writes length bytes of data at the region's payload offset. For
    // regions 1 and 2 the rest of their shared first sector keeps the
    // content it had (read first); the other bytes of the region are written
    // erased (0xFF). The whole region is erased and programmed. A write whose
    // data do not fit the region is refused before anything happens.
    bool writeRegion(int region, const uint8_t* data, uint32_t length);
    // Whether the region's payload equals data (length bytes).
    bool verifyRegion(int region, const uint8_t* data, uint32_t length);
    // The 12-byte board-information record.
    bool readBoardInfo(std::array<uint8_t, RuxaBoardInfoBytes>& record);
    // Has the board load its FPGA from the image in the flash
    // (ruxaLoadFpgaFromFlash): Success once the FPGA reports it loaded.
    ErrorCodes_t loadFpga();

private:
    bool readOnce(uint32_t address, uint32_t length, std::vector<uint8_t>& buffer);
    bool eraseSector(uint32_t address);
    // Programs bytes from the flash address on, in 1024-byte transfers; a
    // failed transfer is aborted and, after 200 ms, the write goes on after
    // the bytes it moved. Fails on a gone board and after
    // WriteFailuresInARow failures in a row.
    bool program(uint32_t address, std::vector<uint8_t>& bytes);
    void close();

    std::string firmwareFolder;
    std::unique_ptr<cyapi::UsbDevice> usbDevice;
    cyapi::UsbEndpoint* bulkInEndpoint = nullptr;
    cyapi::UsbEndpoint* bulkOutEndpoint = nullptr;
    uint32_t transferSize = 0x100000;
};

#endif
