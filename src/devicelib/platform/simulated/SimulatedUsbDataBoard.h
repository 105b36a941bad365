#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDUSBDATABOARD_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDUSBDATABOARD_H

#include "devicelib/core/Clock.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoard.h"
#include "devicelib/platform/simulated/SimulatedNorFlash.h"
#include "devicelib/platform/simulated/SimulatedUsbCommandReader.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

// What a USB data board reports about itself: the first three bytes of its
// board-information record (device version, subversion, firmware version of
// the FPGA image) and the revision of the FX3 boot image in its flash
// (byte 11 of the record).
struct SimulatedUsbBoardIdentity {
    uint8_t deviceVersion = 11;
    uint8_t deviceSubversion = 1;
    uint8_t fwVersion = 11;
    uint8_t bootImageRevision = 4;
};

// A simulated USB data board: an FX3 USB controller, an FPGA and an 8 MiB
// SPI flash, with an amplifier behind the FPGA. It is reached through the
// CyAPI substitute (cyapi), which turns every call into one of the
// board-side operations below; these are the USB transfers a real board
// sees.
//
// Flash. Three regions: the FX3 boot image from 0x000000 (512 KiB, the image
// file's bytes), the 12-byte board-information record at 0x080000 and the
// FPGA image record at 0x080100 (a 32-bit little-endian length L, then the
// L bytes of the FPGA image). Erase sectors are 64 KiB. The flash behaves as
// NOR flash: erasing sets a sector to 0xFF, programming can only clear bits,
// and a sector erase needs the write-enable latch, which the erase clears.
// A fresh board holds intact placeholder images (SimulatedUsbFirmwareImage)
// named after its model and identity ("Sabrel_V11.bin", "RUXA-FX3_V04.img"),
// the record {version, subversion, fw version, 8 bytes of factory data,
// boot image revision} and 0xFF everywhere else.
//
// Vendor requests (type vendor, recipient device; multi-byte data 32-bit
// little-endian). Any other request, a wrong direction or a short data
// stage is stalled (the transfer fails).
//   0xC1 in, 4 bytes: record bytes 0, 1, 2 read from the flash now, then 0.
//   0xB4 in, 1 byte: 1 when the FPGA holds a configuration, else 0.
//   0xBF out: load the FPGA from the FPGA image record; takes fpgaLoadTime.
//   0xB1 in, 1 byte: 0 while loading, 1 loaded, 2 failed (the record holds
//        no intact FPGA image) or never loaded.
//   0xB3 out: prepare flash access: the FPGA lets go of the flash and is
//        unconfigured (its stream stops).
// The flash requests are stalled while the FPGA is configured or loading:
//   0xBB in, 1 byte: bit 0 busy, bit 1 write enabled.
//   0xB9 out: set the write-enable latch.
//   0xBE out, 4 bytes: erase the sector holding the address (ignored without
//        the latch or while busy); busy for sectorEraseTime.
//   0xB7 out, 8 bytes {address, length}: the next bulk IN transfers deliver
//        those flash bytes (stalled while busy or beyond the flash).
//   0xBA out, 8 bytes {address, length}: the next bulk OUT transfers program
//        that many bytes from the address on (stalled while busy or beyond
//        the flash); the FX3 handles the write enables of its page writes.
//
// Bulk endpoints (OUT 0x01, IN 0x81, 1024-byte packets). With the FPGA
// configured, OUT takes command messages: 32-bit little-endian words
// {0x5AA55AA5, type, N, then N pairs (register, value)}; type 0 writes
// register r as words 2r (low half of value) and 2r + 1 (high half) of the
// register image, which takes effect at once (sampling rate, holding
// voltage); type 1 is the trigger message, {.., 1, 1, 64, 1} starting a
// protocol (recorded, and played when the model describes where it is
// programmed). Messages may span
// transfers; bytes that are not a valid message are skipped. IN delivers
// the FPGA's frames (SimulatedFrameStream, 32-bit sync, big-endian) paced on
// the device library's clock at the selected rate: a transfer waits until
// it has all its bytes or its time-out has passed (then it fails with what
// it got). The first 256 frames after a change of settings are generated
// sample by sample, the next 256 are repeated from then on (so 40 MHz costs
// little). With the FPGA unconfigured, OUT programs the flash and IN
// delivers the flash bytes of the open read (a short transfer when fewer
// are left; none left: the transfer waits for its time-out and fails). A
// reset of the IN endpoint flushes the undelivered stream bytes and the
// flash read; a reset of the OUT endpoint drops a partial command message.
//
// Boot. At power-up (construction, attach, return, powerCycle) the FX3 runs
// the boot image of its flash, or its boot loader when region 0 holds no
// intact boot image. The boot loader keeps the board's serial on the list,
// offers no bulk endpoint and stalls every vendor request; a RAM download of
// an intact boot image starts the board firmware, and the board enumerates
// anew: every handle is closed and the board is off the list for
// reenumerationTime. The FPGA comes up unconfigured unless
// setFpgaConfiguredAtPowerUp(true).
//
// Several handles may have the board open at once, from different threads;
// every member is safe from any thread. Tests look at what the board saw
// and inject faults (here and in SimulatedFpgaBoard; the stream runs while
// the FPGA is configured).
class SimulatedUsbDataBoard : public SimulatedFpgaBoard {
public:
    // ---- Flash layout
    static constexpr uint32_t FlashBytes = 0x800000;
    static constexpr uint32_t SectorBytes = 0x10000;
    static constexpr uint32_t BootImageAddress = 0x000000;
    static constexpr uint32_t BootImageRegionBytes = 0x80000;
    static constexpr uint32_t BoardInfoAddress = 0x080000;
    static constexpr uint32_t BoardInfoBytes = 12;
    static constexpr uint32_t FpgaRecordAddress = 0x080100;
    // The FPGA image region: from BoardInfoAddress, 4 MiB.
    static constexpr uint32_t FpgaRegionBytes = 0x400000;

    // ---- Vendor request codes
    enum Request : uint8_t {
        RequestFpgaLoadStatus = 0xB1,
        RequestPrepareFlashAccess = 0xB3,
        RequestFpgaConfigured = 0xB4,
        RequestFlashRead = 0xB7,
        RequestFlashWriteEnable = 0xB9,
        RequestFlashWrite = 0xBA,
        RequestFlashStatus = 0xBB,
        RequestFlashEraseSector = 0xBE,
        RequestFpgaLoad = 0xBF,
        RequestIdentity = 0xC1
    };
    // Answers of 0xB1.
    enum FpgaLoadStatus : uint8_t { FpgaLoading = 0, FpgaLoaded = 1, FpgaLoadFailed = 2 };
    // Bits of the flash status (0xBB).
    static constexpr uint8_t FlashBusy = 0x01;
    static constexpr uint8_t FlashWriteEnabled = 0x02;

    // ---- Command messages
    static constexpr uint32_t CommandSync = SimulatedUsbCommandReader::Sync;
    static constexpr uint32_t RegisterMessage = SimulatedUsbCommandReader::RegisterMessage;
    static constexpr uint32_t TriggerMessage = SimulatedUsbCommandReader::TriggerMessage;
    static constexpr uint32_t ProtocolTriggerRegister = 64;

    // ---- USB
    // bmRequestType of a control transfer: direction bit 7 (1 = in), type
    // in bits 5-6 (2 = vendor), recipient in bits 0-4 (0 = device).
    static constexpr uint8_t VendorIn = 0xC0;
    static constexpr uint8_t VendorOut = 0x40;
    static constexpr uint8_t ControlEndpointAddress = 0x00;
    static constexpr uint8_t BulkOutAddress = 0x01;
    static constexpr uint8_t BulkInAddress = 0x81;
    static constexpr uint32_t ControlMaxPacket = 512;
    static constexpr uint32_t DefaultBulkMaxPacket = 1024;

    // ---- Timings on the device clock
    static constexpr Clock::duration DefaultFpgaLoadTime = std::chrono::milliseconds(1200);
    static constexpr Clock::duration DefaultSectorEraseTime = std::chrono::milliseconds(50);
    static constexpr Clock::duration DefaultReenumerationTime = std::chrono::milliseconds(500);
    // Data frames generated sample by sample after a change of settings,
    // and then repeated (see SimulatedFrameStream::setRepeatedPeriod).
    static constexpr uint32_t RepeatedFrames = 256;

    // One USB transfer: whether it completed, and the bytes moved. A transfer
    // on a handle whose board is gone (unplugged, or enumerated anew since
    // the handle opened it) fails with bytes = -1.
    struct Transfer {
        bool ok = false;
        int64_t bytes = 0;
    };

    // One endpoint the open board offers.
    struct EndpointInfo {
        uint8_t address; // bit 7 set: IN
        uint8_t transferKind; // 0 control, 2 bulk
        uint32_t maxPacketSize;
    };

    // The outcome of a RAM download to the boot loader.
    enum class DownloadResult {
        Started, // the image runs; the board enumerates anew
        NotInBootLoader, // the board firmware runs and refuses downloads
        InvalidImage, // not an intact boot image; the boot loader waits on
        Failed // the board did not answer (lost, unresponsive)
    };

    // ---- Observation
    struct VendorRequestRecord {
        Clock::time_point time;
        uint8_t request;
        bool in;
        uint16_t value;
        uint16_t index;
        std::vector<uint8_t> data; // the data stage received (out) or answered (in)
        bool ok; // false: stalled or not answered
    };
    using RegisterWrite = SimulatedUsbCommandReader::RegisterWrite;
    using CommandMessage = SimulatedUsbCommandReader::Message;

    // What a test hook sees, before the board handles it, on the thread of
    // the caller and under no lock of the board: the hook may call any
    // member (lose the board, power-cycle it, change a fault).
    struct Event {
        enum class Kind { Open, VendorRequest, BulkOut, BulkIn, RamDownload };
        Kind kind = Kind::Open;
        bool fx3Handle = false; // Open: through an FX3 handle
        uint8_t request = 0; // VendorRequest: the request code
        bool in = false; // VendorRequest: an in request
        std::vector<uint8_t> data; // VendorRequest (out): the data stage
        int64_t length = 0; // bytes the transfer asks to move
    };
    using EventHook = std::function<void(const Event&)>;

    // ---- Faults
    // Applies to every request code.
    static constexpr int AnyRequest = -1;
    enum class RequestFault {
        Stall, // the transfer fails
        Garbage, // an in request answers the given bytes; an out request is
        // acknowledged and ignored
        Ignore // acknowledged (in: answered as usual) and not acted on
    };
    using FlashFault = SimulatedNorFlash::Fault;

    SimulatedUsbDataBoard(std::string serial, const SimulatedFpgaBoardModel& model,
        const SimulatedUsbBoardIdentity& identity,
        std::size_t fifoBytes = SimulatedFrameStream::DefaultFifoBytes);
    ~SimulatedUsbDataBoard() override;
    // The names of the images a fresh board holds.
    static std::string fpgaImageName(const std::string& modelName, uint8_t fwVersion);
    static std::string bootImageName(uint8_t revision);

    // ---- The board side of the CyAPI substitute. A successful open hands
    // out a session number that the other calls name; a session that is not
    // open answers as a failed transfer with 0 bytes.
    bool listed() const;
    bool open(uint64_t& session, bool fx3Handle);
    void close(uint64_t session);
    std::vector<EndpointInfo> endpoints(uint64_t session) const;
    Transfer controlTransfer(uint64_t session, uint8_t requestType, uint8_t request, uint16_t value,
        uint16_t index, uint8_t* data, int64_t length, Clock::duration timeout);
    Transfer bulkOut(
        uint64_t session, const uint8_t* data, int64_t length, Clock::duration timeout);
    Transfer bulkIn(uint64_t session, uint8_t* data, int64_t length, Clock::duration timeout);
    bool resetEndpoint(uint64_t session, uint8_t address);
    // Ends a transfer of this session on this endpoint that is waiting.
    bool abortEndpoint(uint64_t session, uint8_t address);
    bool bootLoaderRunning(uint64_t session) const;
    DownloadResult downloadToRam(uint64_t session, const std::vector<uint8_t>& image);

    // ---- What the board holds and saw.
    std::size_t openHandles() const;
    uint64_t opens() const; // successful opens since construction
    bool isFpgaConfigured(); // brings a finished FPGA load up to date
    bool isBootLoaderRunning() const;
    uint64_t fpgaLoads() const; // 0xBF requests acted on
    uint64_t ramDownloads() const; // boot images started from RAM
    std::vector<uint8_t> flashBytes(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> boardInfo() const;
    // What 0xC1 answers now: version, subversion, firmware version.
    SimulatedUsbBoardIdentity identity() const;
    uint8_t flashStatus() const;
    std::vector<uint16_t> registerImage() const;
    std::vector<VendorRequestRecord> vendorRequests() const;
    std::vector<CommandMessage> commandMessages() const;
    uint64_t protocolStarts() const;
    uint64_t skippedCommandBytes() const; // bytes stepped over to find a sync word
    uint64_t rejectedCommandMessages() const; // bad type, count or register
    uint64_t endpointResets() const;
    uint64_t endpointAborts() const;
    void clearLogs();

    // ---- Set-up for tests.
    // Writes flash bytes directly (no erase, no busy time).
    void setFlashBytes(uint32_t address, const std::vector<uint8_t>& bytes);
    // Rewrites byte 2 (firmware version) or 11 (boot image revision) of the
    // record, so that the board reports another identity.
    void setFirmwareVersion(uint8_t fwVersion);
    void setBootImageRevision(uint8_t revision);
    // Configures the FPGA from the flash now (true), or unconfigures it.
    // Answers whether the FPGA is configured afterwards.
    bool setFpgaConfigured(bool configured);
    void setFpgaConfiguredAtPowerUp(bool configured);
    void setFpgaLoadTime(Clock::duration d);
    void setSectorEraseTime(Clock::duration d);
    void setReenumerationTime(Clock::duration d);
    void setBulkMaxPacketSize(uint32_t bytes);
    void setEventHook(EventHook hook);

    // ---- Fault injection.
    void setOpenFails(bool fails);
    // false: the open board offers no bulk endpoint.
    void setBulkEndpointsOffered(bool offered);
    // The next `count` vendor requests of this code (or AnyRequest) meet
    // the fault; count <= 0 clears the faults of that code. Faults queue in
    // the order given.
    void injectRequestFault(
        int request, int count, RequestFault fault, std::vector<uint8_t> answer = {});
    // The next `count` bulk OUT transfers are refused (fail, nothing taken),
    // or take only `bytes` bytes and then fail.
    void refuseBulkOut(int count);
    void shortenBulkOut(int count, int64_t bytes);
    // The next `count` bulk IN transfers fail at once with nothing, or
    // deliver only `bytes` bytes (a short transfer that completes).
    void failBulkIn(int count);
    void shortenBulkIn(int count, int64_t bytes);
    // The next `count` erases (FlashFault::EraseIgnored) or write sessions
    // (WriteIgnored, WriteCorrupted) touching [from, to) meet the fault;
    // for writes only the bytes inside the range are affected.
    void injectFlashFault(FlashFault fault, uint32_t from, uint32_t to, int count = 1);
    // The flash reports busy from now on and acts on nothing, until cleared.
    void setFlashStuckBusy(bool stuck);
    // The FPGA load never ends (0xB1 keeps answering 0), or always fails.
    void setFpgaLoadHangs(bool hangs);
    void setFpgaLoadFails(bool fails);
    // The board stays listed and opens, but answers no transfer: each one
    // fails after its time-out.
    void setUnresponsive(bool unresponsive);
    // The board is unplugged: off the list, every handle dead (transfers fail
    // with -1 bytes), waiting transfers end. Its flash is kept.
    void loseBoard();
    // The board is plugged back in and powers up.
    void returnBoard();
    bool isLost() const;
    // Power goes off and on: every handle closed, the FPGA unconfigured, the
    // FX3 boots from its flash, or into its boot loader when intoBootLoader
    // is set or region 0 holds no intact boot image. Listed again at once.
    void powerCycle(bool intoBootLoader = false);
    // Clears every fault above (not the lost state).
    void clearFaults();

    void onAttached() override;
    void onDetached() override;

protected:
    // Brings a finished FPGA load up to now; the FPGA streams while it is
    // configured.
    bool streamLive(Clock::time_point now) override;
    // Set ready at once, the board loads its FPGA without delay; it is
    // busy only while a load (one that hangs) is in progress.
    bool readyNow(Clock::time_point now) override;

private:
    enum class FpgaState { Unconfigured, Loading, Configured, LoadFailed };
    enum class SessionState { Open, Dead, Closed };
    struct Session {
        uint64_t inAborts = 0;
        uint64_t outAborts = 0;
    };
    struct ArmedRequestFault {
        int request;
        int count;
        RequestFault fault;
        std::vector<uint8_t> answer;
    };

    void notifyHook(const Event& event);
    SessionState sessionState(uint64_t session) const;
    // What a transfer on a session that is not open answers: -1 bytes when
    // the board is gone from it, 0 when it was closed.
    static Transfer notOpen(SessionState state);
    void updateListed();
    void powerUp(Clock::time_point now, bool intoBootLoader);
    void killSessions();
    void updateFpga(Clock::time_point now);
    void configureFpga(Clock::time_point at);
    void unconfigureFpga();
    bool fpgaImageIntact() const;
    bool bootImageIntact() const;
    bool flashFree() const;
    bool takeRequestFault(uint8_t request, ArmedRequestFault& fault);
    bool handleRequest(uint8_t request, bool in, const uint8_t* data, int64_t length,
        std::vector<uint8_t>& answer, Clock::time_point now);
    void takeCommandBytes(const uint8_t* data, std::size_t n, Clock::time_point now);
    bool waitForChange(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);

    const uint32_t registers_; // 32-bit registers of the image

    EventHook hook_;

    // Listing without the lock: present and, as nanoseconds of the device
    // clock, the time from which the board shows after an enumeration.
    std::atomic<bool> present_{true};
    std::atomic<int64_t> listedFrom_{0};
    bool attached_ = true;
    bool lost_ = false;
    bool unresponsive_ = false;

    uint64_t nextSession_ = 1;
    std::map<uint64_t, Session> sessions_;
    std::set<uint64_t> dead_;
    uint64_t opens_ = 0;

    bool bootLoader_ = false;
    bool fpgaAtPowerUp_ = false;
    FpgaState fpga_ = FpgaState::Unconfigured;
    Clock::time_point loadDoneAt_{};
    uint64_t fpgaLoads_ = 0;
    uint64_t ramDownloads_ = 0;
    Clock::duration fpgaLoadTime_ = DefaultFpgaLoadTime;
    Clock::duration reenumerationTime_ = DefaultReenumerationTime;
    uint32_t bulkMaxPacket_ = DefaultBulkMaxPacket;
    bool bulkOffered_ = true;

    // Under mutex_.
    SimulatedNorFlash flash_;

    std::vector<uint16_t> image_;
    SimulatedUsbCommandReader commands_;

    std::vector<VendorRequestRecord> requests_;
    uint64_t protocolStarts_ = 0;
    uint64_t resets_ = 0;
    uint64_t aborts_ = 0;

    bool openFails_ = false;
    std::vector<ArmedRequestFault> requestFaults_;
    int refusedOut_ = 0;
    int shortOut_ = 0;
    int64_t shortOutBytes_ = 0;
    int failedIn_ = 0;
    int shortIn_ = 0;
    int64_t shortInBytes_ = 0;
    bool loadHangs_ = false;
    bool loadFails_ = false;
};

} // namespace sim

#endif
