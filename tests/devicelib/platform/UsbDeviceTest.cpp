/*
 * Drives a simulated USB data board through the CyAPI substitute: listing and opening, vendor
 * requests, flash access, streaming, and faults placed on purpose. The fixture attaches one board
 * to the global registry, where the handles find it, and a manual clock decides when loads,
 * erases, frames and time-outs are due. Tests send requests through a handle and compare the
 * answers with what the board object recorded. Reads that must wait run on a second thread, and
 * the test lets that thread block before it moves the clock. Flash requests are refused while the
 * FPGA is configured, so each test first puts the board in the state it needs.
 */
#include "devicelib/platform/cyapi/UsbDevice.h"
#include "devicelib/platform/SmallTestBoard.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/cyapi/Fx3Device.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"
#include "support/HostileFiles.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

using namespace std::chrono_literals;
using cyapi::Fx3Device;
using cyapi::Fx3DownloadResult;
using cyapi::Fx3FirmwareTarget;
using cyapi::UsbControlEndpoint;
using cyapi::UsbDevice;
using cyapi::UsbEndpoint;
using cyapi::UsbRequestDirection;
using cyapi::UsbRequestType;
using cyapi::UsbTransferKind;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using sim::SimulatedUsbDataBoard;
using sim::SimulatedUsbFirmwareImage;
using namespace tavu_test;

namespace {

using Board = SimulatedUsbDataBoard;
using ReadResult = std::pair<bool, std::vector<uint8_t>>;

// One frame of the 10 MHz model: 4-byte sync, type, length, 2048 words.
constexpr std::size_t FrameBytes = 4 + 2 + 2 + 2048 * 2;
// 1024 samples at 1.25 MHz.
constexpr std::chrono::nanoseconds FramePeriodAt1p25MHz(819200);

// Each test starts with one attached board of firmware 11 whose FPGA holds no configuration. Tests
// that stream or send commands configure it directly with setFpgaConfigured, which skips the load
// time.
class UsbDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Handles open boards by index, so a board left in the global registry would shift the
        // positions the tests rely on.
        SimulatedDeviceRegistry::global().clear();
        board = makeUsbBoard("SIMUSB_FW11");
        // A fatal failure in SetUp keeps gtest from running the test body, so tests can use the
        // board without checking it again.
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
    }

    // The registry outlives the fixture and would otherwise go on holding this test's board.
    void TearDown() override { SimulatedDeviceRegistry::global().clear(); }

    // A bulk IN transfer of `length` bytes on another thread.
    static std::future<ReadResult> startRead(
        UsbEndpoint* in, std::size_t length, int64_t* reported = nullptr)
    {
        // The async policy is required: a deferred task would not start before get(), and no
        // thread would ever block on the clock. The task holds plain pointers, so the endpoint and
        // `reported` must outlive it. The future's destructor waits for the task, so a read has to
        // be ended before its future goes away.
        return std::async(std::launch::async, [in, length, reported] {
            std::vector<uint8_t> bytes(length);
            int64_t n = static_cast<int64_t>(length);
            // The length goes in as the size wanted and comes back as the bytes moved, or as -1
            // when the board is gone.
            const bool ok = in->xferData(bytes.data(), n);
            if (reported != nullptr) {
                *reported = n;
            }
            // A length of -1 must not be turned into a huge unsigned size, so it gives an empty
            // result.
            bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return ReadResult(ok, bytes);
        });
    }

    static bool stillWaiting(std::future<ReadResult>& f)
    {
        // Waits 20 ms of real time; the manual clock does not move meanwhile, so simulated
        // deadlines are unaffected.
        return f.wait_for(20ms) == std::future_status::timeout;
    }

    // Sets the write-enable latch, erases the sector and lets the erase end.
    void eraseSector(UsbDevice& device, uint32_t address)
    {
        // The latch has to come first, since an erase without it is acknowledged but changes
        // nothing. The ASSERTs here leave only this helper, not the test that called it.
        ASSERT_TRUE(vendorOut(device, 0xB9));
        ASSERT_TRUE(vendorOut(device, 0xBE, {address}));
        clock->advance(50ms);
        // Status 0 means that neither the busy bit (0x01) nor the latch (0x02) is set.
        ASSERT_EQ(vendorByte(device, 0xBB), 0);
    }

    // Declared before the board, so it is constructed first and destroyed after the fixture's
    // pointer to the board.
    ScopedManualClock clock;
    std::shared_ptr<Board> board;
};

} // namespace

TEST_F(UsbDeviceTest, ListsBoardsByIndexAndOpensOneWithItsSerialAndEndpoints)
{
    // Index order is the order of attachment: the fixture's board is 0 and this one is 1.
    auto second = makeUsbBoard("SIMUSB_FW08_B", 8);
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(second));
    // An Opal Kelly module is not a board of this interface.
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(
        std::make_shared<SimulatedOpalKellyModule>("SMALL00001", smallTestBoardModel())));

    UsbDevice device; // opens the first board at once
    ASSERT_TRUE(device.isOpen());
    EXPECT_EQ(device.deviceCount(), 2);
    EXPECT_EQ(device.serialNumber(), L"SIMUSB_FW11");
    EXPECT_EQ(board->openHandles(), 1u);

    ASSERT_TRUE(device.open(1));
    EXPECT_EQ(device.serialNumber(), L"SIMUSB_FW08_B");
    EXPECT_EQ(board->openHandles(), 0u) << "opening another board closes the one held";
    EXPECT_EQ(second->openHandles(), 1u);

    const std::vector<UsbEndpoint*> endpoints = device.endpoints();
    ASSERT_EQ(device.endpointCount(), 3);
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0], device.controlEndpoint());
    EXPECT_EQ(endpoints[0]->transferKind(), UsbTransferKind::Control);
    EXPECT_EQ(endpoints[0]->address(), 0x00);
    EXPECT_EQ(endpoints[1]->transferKind(), UsbTransferKind::Bulk);
    EXPECT_EQ(endpoints[1]->address(), 0x01);
    EXPECT_FALSE(endpoints[1]->isIn());
    EXPECT_EQ(endpoints[2]->transferKind(), UsbTransferKind::Bulk);
    // Bit 7 of a USB endpoint address gives the direction, so 0x81 is IN endpoint 1 and 0x01 is
    // OUT endpoint 1.
    EXPECT_EQ(endpoints[2]->address(), 0x81);
    EXPECT_TRUE(endpoints[2]->isIn());
    EXPECT_EQ(endpoints[2]->maxPacketSize(), 1024u);
    // Valid indexes run from 0 to 2; one past the end answers null.
    EXPECT_EQ(device.endpoint(3), nullptr);

    // Only indexes 0 and 1 exist. The failed open still lets go of the board held before, which
    // leaves the handle empty rather than on its old board.
    EXPECT_FALSE(device.open(2));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.serialNumber(), L"");
    EXPECT_EQ(device.endpointCount(), 0);
    EXPECT_EQ(device.controlEndpoint(), nullptr);
    EXPECT_EQ(second->openHandles(), 0u);

    // Packet size and missing bulk endpoints show at the next open.
    second->setBulkMaxPacketSize(512);
    // Opens the same index again, because the handle takes the endpoint settings when it opens.
    ASSERT_TRUE(device.open(1));
    EXPECT_EQ(bulkEndpoint(device, true)->maxPacketSize(), 512u);
    second->setBulkEndpointsOffered(false);
    ASSERT_TRUE(device.open(1));
    EXPECT_EQ(device.endpointCount(), 1);
    EXPECT_EQ(bulkEndpoint(device, true), nullptr);

    // Another driver interface has no boards; the interface id ignores case.
    UsbDevice other("{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(other.deviceCount(), 0);
    EXPECT_FALSE(other.isOpen());
    UsbDevice lower("{ae18aa60-7f6a-11d4-97dd-00010229b959}");
    EXPECT_EQ(lower.deviceCount(), 2);

    // Destroying a handle closes its board.
    {
        UsbDevice scoped;
        // `lower` already holds this board through index 0, so `scoped` makes it two; `device` is
        // on the second board and `other` holds none.
        EXPECT_EQ(board->openHandles(), 2u);
    }
    EXPECT_EQ(board->openHandles(), 1u);
}

TEST_F(UsbDeviceTest, IdentityRequestAndTheRequestsTheBoardRefuses)
{
    auto second = makeUsbBoard("SIMUSB_FW08_B", 8);
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(second));
    UsbDevice device;
    std::vector<uint8_t> answer;
    ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
    // The bytes are device version, subversion, firmware version and a zero. Both versions are 11
    // here; the second board, with firmware 8, shows which byte is which.
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 11, 0}));
    ASSERT_TRUE(device.open(1));
    ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 8, 0}));
    // The identity follows the record in the flash.
    second->setFirmwareVersion(9);
    // The same handle sees the new version without being opened again.
    ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 9, 0}));

    UsbControlEndpoint* ep = device.controlEndpoint();
    ASSERT_NE(ep, nullptr);
    std::vector<uint8_t> buffer(8, 0);
    const auto request
        = [&](UsbRequestType type, UsbRequestDirection direction, uint8_t code, int64_t length) {
              // This fills in every field, so type and direction must be overwritten after it, not
              // before.
              setUpVendorRequest(*ep, code, true);
              ep->requestType = type;
              ep->direction = direction;
              int64_t n = length;
              return ep->xferData(buffer.data(), n);
          };
    EXPECT_FALSE(request(UsbRequestType::Standard, UsbRequestDirection::FromDevice, 0xC1, 4));
    EXPECT_FALSE(request(UsbRequestType::Vendor, UsbRequestDirection::ToDevice, 0xC1, 4))
        << "wrong direction";
    EXPECT_FALSE(request(UsbRequestType::Vendor, UsbRequestDirection::FromDevice, 0xA0, 4))
        << "unknown code";
    EXPECT_FALSE(request(UsbRequestType::Vendor, UsbRequestDirection::FromDevice, 0xC1, 0))
        << "no data stage";
    // The flash read request needs an address and a length, two 32-bit words or 8 bytes; 4 bytes
    // carry only the first.
    EXPECT_FALSE(request(UsbRequestType::Vendor, UsbRequestDirection::ToDevice, 0xB7, 4))
        << "short data stage";
    // A shorter IN data stage is not an error: it gets the first two of the four identity bytes.
    EXPECT_TRUE(request(UsbRequestType::Vendor, UsbRequestDirection::FromDevice, 0xC1, 2));
    EXPECT_EQ(buffer[0], 11);
    EXPECT_EQ(buffer[1], 1);

    // The board records what it saw, value and index included.
    second->clearLogs();
    setUpVendorRequest(*ep, 0xC1, true);
    ep->value = 0x1234;
    ep->index = 7;
    int64_t n = 4;
    ASSERT_TRUE(ep->xferData(buffer.data(), n));
    // Value and index do not change the answer, but they are logged, and for an IN request the
    // logged data is the answer sent.
    const auto log = second->vendorRequests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, 0xC1);
    EXPECT_TRUE(log[0].in);
    EXPECT_EQ(log[0].value, 0x1234);
    EXPECT_EQ(log[0].index, 7);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{11, 1, 9, 0}));
    EXPECT_TRUE(log[0].ok);
}

TEST_F(UsbDeviceTest, FpgaLoadsFromTheFlashOnRequestAndLetsGoForFlashAccess)
{
    UsbDevice device;
    EXPECT_EQ(vendorByte(device, 0xB4), 0) << "a fresh board's FPGA holds no configuration";
    // The load status is 0 while a load runs, 1 after a good one and 2 after a failed one; 2 is
    // also the answer before any load.
    EXPECT_EQ(vendorByte(device, 0xB1), 2);
    EXPECT_EQ(board->samplingRateHz(), 0.0);

    ASSERT_TRUE(vendorOut(device, 0xBF));
    EXPECT_EQ(vendorByte(device, 0xB1), 0);
    // Stops 1 ms short of the 1200 ms load time, so that the next step pins the exact moment the
    // load ends.
    clock->advance(1199ms);
    EXPECT_EQ(vendorByte(device, 0xB1), 0);
    EXPECT_EQ(vendorByte(device, 0xB4), 0);
    clock->advance(1ms);
    EXPECT_EQ(vendorByte(device, 0xB1), 1);
    EXPECT_EQ(vendorByte(device, 0xB4), 1);
    EXPECT_EQ(board->fpgaLoads(), 1u);
    EXPECT_EQ(board->samplingRateHz(), 40e6) << "a new configuration streams at rate index 0";

    // Flash access unconfigures the FPGA and stops its stream.
    ASSERT_TRUE(vendorOut(device, 0xB3));
    EXPECT_EQ(vendorByte(device, 0xB4), 0);
    EXPECT_EQ(board->samplingRateHz(), 0.0);

    // A damaged FPGA image fails to load.
    const std::vector<uint8_t> record = board->flashBytes(0x80100, 64);
    // The image begins four bytes into the record, after its length, so this hits byte 5 of the
    // image and leaves the length intact.
    board->setFlashBytes(0x80104 + 5, {'#'});
    ASSERT_TRUE(vendorOut(device, 0xBF));
    clock->advance(1200ms);
    EXPECT_EQ(vendorByte(device, 0xB1), 2);
    EXPECT_EQ(vendorByte(device, 0xB4), 0);

    // Faults: a load that never ends, and one that always fails.
    board->setFlashBytes(0x80100, record);
    board->setFpgaLoadHangs(true);
    ASSERT_TRUE(vendorOut(device, 0xBF));
    // A minute is fifty times the normal load time, and the status still says running.
    clock->advance(60s);
    EXPECT_EQ(vendorByte(device, 0xB1), 0);
    board->setFpgaLoadHangs(false);
    board->setFpgaLoadFails(true);
    // A new request starts over although the load before it never ended.
    ASSERT_TRUE(vendorOut(device, 0xBF));
    clock->advance(1200ms);
    EXPECT_EQ(vendorByte(device, 0xB1), 2);
    board->setFpgaLoadFails(false);
    ASSERT_TRUE(vendorOut(device, 0xBF));
    clock->advance(1200ms);
    EXPECT_EQ(vendorByte(device, 0xB1), 1);
}

TEST_F(UsbDeviceTest, FlashLayoutReadEraseProgramAndStatus)
{
    UsbDevice device;
    ASSERT_TRUE(board->setFpgaConfigured(true));
    // vendorByte answers -1 for a failed transfer, so this is a refusal and not a status value.
    EXPECT_EQ(vendorByte(device, 0xBB), -1) << "the flash belongs to the configured FPGA";
    EXPECT_FALSE(vendorOut(device, 0xB7, {0x80000, 1024}));
    ASSERT_TRUE(vendorOut(device, 0xB3));
    EXPECT_EQ(vendorByte(device, 0xBB), 0);

    // Board information at 0x80000, the FPGA image record from 0x80100.
    std::vector<uint8_t> sector;
    // One read covers the information block and the start of the image record: offset 0 is 0x80000
    // and offset 256 is 0x80100.
    ASSERT_TRUE(readFlash(device, 0x80000, 1024, sector));
    EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 12), board->boardInfo());
    EXPECT_EQ(sector[0], 11);
    EXPECT_EQ(sector[1], 1);
    EXPECT_EQ(sector[2], 11);
    EXPECT_EQ(sector[11], 4);
    // The information takes 12 bytes, and the 244 bytes up to the record at offset 256 are still
    // erased.
    EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 12, sector.begin() + 256),
        std::vector<uint8_t>(244, 0xFF));
    // The record starts with the image length, least significant byte first, and the image follows
    // at offset 260.
    const uint32_t length
        = sector[256] | (sector[257] << 8) | (sector[258] << 16) | (sector[259] << 24);
    ASSERT_GT(length, 0u);
    // Keeps the check below inside the 1024-byte buffer, of which 764 bytes follow offset 260.
    ASSERT_LE(length, 1024u - 260u);
    SimulatedUsbFirmwareImage::Info info;
    EXPECT_TRUE(SimulatedUsbFirmwareImage::check(
        sector.data() + 260, length, SimulatedUsbFirmwareImage::Kind::FpgaImage, &info));
    EXPECT_EQ(info.name, "Sabrel_V11.bin");
    EXPECT_EQ(info.revision, 11u);
    EXPECT_EQ(info.size, length);

    // The FX3 boot image from address 0.
    std::vector<uint8_t> boot;
    ASSERT_TRUE(readFlash(device, 0, 1024, boot));
    // The whole 1024 bytes are passed, more than the image needs, since the check finds the end by
    // itself.
    EXPECT_TRUE(
        SimulatedUsbFirmwareImage::check(boot, SimulatedUsbFirmwareImage::Kind::BootImage, &info));
    EXPECT_EQ(info.name, "RUXA-FX3_V04.img");

    // Programming only clears bits.
    ASSERT_TRUE(writeFlash(device, 0x90000, {0x0F, 0xF0, 0x3C, 0xFF}));
    // Each byte becomes the AND of old and new: 0x0F & 0xFF = 0x0F, 0xF0 & 0x0F = 0x00, 0x3C &
    // 0xF0 = 0x30, 0xFF & 0x00 = 0x00.
    ASSERT_TRUE(writeFlash(device, 0x90000, {0xFF, 0x0F, 0xF0, 0x00}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFlash(device, 0x90000, 4, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0F, 0x00, 0x30, 0x00}));

    // An erase without the write-enable latch does nothing.
    ASSERT_TRUE(vendorOut(device, 0xBE, {0x90000}));
    EXPECT_EQ(vendorByte(device, 0xBB), 0);
    ASSERT_TRUE(readFlash(device, 0x90000, 4, bytes));
    EXPECT_EQ(bytes[0], 0x0F);

    // With it, the sector holding the address is erased; the flash is busy
    // for the erase time and takes no read or write meanwhile.
    ASSERT_TRUE(vendorOut(device, 0xB9));
    EXPECT_EQ(vendorByte(device, 0xBB), 0x02);
    // The last byte of the 64 KiB sector that starts at 0x90000, which shows that any address
    // inside selects the whole sector.
    ASSERT_TRUE(vendorOut(device, 0xBE, {0x9FFFF}));
    // The busy bit replaces the latch at once: the erase uses the latch up, so each erase needs
    // its own.
    EXPECT_EQ(vendorByte(device, 0xBB), 0x01);
    EXPECT_FALSE(vendorOut(device, 0xB7, {0x90000, 4}));
    EXPECT_FALSE(vendorOut(device, 0xBA, {0x90000, 4}));
    ASSERT_TRUE(vendorOut(device, 0xB9));
    // The latch request is acknowledged but has no effect; otherwise the status would hold both
    // bits, 0x03.
    EXPECT_EQ(vendorByte(device, 0xBB), 0x01) << "no write enable while busy";
    clock->advance(49ms);
    EXPECT_EQ(vendorByte(device, 0xBB), 0x01);
    clock->advance(1ms);
    EXPECT_EQ(vendorByte(device, 0xBB), 0x00);
    // Reads the full sector, so both of its ends are covered.
    ASSERT_TRUE(readFlash(device, 0x90000, 0x10000, bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(0x10000, 0xFF));
    ASSERT_TRUE(readFlash(device, 0x80000, 12, bytes));
    EXPECT_EQ(bytes, board->boardInfo()) << "other sectors keep their bytes";

    // A read delivers what is left, then nothing: the transfer times out.
    UsbEndpoint* in = bulkEndpoint(device, true);
    // Announces 100 bytes, fewer than the transfer asks for; the transfer then succeeds with a
    // short count.
    ASSERT_TRUE(vendorOut(device, 0xB7, {0x80000, 100}));
    std::vector<uint8_t> buffer(1024);
    int64_t n = 1024;
    EXPECT_TRUE(in->xferData(buffer.data(), n));
    EXPECT_EQ(n, 100);
    // Nobody advances the clock while this thread waits, so a time-out above zero would leave the
    // call blocked.
    in->setTimeOut(0);
    n = 1024;
    EXPECT_FALSE(in->xferData(buffer.data(), n));
    EXPECT_EQ(n, 0);
    // No read or write beyond the 8 MiB flash; no OUT data without a write.
    EXPECT_FALSE(vendorOut(device, 0xB7, {0x7FFFFF, 2}));
    EXPECT_FALSE(vendorOut(device, 0xBE, {0x800000}));
    UsbEndpoint* out = bulkEndpoint(device, false);
    out->setTimeOut(0);
    n = 4;
    EXPECT_FALSE(out->xferData(buffer.data(), n));
    EXPECT_EQ(n, 0);
}

TEST_F(UsbDeviceTest, BootLoaderTakesTheBootImageIntoRamAndTheBoardEnumeratesAnew)
{
    // The argument makes the board come up in its boot loader although its flash holds an intact
    // boot image.
    board->powerCycle(true);
    Fx3Device fx3;
    ASSERT_TRUE(fx3.isOpen());
    EXPECT_EQ(fx3.serialNumber(), L"SIMUSB_FW11");
    EXPECT_TRUE(fx3.isBootLoaderRunning());
    EXPECT_EQ(fx3.endpointCount(), 1) << "the boot loader offers no bulk endpoint";
    std::vector<uint8_t> answer;
    EXPECT_FALSE(vendorIn(fx3, 0xC1, 4, answer)) << "the boot loader knows no board request";

    const std::string missing = (firmwareFolder() / "no-such-image.img").string();
    EXPECT_EQ(fx3.downloadFw(missing, Fx3FirmwareTarget::Ram), Fx3DownloadResult::FileError);
    const std::string wrongKind = (firmwareFolder() / "Sabrel_V11.bin").string();
    // The file is intact but of the other kind, so it is read and then rejected, unlike the
    // missing file, which cannot be read at all.
    EXPECT_EQ(fx3.downloadFw(wrongKind, Fx3FirmwareTarget::Ram), Fx3DownloadResult::InvalidImage);
    EXPECT_TRUE(fx3.isBootLoaderRunning());

    const std::string image = (firmwareFolder() / "RUXA-FX3_V04.img").string();
    // The two refusals left the handle usable, so the same one carries the real download.
    EXPECT_EQ(fx3.downloadFw(image, Fx3FirmwareTarget::Ram), Fx3DownloadResult::Success);
    EXPECT_EQ(board->ramDownloads(), 1u);
    int64_t reported = 0;
    EXPECT_FALSE(vendorIn(fx3, 0xC1, 4, answer, &reported));
    EXPECT_EQ(reported, -1) << "the board is gone from this handle";

    // Off the list while it enumerates anew.
    UsbDevice probe;
    // deviceCount looks anew at each call, so this one handle can follow the board leaving and
    // returning.
    EXPECT_EQ(probe.deviceCount(), 0);
    EXPECT_FALSE(probe.isOpen());
    // 499 ms and then 1 ms pin the enumeration time at 500 ms.
    clock->advance(499ms);
    EXPECT_EQ(probe.deviceCount(), 0);
    clock->advance(1ms);
    EXPECT_EQ(probe.deviceCount(), 1);

    // The first handle stays dead after the board returns, so a new one is opened.
    Fx3Device again;
    ASSERT_TRUE(again.isOpen());
    EXPECT_FALSE(again.isBootLoaderRunning());
    EXPECT_EQ(again.endpointCount(), 3);
    ASSERT_TRUE(vendorIn(again, 0xC1, 4, answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 11, 0}));
    EXPECT_EQ(again.downloadFw(image, Fx3FirmwareTarget::Ram), Fx3DownloadResult::NotInBootLoader);

    // A board whose flash holds no intact boot image powers up in its boot loader.
    board->setFlashBytes(40, {'#'});
    board->powerCycle();
    EXPECT_TRUE(board->isBootLoaderRunning());
    // A closed handle also answers false, so false does not prove that the firmware is running.
    EXPECT_FALSE(again.isBootLoaderRunning()) << "the power cycle closed the handle";
    // Opens without moving the clock: after a power cycle the board is listed at once, unlike
    // after a download to RAM.
    ASSERT_TRUE(again.open(0));
    EXPECT_TRUE(again.isBootLoaderRunning());
}

// The kit reads the image file it is to download the way the device
// library reads every firmware file: whatever stands there in place of an
// image is refused at once and unread, and the boot loader keeps waiting.
TEST_F(UsbDeviceTest, HostileStandInsForABootImageAreRefusedQuickly)
{
    board->powerCycle(true);
    Fx3Device fx3;
    ASSERT_TRUE(fx3.isBootLoaderRunning());
    tavu_test::TempFolder folder("tavu_fx3_");
    // Carries the name of the real image, so the name cannot be the ground for a refusal.
    const std::string path = folder.file("RUXA-FX3_V04.img");
    for (const tavu_test::HostileFile& file : tavu_test::hostileFiles()) {
        SCOPED_TRACE(file.name);
        tavu_test::placeHostileFile(file, path);
        // Starts as Success, a value no round may end with, so a download that never ran would
        // show.
        Fx3DownloadResult result = Fx3DownloadResult::Success;
        EXPECT_TRUE(tavu_test::readsBounded(
            path, [&] { result = fx3.downloadFw(path, Fx3FirmwareTarget::Ram); }));
        // Garbage can be read and fails as an image; the other kinds already fail as files.
        EXPECT_EQ(result,
            file.kind == tavu_test::HostileFile::Garbage ? Fx3DownloadResult::InvalidImage
                                                         : Fx3DownloadResult::FileError);
        // The next round uses the same handle, so a refusal must leave both it and the boot loader
        // as they were.
        EXPECT_TRUE(fx3.isBootLoaderRunning());
    }
}

TEST_F(UsbDeviceTest, CommandMessagesAreLittleEndianRegisterWritesThatTakeEffectAtOnce)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice device;
    // Sampling-rate index 3 (5 MHz) in bits 1-4 of word 0; -64 mV holding.
    const std::vector<uint8_t> message = commandMessage(0, {{0, 3u << 1}, {127, 0xFFFFFC00}});
    int64_t moved = 0;
    ASSERT_TRUE(bulkOut(device, message, &moved));
    EXPECT_EQ(moved, static_cast<int64_t>(message.size()));
    // Register r fills words 2r (low half) and 2r + 1 (high half), so register 127 lands in words
    // 254 and 255, the upper one holding the sign extension.
    std::vector<uint16_t> image = board->registerImage();
    ASSERT_EQ(image.size(), 260u);
    EXPECT_EQ(image[0], 6);
    EXPECT_EQ(image[1], 0);
    EXPECT_EQ(image[254], 0xFC00);
    EXPECT_EQ(image[255], 0xFFFF);
    EXPECT_EQ(board->samplingRateHz(), 5e6);
    auto messages = board->commandMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0u);
    ASSERT_EQ(messages[0].writes.size(), 2u);
    EXPECT_EQ(messages[0].writes[1].reg, 127u);
    EXPECT_EQ(messages[0].writes[1].value, 0xFFFFFC00u);

    // A message split over three transfers acts once it is complete.
    const std::vector<uint8_t> split = commandMessage(0, {{1, 0x00020003}});
    ASSERT_TRUE(bulkOut(device, std::vector<uint8_t>(split.begin(), split.begin() + 5)));
    ASSERT_TRUE(bulkOut(device, std::vector<uint8_t>(split.begin() + 5, split.begin() + 12)));
    // The header has arrived and announces one write, but nothing is applied before that write is
    // there.
    EXPECT_EQ(board->registerImage()[2], 0);
    ASSERT_TRUE(bulkOut(device, std::vector<uint8_t>(split.begin() + 12, split.end())));
    image = board->registerImage();
    EXPECT_EQ(image[2], 3);
    EXPECT_EQ(image[3], 2);

    // Stray bytes before a message are skipped.
    std::vector<uint8_t> stray = {0x01, 0x02, 0x03};
    const std::vector<uint8_t> next = commandMessage(0, {{2, 7}});
    stray.insert(stray.end(), next.begin(), next.end());
    ASSERT_TRUE(bulkOut(device, stray));
    // The board drops bytes until it meets the sync word, and counts them.
    EXPECT_EQ(board->skippedCommandBytes(), 3u);
    EXPECT_EQ(board->registerImage()[4], 7);

    // A register beyond the image rejects the whole message.
    ASSERT_TRUE(bulkOut(device, commandMessage(0, {{3, 9}, {130, 1}})));
    EXPECT_EQ(board->rejectedCommandMessages(), 1u);
    EXPECT_EQ(board->registerImage()[6], 0);

    // The trigger message starts a protocol and writes no register.
    ASSERT_TRUE(bulkOut(device, commandMessage(1, {{64, 1}})));
    EXPECT_EQ(board->protocolStarts(), 1u);
    // Register 64 would be word 128, so the pair in a trigger message is not stored.
    EXPECT_EQ(board->registerImage()[128], 0);
    messages = board->commandMessages();
    // Four messages were accepted: the first, the split one, the one after the stray bytes and the
    // trigger. The rejected one is not in the list.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages.back().type, 1u);
}

TEST_F(UsbDeviceTest, FramesAreBigEndianWithA32BitSyncAndPacedAtTheSelectedRate)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice device;
    UsbEndpoint* in = bulkEndpoint(device, true);
    ASSERT_NE(in, nullptr);
    // 1.25 MHz (index 5) and 80 mV holding (1280 codes of 0.0625 mV).
    ASSERT_TRUE(bulkOut(device, commandMessage(0, {{0, 5u << 1}, {127, 1280}})));
    // Starts from an empty board; bytes held from before would let the read below end too early.
    EXPECT_TRUE(in->reset());

    auto read = startRead(in, 2 * FrameBytes);
    // Without this wait the clock could move before the read has begun, and the timing checks
    // would depend on thread scheduling.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(FramePeriodAt1p25MHz);
    EXPECT_TRUE(stillWaiting(read)) << "one frame is not two";
    // The finished frame of 4104 bytes stays with the board until the whole request can be met.
    EXPECT_EQ(board->pendingBytes(), FrameBytes);
    // Stops one nanosecond before the second frame is due, so that the next step finds the exact
    // moment.
    clock->advance(FramePeriodAt1p25MHz - 1ns);
    EXPECT_TRUE(stillWaiting(read));
    clock->advance(1ns);
    const ReadResult result = read.get();
    ASSERT_TRUE(result.first);
    const std::vector<uint8_t>& bytes = result.second;
    ASSERT_EQ(bytes.size(), 2 * FrameBytes);

    // Sync 0x5AA55AA5, type 0, 2048 words, most significant byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
        (std::vector<uint8_t>{0x5A, 0xA5, 0x5A, 0xA5, 0x00, 0x00, 0x08, 0x00}));
    // The second argument is needed because the default is a two-byte sync, which would misplace
    // the type and length.
    const auto frames = parseFrames(bytes, 4);
    ASSERT_EQ(frames.size(), 2u);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA55AA5u);
        EXPECT_EQ(f.type, 0);
        ASSERT_EQ(f.payload.size(), 2048u);
        // 1024 voltages, then 1024 currents.
        for (std::size_t s = 0; s < 1024; ++s) {
            // The samples are signed words, and the tolerance of 2 codes is 0.125 mV.
            EXPECT_NEAR(static_cast<int16_t>(f.payload[s]), 1280, 2) << s;
        }
    }
    // The step to 80 mV charges the membrane: a large capacitive current
    // that has decayed to the small leak current a frame later.
    const int16_t first = static_cast<int16_t>(frames[0].payload[1024]);
    const int16_t last = static_cast<int16_t>(frames[1].payload[2047]);
    // One current code is about 3.05 pA, so 1000 codes are roughly 3 nA.
    EXPECT_GT(first, 1000);
    EXPECT_LT(std::abs(last), first / 4);
    EXPECT_EQ(board->deliveredBytes(), 2 * FrameBytes);

    // A transfer that times out answers the bytes that did arrive.
    in->setTimeOut(1);
    auto partial = startRead(in, 2 * FrameBytes);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // In 1 ms one frame of 819.2 us is complete and the second is not, so the transfer fails but
    // still hands over 4104 bytes.
    clock->advance(1ms);
    const ReadResult late = partial.get();
    EXPECT_FALSE(late.first);
    EXPECT_EQ(late.second.size(), FrameBytes);

    // Resetting the IN endpoint drops what the board held.
    clock->advance(FramePeriodAt1p25MHz);
    EXPECT_GT(board->pendingBytes(), 0u);
    EXPECT_TRUE(in->reset());
    EXPECT_EQ(board->pendingBytes(), 0u);
}

TEST_F(UsbDeviceTest, SeveralHandlesUseOneBoardAtOnce)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice streaming;
    UsbDevice control;
    EXPECT_EQ(board->openHandles(), 2u);
    UsbEndpoint* in = bulkEndpoint(streaming, true);
    // Asks for 1 MiB while the clock stands still, so the read stays blocked until something else
    // ends it.
    auto read = startRead(in, 1u << 20);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));

    // The second handle is served while the first one waits for data.
    std::vector<uint8_t> answer;
    ASSERT_TRUE(vendorIn(control, 0xC1, 4, answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 11, 0}));
    // The command comes through the other handle: the sampling rate belongs to the board, not to
    // the handle that streams.
    ASSERT_TRUE(bulkOut(control, commandMessage(0, {{0, 5u << 1}})));
    EXPECT_EQ(board->samplingRateHz(), 1.25e6);
    Fx3Device fx3;
    EXPECT_FALSE(fx3.isBootLoaderRunning());
    EXPECT_EQ(board->openHandles(), 3u);

    // Aborting the endpoint ends the waiting transfer.
    EXPECT_TRUE(in->abort());
    EXPECT_FALSE(read.get().first);
    EXPECT_EQ(board->endpointAborts(), 1u);

    // Closing a handle from another thread ends its waiting transfer; the
    // other handles go on, and the closed handle's endpoints only fail.
    read = startRead(in, 1u << 20);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // Called from the test thread while the read thread is inside the transfer; close() has to
    // wake it, or get() would hang.
    streaming.close();
    EXPECT_FALSE(read.get().first);
    EXPECT_EQ(board->openHandles(), 2u);
    std::vector<uint8_t> buffer(16);
    int64_t n = 16;
    // The endpoint object must outlive close(), since callers may still hold its pointer. The
    // count is 0 and not -1 because the board itself is still there.
    EXPECT_FALSE(in->xferData(buffer.data(), n));
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(vendorIn(control, 0xC1, 4, answer));
}

TEST_F(UsbDeviceTest, LostBoardEndsItsHandlesAndReturnsPoweredUp)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice device;
    int64_t reported = 0;
    auto read = startRead(bulkEndpoint(device, true), 1u << 20, &reported);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // Taken before the loss, to compare with the flash after the board has returned.
    const std::vector<uint8_t> info = board->boardInfo();

    board->loseBoard();
    EXPECT_FALSE(read.get().first);
    // The read thread writes this variable, so it may be read only after get() has returned.
    EXPECT_EQ(reported, -1);
    std::vector<uint8_t> answer;
    EXPECT_FALSE(vendorIn(device, 0xC1, 4, answer, &reported));
    EXPECT_EQ(reported, -1);
    UsbDevice probe;
    EXPECT_EQ(probe.deviceCount(), 0);
    EXPECT_FALSE(probe.isOpen());

    board->returnBoard();
    EXPECT_EQ(probe.deviceCount(), 1);
    // A handle is tied to the connection it was opened on; the return of the board does not revive
    // it, only a new open does.
    EXPECT_FALSE(vendorIn(device, 0xC1, 4, answer, &reported)) << "an old handle stays dead";
    EXPECT_EQ(reported, -1);
    ASSERT_TRUE(device.open(0));
    ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
    EXPECT_EQ(vendorByte(device, 0xB4), 0) << "the FPGA lost its configuration with the power";
    EXPECT_EQ(board->boardInfo(), info) << "the flash keeps its content";

    // Pulled out of the registry and plugged back in: the same.
    SimulatedDeviceRegistry::global().detach(board->serial());
    EXPECT_FALSE(vendorIn(device, 0xC1, 4, answer, &reported));
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(probe.deviceCount(), 0);
    // The fixture's pointer kept the board object alive while it was detached, so the same object
    // goes back.
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
    EXPECT_EQ(probe.deviceCount(), 1);
}

TEST_F(UsbDeviceTest, UnresponsiveBoardFailsEachTransferAfterItsTimeOut)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice device;
    board->setUnresponsive(true);
    EXPECT_EQ(device.deviceCount(), 1) << "still listed";

    int result = 0;
    // The test set no time-out on the control endpoint, so 1000 ms is what a request waits when
    // none is chosen.
    EXPECT_EQ(clock->runDriven([&] { result = vendorByte(device, 0xB4); }), 1000ms);
    EXPECT_EQ(result, -1);

    UsbEndpoint* in = bulkEndpoint(device, true);
    in->setTimeOut(2000);
    std::vector<uint8_t> buffer(4096);
    int64_t n = 4096;
    // Starts as true so that the failure below must come from the transfer.
    bool ok = true;
    EXPECT_EQ(clock->runDriven([&] { ok = in->xferData(buffer.data(), n); }), 2000ms);
    EXPECT_FALSE(ok);
    // 0 and not -1: the board does not answer but is still connected, and the handle works again
    // afterwards.
    EXPECT_EQ(n, 0);

    board->setUnresponsive(false);
    EXPECT_EQ(vendorByte(device, 0xB4), 1);
}

TEST_F(UsbDeviceTest, VendorRequestFaultsAndOpenFailure)
{
    UsbDevice device;
    std::vector<uint8_t> answer;

    // The count is used up by one matching request, so the second one gets the normal answer.
    board->injectRequestFault(0xB4, 1, Board::RequestFault::Stall);
    EXPECT_EQ(vendorByte(device, 0xB4), -1);
    EXPECT_EQ(vendorByte(device, 0xB4), 0);

    board->injectRequestFault(
        0xC1, 2, Board::RequestFault::Garbage, {0x55, 0x66, 0x77, 0x88, 0x99});
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
        // Five bytes were given but the request asks for four, so the fifth is cut off.
        EXPECT_EQ(answer, (std::vector<uint8_t>{0x55, 0x66, 0x77, 0x88}));
    }
    ASSERT_TRUE(vendorIn(device, 0xC1, 4, answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{11, 1, 11, 0}));

    // Acknowledged but not acted on.
    board->injectRequestFault(0xBF, 1, Board::RequestFault::Ignore);
    EXPECT_TRUE(vendorOut(device, 0xBF));
    // Still 2, as before any load: the host saw success although no load began.
    EXPECT_EQ(vendorByte(device, 0xB1), 2);
    EXPECT_EQ(board->fpgaLoads(), 0u);
    // An OUT request has no answer to fill with garbage, so it is acknowledged and dropped;
    // otherwise the status would show the latch, 0x02.
    board->injectRequestFault(0xB9, 1, Board::RequestFault::Garbage);
    EXPECT_TRUE(vendorOut(device, 0xB9));
    EXPECT_EQ(vendorByte(device, 0xBB), 0);

    // Any code; a count of 0 clears a code's faults.
    board->injectRequestFault(Board::AnyRequest, 3, Board::RequestFault::Stall);
    EXPECT_EQ(vendorByte(device, 0xBB), -1);
    EXPECT_FALSE(vendorIn(device, 0xC1, 4, answer));
    EXPECT_FALSE(vendorOut(device, 0xB9));
    EXPECT_EQ(vendorByte(device, 0xBB), 0);
    board->injectRequestFault(0xC1, 5, Board::RequestFault::Stall);
    board->injectRequestFault(0xC1, 0, Board::RequestFault::Stall);
    EXPECT_TRUE(vendorIn(device, 0xC1, 4, answer));

    board->setOpenFails(true);
    // The board stays listed although it cannot be opened, so a count above zero does not promise
    // an open handle.
    UsbDevice refused;
    EXPECT_EQ(refused.deviceCount(), 1);
    EXPECT_FALSE(refused.isOpen());
    EXPECT_FALSE(refused.open(0));
    // Lifts the open failure as well, not just the request faults.
    board->clearFaults();
    EXPECT_TRUE(refused.open(0));
}

TEST_F(UsbDeviceTest, BulkTransferFaults)
{
    ASSERT_TRUE(board->setFpgaConfigured(true));
    UsbDevice device;
    const std::vector<uint8_t> message = commandMessage(0, {{5, 0x00010001}});

    // Refused transfers take nothing; the one after them goes through.
    board->refuseBulkOut(10);
    // Neither 0 nor -1, so the 0 checked below must have been written by the transfer.
    int64_t moved = -5;
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(bulkOut(device, message, &moved));
        EXPECT_EQ(moved, 0);
    }
    EXPECT_TRUE(board->commandMessages().empty());
    EXPECT_TRUE(bulkOut(device, message, &moved));
    EXPECT_EQ(board->commandMessages().size(), 1u);

    // A transfer that moves part of a message fails; the bytes it moved
    // stay with the board and the rest completes the message.
    board->shortenBulkOut(1, 12);
    const std::vector<uint8_t> second = commandMessage(0, {{6, 2}});
    EXPECT_FALSE(bulkOut(device, second, &moved));
    EXPECT_EQ(moved, 12);
    EXPECT_EQ(board->commandMessages().size(), 1u);
    // Resumes at the byte after those already moved, since the board kept the first 12.
    EXPECT_TRUE(bulkOut(device, std::vector<uint8_t>(second.begin() + 12, second.end())));
    EXPECT_EQ(board->commandMessages().size(), 2u);
    EXPECT_EQ(board->registerImage()[12], 2);

    // IN: a failed transfer, then a short one.
    UsbEndpoint* in = bulkEndpoint(device, true);
    // At 40 MHz a frame takes 1024 / 40e6 s = 25.6 us, so three frames are ready and the reads
    // below need not wait.
    clock->advance(100us);
    board->failBulkIn(1);
    std::vector<uint8_t> buffer(FrameBytes);
    int64_t n = static_cast<int64_t>(buffer.size());
    EXPECT_FALSE(in->xferData(buffer.data(), n));
    EXPECT_EQ(n, 0);
    board->shortenBulkIn(1, 100);
    n = static_cast<int64_t>(buffer.size());
    // A shortened IN transfer succeeds with its count, while a shortened OUT transfer fails.
    EXPECT_TRUE(in->xferData(buffer.data(), n));
    EXPECT_EQ(n, 100);
    // The data still begins with a sync word, so the failed transfer did not use up part of a
    // frame.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
        (std::vector<uint8_t>{0x5A, 0xA5, 0x5A, 0xA5}));
}

TEST_F(UsbDeviceTest, FlashFaultsAtAChosenAddress)
{
    UsbDevice device;
    std::vector<uint8_t> bytes;

    // One erase of the sector is ignored, the next one works.
    ASSERT_TRUE(writeFlash(device, 0x90000, {0x00}));
    board->injectFlashFault(Board::FlashFault::EraseIgnored, 0x90000, 0x90001);
    // The helper's checks pass here too: latch, busy time and final status look normal, and only
    // the content shows the fault.
    eraseSector(device, 0x90000);
    ASSERT_TRUE(readFlash(device, 0x90000, 1, bytes));
    EXPECT_EQ(bytes[0], 0x00);
    eraseSector(device, 0x90000);
    ASSERT_TRUE(readFlash(device, 0x90000, 1, bytes));
    EXPECT_EQ(bytes[0], 0xFF);

    // A write that leaves two bytes unprogrammed, then one that corrupts.
    board->injectFlashFault(Board::FlashFault::WriteIgnored, 0x90002, 0x90004);
    ASSERT_TRUE(writeFlash(device, 0x90000, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(readFlash(device, 0x90000, 6, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 5, 6}));
    board->injectFlashFault(Board::FlashFault::WriteCorrupted, 0xA0000, 0xA0001);
    ASSERT_TRUE(writeFlash(device, 0xA0000, {0x10, 0x10}));
    ASSERT_TRUE(readFlash(device, 0xA0000, 2, bytes));
    // The fault covers one address, so only the first 0x10 turns into 0x11.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x10}));
    // Both faults were used up.
    eraseSector(device, 0x90000);
    ASSERT_TRUE(writeFlash(device, 0x90000, {1, 2, 3, 4}));
    ASSERT_TRUE(readFlash(device, 0x90000, 4, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

    // A flash that stays busy takes nothing.
    board->setFlashStuckBusy(true);
    // Far beyond the 50 ms an erase takes, so this cannot be an ordinary busy phase.
    clock->advance(10s);
    EXPECT_EQ(vendorByte(device, 0xBB), 0x01);
    EXPECT_FALSE(vendorOut(device, 0xB7, {0x90000, 4}));
    board->setFlashStuckBusy(false);
    EXPECT_EQ(vendorByte(device, 0xBB), 0x00);
}

TEST_F(UsbDeviceTest, EventHookPlacesAFaultAtAChosenStep)
{
    // The board is unplugged when the second flash write starts.
    int writes = 0;
    // The board stores the hook, so a shared pointer captured in it would make the board keep
    // itself alive.
    Board* b = board.get();
    board->setEventHook([&writes, b](const Board::Event& e) {
        // The counter comes last in the condition, so only write requests raise it; writeFlash
        // sends one per call.
        if (e.kind == Board::Event::Kind::VendorRequest && e.request == 0xBA && ++writes == 2) {
            b->loseBoard();
        }
    });
    UsbDevice device;
    ASSERT_TRUE(writeFlash(device, 0x90000, {1, 2, 3}));
    int64_t reported = 0;
    // The hook runs while this request is being handled, so the request that triggers the loss
    // already reports -1.
    EXPECT_FALSE(vendorOut(device, 0xBA, {0x90010, 3}, &reported));
    EXPECT_EQ(reported, -1);
    std::vector<uint8_t> data = {4, 5, 6};
    int64_t n = 3;
    EXPECT_FALSE(bulkEndpoint(device, false)->xferData(data.data(), n));
    EXPECT_EQ(n, -1);
    board->returnBoard();
    ASSERT_TRUE(device.open(0));
    std::vector<uint8_t> bytes;
    // The write finished before the loss is still in the flash. Reading uses another request code
    // and does not raise the counter.
    ASSERT_TRUE(readFlash(device, 0x90000, 3, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

    // The FX3 drops into its boot loader just as an FX3 handle opens it.
    board->setEventHook([b](const Board::Event& e) {
        if (e.kind == Board::Event::Kind::Open && e.fx3Handle) {
            b->powerCycle(true);
        }
    });
    UsbDevice plain;
    EXPECT_TRUE(plain.isOpen());
    EXPECT_FALSE(board->isBootLoaderRunning());
    Fx3Device fx3;
    // A handle closed by a power cycle would answer false, so true shows that this one opened onto
    // the board after the switch.
    EXPECT_TRUE(fx3.isBootLoaderRunning());
    board->setEventHook(nullptr);
}
