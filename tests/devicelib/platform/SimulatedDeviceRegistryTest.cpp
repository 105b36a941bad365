/*
 * Exercises the registry that keeps simulated devices by serial, from devices attached by hand to
 * devices built from serials listed in an environment variable. A listed serial is parsed to a
 * device type, the type is looked up in the model catalogue, and attachSerials returns a text for
 * each serial it refuses. The last test uses the global registry, since the okFrontPanel calls are
 * given no registry, and runs listing, plugging and streaming side by side. The environment, the
 * model catalogue and the board serials outlive a single registry, so the tests put them back.
 */
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/SmallTestBoard.h"
#include "devicelib/platform/frontpanel/FrontPanel.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using sim::SimulatedBackEnd;
using sim::SimulatedBitstream;
using sim::SimulatedBoardModelCatalogue;
using sim::SimulatedDevice;
using sim::SimulatedDeviceFactory;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using tavu_test::parseFrames;
using tavu_test::SmallFrameBytes;
using tavu_test::smallTestBoardModel;

namespace {

// Sets (or unsets) the environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null value unsets the variable, while an empty text sets it to nothing; the registry
    // treats the two differently. The old value is copied because the pointer from getenv may not
    // survive the setenv call.
    explicit ScopedEnvironment(const char* value)
    {
        const char* old = std::getenv(SimulatedDeviceRegistry::EnvironmentVariable);
        if (old != nullptr) {
            previous_ = old;
        }
        if (value == nullptr) {
            ::unsetenv(SimulatedDeviceRegistry::EnvironmentVariable);
        } else {
            ::setenv(SimulatedDeviceRegistry::EnvironmentVariable, value, 1);
        }
    }
    ~ScopedEnvironment()
    {
        if (previous_) {
            ::setenv(SimulatedDeviceRegistry::EnvironmentVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(SimulatedDeviceRegistry::EnvironmentVariable);
        }
    }

private:
    // Empty when the variable was not set before, so the destructor can tell that from a variable
    // set to an empty text.
    std::optional<std::string> previous_;
};

// Adds nothing to the base class but the FTDI back end, which gives the registry a device that is
// not an Opal Kelly module.
class FakeFtdiDevice : public SimulatedDevice {
public:
    explicit FakeFtdiDevice(const std::string& serial)
        : SimulatedDevice(serial, SimulatedBackEnd::Ftdi)
    { }
};

// Makes a new object on each call, so attaching a second one with the same serial tests the serial
// and not the pointer.
std::shared_ptr<SimulatedOpalKellyModule> smallModule(const std::string& serial)
{
    return std::make_shared<SimulatedOpalKellyModule>(serial, smallTestBoardModel());
}

} // namespace

TEST(SimulatedDeviceRegistry, AttachFindAndDetachBySerialAndBackEnd)
{
    SimulatedDeviceRegistry registry;
    auto a = smallModule("SMALL00001");
    auto b = std::make_shared<FakeFtdiDevice>("FT000001");
    auto c = smallModule("SMALL00002");
    EXPECT_TRUE(registry.attach(a));
    EXPECT_TRUE(registry.attach(b));
    EXPECT_TRUE(registry.attach(c));
    EXPECT_FALSE(registry.attach(smallModule("SMALL00001"))); // serial taken
    EXPECT_FALSE(registry.attach(nullptr));

    // The FTDI device attached between the two modules must not show up here: each back end sees
    // only its own serials.
    EXPECT_EQ(registry.serials(SimulatedBackEnd::OpalKelly),
        (std::vector<std::string>{"SMALL00001", "SMALL00002"}));
    EXPECT_EQ(registry.serials(SimulatedBackEnd::Ftdi), std::vector<std::string>{"FT000001"});
    EXPECT_TRUE(registry.serials(SimulatedBackEnd::UsbDataBoard).empty());
    EXPECT_EQ(registry.find("FT000001"), b);
    // The serial exists, but the device is of another type, so the typed lookup gives null as it
    // would for an unknown serial.
    EXPECT_EQ(registry.findAs<SimulatedOpalKellyModule>("FT000001"), nullptr);
    EXPECT_EQ(registry.findAs<SimulatedOpalKellyModule>("SMALL00002"), c);

    // Detaching hands back the same object and clears its listed flag. The device lives on, and
    // its serial is free for the attach below.
    EXPECT_EQ(registry.detach("SMALL00001"), a);
    EXPECT_FALSE(a->listed());
    EXPECT_EQ(registry.detach("SMALL00001"), nullptr);
    EXPECT_EQ(
        registry.serials(SimulatedBackEnd::OpalKelly), std::vector<std::string>{"SMALL00002"});
    EXPECT_TRUE(registry.attach(a));
    EXPECT_TRUE(a->listed());
    registry.clear();
    EXPECT_EQ(registry.find("SMALL00002"), nullptr);
    // Clearing also resets the flag on the devices, which matters to holders of a pointer such as
    // c.
    EXPECT_FALSE(c->listed());
}

TEST(SimulatedDeviceRegistry, EnvironmentListsTheSerialsOrTheDefaultSetApplies)
{
    // Commas separate, spaces and tabs around an entry are trimmed, and empty entries are dropped:
    // the text between the two commas after A1 yields nothing.
    EXPECT_EQ(SimulatedDeviceRegistry::parseSerialList(" A1 ,, B2\t,C3 "),
        (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_TRUE(SimulatedDeviceRegistry::parseSerialList("").empty());
    EXPECT_TRUE(SimulatedDeviceRegistry::parseSerialList(" , ").empty());
    {
        // Only an unset variable brings in the default set.
        ScopedEnvironment env(nullptr);
        EXPECT_EQ(
            SimulatedDeviceRegistry::configuredSerials(), SimulatedDeviceFactory::defaultSerials());
        EXPECT_FALSE(SimulatedDeviceFactory::defaultSerials().empty());
    }
    {
        // Set but empty means no devices at all, not the defaults.
        ScopedEnvironment env("");
        EXPECT_TRUE(SimulatedDeviceRegistry::configuredSerials().empty());
    }
    {
        // The second serial does not follow the SIMOK_T pattern and is still returned: reading the
        // list does not check that a device can be built.
        ScopedEnvironment env("SIMOK_T010, TAVUOK0001");
        EXPECT_EQ(SimulatedDeviceRegistry::configuredSerials(),
            (std::vector<std::string>{"SIMOK_T010", "TAVUOK0001"}));
    }
}

TEST(SimulatedDeviceRegistry, SimulatedSerialsNameTheirDeviceType)
{
    // The type number is written with three digits, so type 5 becomes T005.
    EXPECT_EQ(SimulatedDeviceFactory::opalKellySerial(TypeHarvel_prot_v04_fw_v04), "SIMOK_T005");
    DeviceTypes_t type{};
    ASSERT_TRUE(SimulatedDeviceFactory::parseOpalKellySerial("SIMOK_T019", type));
    EXPECT_EQ(type, TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05);
    EXPECT_FALSE(
        SimulatedDeviceFactory::parseOpalKellySerial("SIMOK_T020", type)); // a USB data-board type
    // Two digits are too few, and the x in the next case is no digit. A serial has to match the
    // whole pattern before its type is accepted.
    EXPECT_FALSE(SimulatedDeviceFactory::parseOpalKellySerial("SIMOK_T05", type));
    EXPECT_FALSE(SimulatedDeviceFactory::parseOpalKellySerial("SIMOK_T0x5", type));
    EXPECT_FALSE(SimulatedDeviceFactory::parseOpalKellySerial("TAVUOK0001", type));
}

TEST(SimulatedDeviceRegistry, AttachesTheSerialsOfDescribedModels)
{
    // Let the small board stand in for device type 10; its shipped
    // description comes back at the end.
    sim::SimulatedFpgaBoardModel shipped;
    // Remembers whether there was a description at all, so that an empty model is not put into the
    // catalogue at the end.
    const bool hasShipped = SimulatedBoardModelCatalogue::find(TypeTestBoardZq3ab, shipped);
    ASSERT_TRUE(SimulatedBoardModelCatalogue::add(TypeTestBoardZq3ab, smallTestBoardModel()));
    // Type 11 stands for a type without a description; its shipped one comes
    // back at the end too.
    sim::SimulatedFpgaBoardModel shippedZq3c;
    const bool hasShippedZq3c = SimulatedBoardModelCatalogue::find(TypeTestBoardZq3c, shippedZq3c);
    SimulatedBoardModelCatalogue::remove(TypeTestBoardZq3c);
    SimulatedDeviceRegistry registry;
    // One bad serial does not stop the rest. The first SIMOK_T010 is attached, then the other
    // three are refused in the order given, the last because its serial is now taken.
    const std::vector<std::string> refused
        = registry.attachSerials({"SIMOK_T010", "SIMOK_T011", "NOSUCHSER1", "SIMOK_T010"});
    ASSERT_EQ(refused.size(), 3u);
    // rfind with position 0 only matches at the start, so this checks the serial prefix and leaves
    // the wording of the reason open.
    EXPECT_EQ(refused[0].rfind("SIMOK_T011: ", 0), 0u) << refused[0]; // no description for type 11
    EXPECT_EQ(refused[1].rfind("NOSUCHSER1: ", 0), 0u) << refused[1];
    EXPECT_EQ(refused[2], "SIMOK_T010: already attached");

    auto module = registry.findAs<SimulatedOpalKellyModule>("SIMOK_T010");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->model().name, "SmallTestBoard");
    // The serial now names its type in the board catalogue, as a connection needs.
    DeviceTypes_t type{};
    ASSERT_TRUE(findBoardSerialType("SIMOK_T010", type));
    EXPECT_EQ(type, TypeTestBoardZq3ab);
    EXPECT_FALSE(findBoardSerialType("SIMOK_T011", type)); // refused serials stay out

    {
        ScopedEnvironment env("SIMOK_T010");
        // A separate registry accepts SIMOK_T010 although the one above still holds that serial:
        // serials are unique within a registry, not across them.
        SimulatedDeviceRegistry fromEnvironment;
        fromEnvironment.attachConfiguredDevices();
        EXPECT_EQ(fromEnvironment.serials(SimulatedBackEnd::OpalKelly),
            std::vector<std::string>{"SIMOK_T010"});
    }
    {
        ScopedEnvironment env("");
        SimulatedDeviceRegistry none;
        none.attachConfiguredDevices();
        EXPECT_TRUE(none.serials(SimulatedBackEnd::OpalKelly).empty());
    }
    // An invalid description is refused.
    sim::SimulatedFpgaBoardModel broken = smallTestBoardModel();
    // Only this length differs from the model accepted earlier, so the refusal comes from the
    // length.
    broken.kind(sim::SimulatedFrameKind::Data).lengthWords = 3;
    EXPECT_FALSE(SimulatedBoardModelCatalogue::add(TypeTestBoardZq3c, broken));

    EXPECT_TRUE(SimulatedBoardModelCatalogue::remove(TypeTestBoardZq3ab));
    if (hasShipped) {
        EXPECT_TRUE(SimulatedBoardModelCatalogue::add(TypeTestBoardZq3ab, shipped));
    }
    if (hasShippedZq3c) {
        EXPECT_TRUE(SimulatedBoardModelCatalogue::add(TypeTestBoardZq3c, shippedZq3c));
    }
    // The board catalogue entry made by attachSerials is separate from the registry object, so it
    // is taken out by hand.
    unregisterBoardSerial("SIMOK_T010");
}

// Detection lists the modules every 2 s with temporary handles while a
// device thread streams from one of them and modules come and go.
TEST(SimulatedDeviceRegistry, ListingWhileStreamingAndPlugging)
{
    // Declared before the threads because timeKeeper uses it. That thread adds 1 ms for every 50
    // us or more of real sleep, so simulated time runs at up to about 20 times real time.
    ScopedManualClock clock;
    SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
    registry.clear();
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string bitstream
        = dir + "/tavu-registry-test-" + std::to_string(::getpid()) + ".bit";
    // The design is named explicitly; without that line, read would report the temporary file's
    // own name.
    ASSERT_TRUE(SimulatedBitstream::write(bitstream, "SmallTestBoard.bit"));
    auto streaming = smallModule("SMALL00001");
    auto plugged = smallModule("SMALL00002");
    ASSERT_TRUE(registry.attach(streaming));

    FrontPanelHandle device = okFrontPanel_Construct();
    ASSERT_EQ(okFrontPanel_OpenBySerial(device, "SMALL00001"), FrontPanelNoError);
    ASSERT_EQ(okFrontPanel_ConfigureFPGA(device, bitstream.c_str()), FrontPanelNoError);

    std::atomic<bool> stop{false};
    std::atomic<int> badListings{0};
    std::atomic<int> listings{0};
    std::vector<std::thread> listers;
    for (int t = 0; t < 2; ++t) {
        // The threads capture the locals by reference, so they must all be joined before the
        // test's variables go away.
        listers.emplace_back([&] {
            while (!stop) {
                // A fresh handle on each pass keeps listing apart from the handle that is
                // streaming.
                FrontPanelHandle h = okFrontPanel_Construct();
                const int count = okFrontPanel_GetDeviceCount(h);
                // SMALL00001 stays attached throughout and SMALL00002 comes and goes, so one or
                // two are the only right counts.
                if (count < 1 || count > 2) {
                    ++badListings;
                }
                for (int i = 0; i < count; ++i) {
                    // Room for the ten characters of a serial and the closing null.
                    char serial[11];
                    // The list may shrink between the two calls: an empty
                    // text is then the answer.
                    if (okFrontPanel_GetDeviceListSerial(h, i, serial, sizeof(serial))
                            == FrontPanelNoError
                        && std::string(serial) != "SMALL00001"
                        && std::string(serial) != "SMALL00002") {
                        // Judges only calls that report success: an entry that vanished after the
                        // count is passed over, but success with a garbled or empty serial is
                        // counted.
                        ++badListings;
                    }
                }
                okFrontPanel_Destruct(h);
                ++listings;
            }
        });
    }
    std::thread plugger([&] {
        while (!stop) {
            // Each round detaches what it attached, so the serial is free again next time. The
            // yield gives the listers a chance to see both modules.
            registry.attach(plugged);
            std::this_thread::yield();
            registry.detach("SMALL00002");
        }
    });
    std::thread timeKeeper([&] {
        while (!stop) {
            clock->advance(1ms);
            std::this_thread::sleep_for(50us);
        }
    });

    std::vector<uint8_t> stream;
    for (int r = 0; r < 50; ++r) {
        // Ten whole frames per read; 50 reads give the 500 frames expected at the end.
        std::vector<uint8_t> chunk(10 * SmallFrameBytes);
        const int64_t n = okFrontPanel_ReadFromBlockPipeOut(
            device, 0xA0, SmallFrameBytes, static_cast<int64_t>(chunk.size()), chunk.data());
        ASSERT_EQ(n, static_cast<int64_t>(chunk.size()));
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    }
    // The reads may finish before the listers have done much, so this waits for 20 passes between
    // them to be sure that listing was really exercised.
    while (listings < 20) {
        std::this_thread::yield();
    }
    // Has to come before the joins, since every thread loops until it sees the flag.
    stop = true;
    for (std::thread& t : listers) {
        t.join();
    }
    plugger.join();
    timeKeeper.join();
    okFrontPanel_Destruct(device);
    registry.clear();
    std::filesystem::remove(bitstream);

    EXPECT_EQ(badListings, 0);
    const auto frames = parseFrames(stream);
    // The chunks were joined into one stream, so a lost or repeated piece at a read boundary would
    // upset the frame count or the sync words checked below.
    ASSERT_EQ(frames.size(), 500u);
    for (const auto& f : frames) {
        ASSERT_EQ(f.sync, 0x5AA5u);
        ASSERT_EQ(f.length, 4u);
    }
}
