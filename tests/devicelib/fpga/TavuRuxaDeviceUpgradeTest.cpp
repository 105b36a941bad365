// The firmware upgrade of the USB data board against the simulated board's
// flash, on the manual clock: the flash after a good upgrade, the boot image
// and boot-loader cases, files refused before anything is written, and a
// fault at each stage after which the board still reports its old version,
// is offered the upgrade again and takes it.

#include "devicelib/core/Clock.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"
#include "support/HostileFiles.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedUsbDataBoard;
using sim::SimulatedUsbFirmwareImage;
using tavu_test::firmwareFolder;
using tavu_test::makeUsbBoard;
using Board = SimulatedUsbDataBoard;
namespace fs = std::filesystem;

constexpr uint32_t RecordAddress = 0x80000;
constexpr uint32_t FpgaRecordAddress = 0x80100;

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at = 0)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)
        | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(SimulatedUsbFirmwareImage::readFile(path.string(), bytes)) << path;
    return bytes;
}

void writeRandom(const fs::path& path, std::size_t n)
{
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    ASSERT_TRUE(SimulatedUsbFirmwareImage::writeFile(path.string(), bytes));
}

// Runs in a folder of its own whose FW folder holds the two images, with a
// board of old firmware (version 8) attached.
class TavuRuxaDeviceUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillFirmwareFolder();

        SimulatedDeviceRegistry::global().clear();
        board = makeUsbBoard("SIMUSB_FW08", 8);
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
    }

    void TearDown() override { SimulatedDeviceRegistry::global().clear(); }

    // The FW folder anew, holding these images only.
    void fillFirmwareFolder(
        std::initializer_list<const char*> names = {"RUXA-FX3_V04.img", "Sabrel_V11.bin"})
    {
        fs::remove_all(folder / "FW");
        fs::create_directories(folder / "FW");
        for (const char* name : names) {
            fs::copy_file(firmwareFolder() / name, folder / "FW" / name);
        }
    }

    ErrorCodes_t upgrade()
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = TavuRuxaDevice::upgradeDevice("SIMUSB_FW08"); });
        return result;
    }

    // Connects the board and disconnects it again; answers the connection's
    // result.
    ErrorCodes_t connect()
    {
        MessageDispatcher* device = nullptr;
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven(
            [&] { result = TavuRuxaDevice::connectDevice("SIMUSB_FW08", device, "FW"); });
        if (device != nullptr) {
            clock->runDriven([&] { device->disconnect(); });
            delete device;
        }
        return result;
    }

    int32_t reportedFw()
    {
        int32_t v = 0, s = 0, f = 0;
        TavuRuxaDevice::getDeviceInfo("SIMUSB_FW08", v, s, f);
        return f;
    }

    // The 0xBA requests seen: {address, length}.
    std::vector<std::pair<uint32_t, uint32_t>> flashWrites() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const Board::VendorRequestRecord& r : board->vendorRequests()) {
            if (r.request == 0xBA && r.data.size() == 8) {
                writes.emplace_back(le32(r.data), le32(r.data, 4));
            }
        }
        return writes;
    }

    std::size_t requests(uint8_t code) const
    {
        std::size_t n = 0;
        for (const Board::VendorRequestRecord& r : board->vendorRequests()) {
            n += r.request == code ? 1 : 0;
        }
        return n;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder temp{"tavu_ruxa_upgrade_"};
    fs::path folder{temp.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder};
    std::shared_ptr<Board> board;
};

TEST_F(TavuRuxaDeviceUpgradeTest, WritesTheFpgaImageThenTheRecordAndTheBoardConnects)
{
    ASSERT_EQ(TavuRuxaDevice::isDeviceUpgradable("SIMUSB_FW08"), Success);
    const std::vector<uint8_t> recordBefore = board->boardInfo();
    board->clearLogs();

    ASSERT_EQ(upgrade(), Success);
    EXPECT_EQ(board->openHandles(), 0u);

    // The FPGA region first, the record last; the boot image is recent.
    // The record with the new version is written only once the image it
    // names is in the flash: written first, an upgrade cut short would
    // leave a board that claims the new firmware over a half-written
    // image, is no longer offered the upgrade, and does not load its FPGA.
    EXPECT_EQ(flashWrites(),
        (std::vector<std::pair<uint32_t, uint32_t>>{{0x80000, 0x400000}, {0x80000, 0x10000}}));
    // The FPGA region's 64 sectors are erased from the last to the first:
    // the first holds the board information, which is thus erased only just
    // before it is programmed again.
    std::vector<uint32_t> erased;
    for (const Board::VendorRequestRecord& r : board->vendorRequests()) {
        if (r.request == 0xBA) {
            break;
        }
        if (r.request == 0xBE && r.data.size() == 4) {
            erased.push_back(le32(r.data));
        }
    }
    ASSERT_EQ(erased.size(), 64u);
    for (std::size_t i = 0; i < erased.size(); ++i) {
        EXPECT_EQ(erased[i], 0x80000 + 0x10000 * (63 - i)) << i;
    }
    // The record: firmware version 11, every other byte kept.
    std::vector<uint8_t> expectedRecord = recordBefore;
    expectedRecord[2] = 11;
    EXPECT_EQ(board->boardInfo(), expectedRecord);
    // The FPGA record: the file's length, little-endian, then its bytes.
    const std::vector<uint8_t> image = fileBytes(folder / "FW" / "Sabrel_V11.bin");
    const std::vector<uint8_t> stored
        = board->flashBytes(FpgaRecordAddress, static_cast<uint32_t>(image.size() + 4));
    EXPECT_EQ(le32(stored), image.size());
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.end()), image);

    EXPECT_EQ(reportedFw(), 11);
    EXPECT_EQ(TavuRuxaDevice::isDeviceUpgradable("SIMUSB_FW08"), ErrorFwUpToDate);
    DeviceTypes_t type = TypeSabrelOldFw;
    EXPECT_EQ(TavuRuxaDevice::getDeviceType("SIMUSB_FW08", type), Success);
    EXPECT_EQ(type, TypeSabrel_V01);

    // The board now loads the new image from its flash.
    MessageDispatcher* device = nullptr;
    ErrorCodes_t connected = ErrorUnknown;
    clock->runDriven(
        [&] { connected = TavuRuxaDevice::connectDevice("SIMUSB_FW08", device, "FW"); });
    EXPECT_EQ(connected, Success);
    ASSERT_NE(device, nullptr);
    device->disconnect();
    delete device;
}

TEST_F(TavuRuxaDeviceUpgradeTest, OldBootImageIsRewrittenFirstAndItsRevisionRecorded)
{
    board->setBootImageRevision(3);
    board->clearLogs();
    ASSERT_EQ(upgrade(), Success);
    const std::vector<std::pair<uint32_t, uint32_t>> writes = flashWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], (std::pair<uint32_t, uint32_t>{0x0, 0x80000}));
    const std::vector<uint8_t> boot = fileBytes(folder / "FW" / "RUXA-FX3_V04.img");
    EXPECT_EQ(board->flashBytes(0, static_cast<uint32_t>(boot.size())), boot);
    EXPECT_EQ(board->identity().bootImageRevision, 4);
    EXPECT_EQ(board->identity().fwVersion, 11);
}

TEST_F(TavuRuxaDeviceUpgradeTest, BoardInItsBootLoaderGetsTheBootImageInRamFirst)
{
    bool sent = false;
    board->setEventHook([&](const Board::Event& e) {
        if (e.kind == Board::Event::Kind::Open && e.fx3Handle && !sent) {
            sent = true;
            board->powerCycle(true);
        }
    });
    ASSERT_EQ(upgrade(), Success);
    board->setEventHook(nullptr);
    EXPECT_EQ(board->ramDownloads(), 1u);
    EXPECT_EQ(reportedFw(), 11);
}

TEST_F(TavuRuxaDeviceUpgradeTest, FilesAreCheckedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        uint8_t bootRevision;
        std::function<void(const fs::path& fw)> prepare;
        ErrorCodes_t expected;
    };
    const auto resize = [](const fs::path& path, std::size_t bytes) {
        std::vector<uint8_t> content = fileBytes(path);
        content.resize(bytes, 0x00);
        ASSERT_TRUE(SimulatedUsbFirmwareImage::writeFile(path.string(), content));
    };
    const Case cases[] = {
        {"FPGA image missing", 4, [](const fs::path& fw) { fs::remove(fw / "Sabrel_V11.bin"); },
            ErrorFwNotFound},
        {"boot image missing", 3, [](const fs::path& fw) { fs::remove(fw / "RUXA-FX3_V04.img"); },
            ErrorFwNotFound},
        {"FPGA image beyond its region", 4,
            [&](const fs::path& fw) { resize(fw / "Sabrel_V11.bin", 0x400000 - 256 - 4 + 1); },
            ErrorFwUpgradeFailed},
        {"boot image beyond its region", 3,
            [&](const fs::path& fw) { resize(fw / "RUXA-FX3_V04.img", 0x80000 + 1); },
            ErrorFwUpgradeFailed},
        // Files that are not images of their kind: written, the board would
        // no longer load its FPGA, or no longer start.
        {"FPGA image of random bytes", 4,
            [&](const fs::path& fw) { writeRandom(fw / "Sabrel_V11.bin", 1000); },
            ErrorFwUpgradeFailed},
        {"FPGA image cut short", 4,
            [&](const fs::path& fw) {
                resize(fw / "Sabrel_V11.bin", fileBytes(fw / "Sabrel_V11.bin").size() - 10);
            },
            ErrorFwUpgradeFailed},
        {"boot image in place of the FPGA image", 4,
            [](const fs::path& fw) {
                fs::copy_file(fw / "RUXA-FX3_V04.img", fw / "Sabrel_V11.bin",
                    fs::copy_options::overwrite_existing);
            },
            ErrorFwUpgradeFailed},
        {"FPGA image with bytes after it", 4,
            [](const fs::path& fw) {
                std::ofstream(fw / "Sabrel_V11.bin", std::ios::binary | std::ios::app) << "x";
            },
            ErrorFwUpgradeFailed},
        {"boot image of random bytes", 3,
            [&](const fs::path& fw) { writeRandom(fw / "RUXA-FX3_V04.img", 1000); },
            ErrorFwUpgradeFailed},
        {"boot image cut short", 3,
            [&](const fs::path& fw) {
                resize(fw / "RUXA-FX3_V04.img", fileBytes(fw / "RUXA-FX3_V04.img").size() - 10);
            },
            ErrorFwUpgradeFailed},
        {"FPGA image in place of the boot image", 3,
            [](const fs::path& fw) {
                fs::copy_file(fw / "Sabrel_V11.bin", fw / "RUXA-FX3_V04.img",
                    fs::copy_options::overwrite_existing);
            },
            ErrorFwUpgradeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillFirmwareFolder();
        c.prepare(folder / "FW");
        board->setBootImageRevision(c.bootRevision);
        const std::vector<uint8_t> flashBefore = board->flashBytes(0, 0x180000);
        board->clearLogs();

        EXPECT_EQ(upgrade(), c.expected);
        EXPECT_EQ(requests(0xBE), 0u) << "nothing erased";
        EXPECT_EQ(requests(0xBA), 0u) << "nothing written";
        EXPECT_TRUE(board->flashBytes(0, 0x180000) == flashBefore);
        EXPECT_EQ(board->openHandles(), 0u);
        // The board keeps its firmware: it loads its FPGA from its flash,
        // is identified as before and is still offered the upgrade.
        EXPECT_TRUE(board->setFpgaConfigured(true));
        board->setFpgaConfigured(false);
        EXPECT_EQ(reportedFw(), 8);
        EXPECT_EQ(connect(), ErrorFwNotCompatible);
        EXPECT_EQ(TavuRuxaDevice::isDeviceUpgradable("SIMUSB_FW08"), Success);
    }
    // The largest image that fits is taken, and the good files upgrade the
    // board, which then connects.
    fillFirmwareFolder();
    ASSERT_TRUE(SimulatedUsbFirmwareImage::writeFile((folder / "FW" / "Sabrel_V11.bin").string(),
        SimulatedUsbFirmwareImage::make(
            SimulatedUsbFirmwareImage::Kind::FpgaImage, "Sabrel_V11.bin", 11, 0x400000 - 256 - 4)));
    board->setBootImageRevision(3);
    EXPECT_EQ(upgrade(), Success);
    EXPECT_EQ(le32(board->flashBytes(FpgaRecordAddress, 4)), 0x400000u - 256 - 4);
    EXPECT_EQ(board->identity().bootImageRevision, 4);
    EXPECT_EQ(connect(), Success);
}

// What a hook has seen of the upgrade so far.
struct Progress {
    int fpgaSectorsErased = 0;
    bool fpgaWriteStarted = false;
    bool recordWriteStarted = false;
    int fpgaChunks = 0;
    bool faulted = false;
};

bool isWriteStart(const Board::Event& e, uint32_t address, uint32_t length)
{
    return e.kind == Board::Event::Kind::VendorRequest && e.request == 0xBA && e.data.size() == 8
        && le32(e.data) == address && le32(e.data, 4) == length;
}

TEST_F(TavuRuxaDeviceUpgradeTest, FaultAtEachStageLeavesTheBoardUpgradable)
{
    struct Case {
        const char* name;
        uint8_t bootRevision;
        // Arms the fault, or answers a hook that does.
        std::function<Board::EventHook(Board& b, Progress& p)> arm;
        bool loseBoard = false;
    };
    const auto noHook = [](std::function<void(Board&)> f) {
        return [f](Board& b, Progress&) -> Board::EventHook {
            f(b);
            return nullptr;
        };
    };
    const Case cases[] = {
        // The boot image is verified like the other regions: unverified, a
        // wrongly programmed one would be recorded as the new revision and
        // the board would not start from it after its next power-up.
        {"boot image programmed wrongly", 3, noHook([](Board& b) {
             b.injectFlashFault(Board::FlashFault::WriteCorrupted, 0x20, 0x30);
         })},
        {"boot image sector not erased", 3,
            noHook([](Board& b) { b.injectRequestFault(0xBE, 4, Board::RequestFault::Stall); })},
        {"FPGA sector not erased", 4, noHook([](Board& b) {
             b.injectFlashFault(Board::FlashFault::EraseIgnored, RecordAddress, 0x90000);
         })},
        {"FPGA image programmed wrongly", 4, noHook([](Board& b) {
             b.injectFlashFault(Board::FlashFault::WriteCorrupted, 0x80110, 0x80120);
         })},
        {"flash busy for good after an erase", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    if (e.kind == Board::Event::Kind::VendorRequest && e.request == 0xBE
                        && !p.faulted) {
                        p.faulted = true;
                        b.setFlashStuckBusy(true);
                    }
                };
            }},
        {"board unplugged while the FPGA image is written", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    p.fpgaWriteStarted = p.fpgaWriteStarted || isWriteStart(e, 0x80000, 0x400000);
                    if (p.fpgaWriteStarted && e.kind == Board::Event::Kind::BulkOut
                        && ++p.fpgaChunks == 3) {
                        b.loseBoard();
                    }
                };
            },
            true},
        // The sectors are erased from the last one: the first, with the
        // board information, is still intact.
        {"board unplugged while the FPGA region is erased", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    if (e.kind == Board::Event::Kind::VendorRequest && e.request == 0xBE
                        && e.data.size() == 4 && le32(e.data) >= RecordAddress
                        && ++p.fpgaSectorsErased == 10) {
                        b.loseBoard();
                    }
                };
            },
            true},
        {"board stops answering while the FPGA image is verified", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    p.fpgaWriteStarted = p.fpgaWriteStarted || isWriteStart(e, 0x80000, 0x400000);
                    if (p.fpgaWriteStarted && e.kind == Board::Event::Kind::VendorRequest
                        && e.request == 0xB7 && !p.faulted) {
                        p.faulted = true;
                        b.setUnresponsive(true);
                    }
                };
            }},
        {"record programmed wrongly", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    if (isWriteStart(e, 0x80000, 0x10000) && !p.faulted) {
                        p.faulted = true;
                        b.injectFlashFault(Board::FlashFault::WriteCorrupted, 0x80002, 0x80003);
                    }
                };
            }},
        {"record write refused after its sector was erased", 4,
            [](Board& b, Progress& p) -> Board::EventHook {
                return [&b, &p](const Board::Event& e) {
                    if (isWriteStart(e, 0x80000, 0x10000) && !p.faulted) {
                        p.faulted = true;
                        b.refuseBulkOut(10);
                    }
                };
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board of old firmware each time.
        SimulatedDeviceRegistry::global().clear();
        board = makeUsbBoard("SIMUSB_FW08", 8);
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
        board->setBootImageRevision(c.bootRevision);
        Progress progress;
        board->setEventHook(c.arm(*board, progress));

        EXPECT_EQ(upgrade(), ErrorFwUpgradeFailed);
        board->setEventHook(nullptr);
        board->clearFaults();
        if (c.loseBoard) {
            board->returnBoard();
        }
        EXPECT_EQ(board->openHandles(), 0u);

        // Still the old version, offered the upgrade, which now goes through.
        EXPECT_EQ(reportedFw(), 8);
        EXPECT_EQ(board->identity().bootImageRevision, c.bootRevision);
        EXPECT_EQ(TavuRuxaDevice::isDeviceUpgradable("SIMUSB_FW08"), Success);
        EXPECT_EQ(upgrade(), Success);
        EXPECT_EQ(reportedFw(), 11);
        EXPECT_EQ(board->identity().bootImageRevision, 4);
        EXPECT_TRUE(board->setFpgaConfigured(true)) << "the FPGA image in the flash is intact";
        board->setFpgaConfigured(false);
    }
}

// Whatever stands in the firmware folder in place of either image is
// refused without waiting for a writer and without being read whole, and
// nothing of the flash is touched.
TEST_F(TavuRuxaDeviceUpgradeTest, HostileStandInsForTheImagesAreRefusedQuickly)
{
    struct Target {
        const char* file;
        uint8_t bootRevision; // below 4: the boot image is read too
    };
    const Target targets[] = {{"Sabrel_V11.bin", 4}, {"RUXA-FX3_V04.img", 3}};
    for (const Target& target : targets) {
        for (const tavu_test::HostileFile& file : tavu_test::hostileFiles()) {
            SCOPED_TRACE(std::string(target.file) + ": " + file.name);
            fillFirmwareFolder();
            const fs::path path = folder / "FW" / target.file;
            tavu_test::placeHostileFile(file, path);
            board->setBootImageRevision(target.bootRevision);
            const std::vector<uint8_t> flashBefore = board->flashBytes(0, 0x180000);
            board->clearLogs();

            ErrorCodes_t result = ErrorUnknown;
            EXPECT_TRUE(tavu_test::readsBounded(path, [&] { result = upgrade(); }));
            EXPECT_EQ(result,
                file.kind == tavu_test::HostileFile::NotRegular ? ErrorFwNotFound
                                                                : ErrorFwUpgradeFailed);
            EXPECT_EQ(requests(0xBE), 0u) << "nothing erased";
            EXPECT_EQ(requests(0xBA), 0u) << "nothing written";
            EXPECT_TRUE(board->flashBytes(0, 0x180000) == flashBefore);
            EXPECT_EQ(board->openHandles(), 0u);
        }
    }
}

// A board found running its FX3 boot loader is sent the boot image of the
// firmware folder only when that file is one; anything else is not
// downloaded, and the board, answering no request and offering no bulk
// endpoint, is neither identified nor programmed.
TEST_F(TavuRuxaDeviceUpgradeTest, BoardInItsBootLoaderIsSentNothingButABootImage)
{
    std::vector<tavu_test::HostileFile> standIns = tavu_test::hostileFiles();
    standIns.push_back({"the FPGA image", tavu_test::HostileFile::Garbage,
        [](const fs::path& p) { fs::copy_file(firmwareFolder() / "Sabrel_V11.bin", p); }});
    for (const tavu_test::HostileFile& file : standIns) {
        SCOPED_TRACE(file.name);
        fillFirmwareFolder();
        const fs::path path = folder / "FW" / "RUXA-FX3_V04.img";
        tavu_test::placeHostileFile(file, path);
        int downloads = 0;
        bool cycled = false;
        board->setEventHook([&](const Board::Event& e) {
            if (e.kind == Board::Event::Kind::Open && e.fx3Handle && !cycled) {
                cycled = true;
                board->powerCycle(true);
            }
            downloads += e.kind == Board::Event::Kind::RamDownload ? 1 : 0;
        });
        board->clearLogs();
        ErrorCodes_t result = ErrorUnknown;
        EXPECT_TRUE(tavu_test::readsBounded(path, [&] { result = upgrade(); }));
        board->setEventHook(nullptr);
        EXPECT_NE(result, Success);
        EXPECT_EQ(downloads, 0);
        EXPECT_TRUE(board->isBootLoaderRunning());
        EXPECT_EQ(requests(0xBE), 0u) << "nothing erased";
        board->powerCycle(false);
    }
}

// Power fails while the boot image is written: the board comes back in its
// FX3 boot loader, which answers no request, so the board cannot be
// identified. It is still offered the upgrade, which starts it from the
// boot image of the firmware folder and then rewrites its flash; after the
// next power-up it starts from its own flash again.
TEST_F(TavuRuxaDeviceUpgradeTest, BoardLeftInItsBootLoaderByACutIsOfferedTheUpgradeAgain)
{
    board->setBootImageRevision(3);
    // The cut comes after region 0 was erased, before its first kilobyte
    // (which holds the whole small image) is programmed.
    bool bootWriteStarted = false;
    board->setEventHook([&](const Board::Event& e) {
        bootWriteStarted = bootWriteStarted || isWriteStart(e, 0x0, 0x80000);
        if (bootWriteStarted && e.kind == Board::Event::Kind::BulkOut && !board->isLost()) {
            board->loseBoard();
        }
    });
    EXPECT_EQ(upgrade(), ErrorFwUpgradeFailed);
    board->setEventHook(nullptr);
    board->returnBoard();
    ASSERT_TRUE(board->isBootLoaderRunning());
    DeviceTypes_t type{};
    EXPECT_EQ(TavuRuxaDevice::getDeviceType("SIMUSB_FW08", type), ErrorDeviceTypeNotRecognized);

    EXPECT_EQ(MessageDispatcher::isDeviceUpgradable("SIMUSB_FW08"), Success);
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = MessageDispatcher::upgradeDevice("SIMUSB_FW08"); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(board->ramDownloads(), 1u);

    board->powerCycle();
    EXPECT_FALSE(board->isBootLoaderRunning());
    EXPECT_EQ(board->identity().bootImageRevision, 4);
    EXPECT_EQ(reportedFw(), 11);
    EXPECT_EQ(connect(), Success);
}

// The new image is written and verified, but the FPGA does not load from
// it: the record is not rewritten, so the board still reports its former
// version and is offered the upgrade again, which goes through once the
// board loads the image.
TEST_F(TavuRuxaDeviceUpgradeTest, FpgaThatDoesNotLoadTheNewImageLeavesTheBoardUpgradable)
{
    struct Case {
        const char* name;
        std::function<void(Board& b, const fs::path& fw)> arm;
    };
    const Case cases[] = {
        {"the load fails", [](Board& b, const fs::path&) { b.setFpgaLoadFails(true); }},
        {"the load never ends", [](Board& b, const fs::path&) { b.setFpgaLoadHangs(true); }},
        // It passes for an image (the FPGA maker's sync word near its
        // start), but this board loads none but its own.
        {"an image in the FPGA maker's format",
            [](Board&, const fs::path& fw) {
                std::vector<uint8_t> bytes(2000, 0x20);
                std::fill(bytes.begin(), bytes.begin() + 32, 0xFF);
                const uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
                std::copy(std::begin(sync), std::end(sync), bytes.begin() + 32);
                ASSERT_TRUE(
                    SimulatedUsbFirmwareImage::writeFile((fw / "Sabrel_V11.bin").string(), bytes));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceRegistry::global().clear();
        board = makeUsbBoard("SIMUSB_FW08", 8);
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(board));
        fillFirmwareFolder();
        c.arm(*board, folder / "FW");

        EXPECT_EQ(upgrade(), ErrorFwUpgradeFailed);
        board->clearFaults();
        EXPECT_EQ(board->openHandles(), 0u);
        EXPECT_EQ(reportedFw(), 8);
        EXPECT_EQ(TavuRuxaDevice::isDeviceUpgradable("SIMUSB_FW08"), Success);
        EXPECT_EQ(connect(), ErrorFwNotCompatible) << "identified as before, not up to date";

        fillFirmwareFolder();
        EXPECT_EQ(upgrade(), Success);
        EXPECT_EQ(reportedFw(), 11);
        EXPECT_EQ(connect(), Success);
    }
}

// Two boards upgraded from two threads at once take turns with the one
// flash programmer of the upgrade, and both end upgraded.
TEST_F(TavuRuxaDeviceUpgradeTest, TwoBoardsUpgradedAtOnceTakeTurns)
{
    auto other = makeUsbBoard("SIMUSB_FW08B", 8);
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(other));
    ErrorCodes_t first = ErrorUnknown;
    ErrorCodes_t second = ErrorUnknown;
    clock->runDriven([&] {
        std::thread a([&] { first = TavuRuxaDevice::upgradeDevice("SIMUSB_FW08"); });
        std::thread b([&] { second = TavuRuxaDevice::upgradeDevice("SIMUSB_FW08B"); });
        a.join();
        b.join();
    });
    EXPECT_EQ(first, Success);
    EXPECT_EQ(second, Success);
    EXPECT_EQ(board->identity().fwVersion, 11);
    EXPECT_EQ(other->identity().fwVersion, 11);
    EXPECT_EQ(board->openHandles(), 0u);
    EXPECT_EQ(other->openHandles(), 0u);
}

} // namespace
