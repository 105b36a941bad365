// Every FTDI amplifier type the factory knows, one table: each connects
// through the library's entry point against its simulated chip on the
// manual clock (booting the FPGA where its board needs it), streams data
// rows of its channel count, changes a range and the sampling rate, offers
// protocols only where it can start them, and disconnects; and every FTDI
// row of the catalogue builds a model.

#include "devicelib/ftdi/models/TravikBootingConnect.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikFenraDurvane.h"
#include "devicelib/ftdi/models/TravikFenraDurvane_zq3ab.h"
#include "devicelib/ftdi/models/TravikFenraZQ2F.h"
#include "devicelib/ftdi/models/TravikGorskDurvane.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ2E.h"
#include "devicelib/ftdi/models/TravikMirelZQ2F.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using FtdiAcceptance = FtdiModelConnect;

// One fixture instance serves the whole table, so each pass has to give back what it took: the
// registry entry, the connected device and the replaced model creator. An ASSERT returns from the
// test body, so the types after a failing row do not run; an EXPECT lets the row go on.
TEST_F(FtdiAcceptance, EveryTypeConnectsStreamsChangesRangeAndRateAndDisconnects)
{
    // Pairs the enumerator with a deferred call, because buildProbe takes the model class as a
    // template argument, fixed at compile time. Hiding that call in a std::function lets one loop
    // walk over unrelated classes.
    struct Case {
        DeviceTypes_t type;
        std::function<void()> buildProbe;
    };
// Pastes one suffix into both names: MirelZQ2E gives TypeMirelZQ2E and
// buildProbe<TravikMirelZQ2E>(TypeMirelZQ2E). Enumerator and class must therefore share their
// suffix, or the row does not compile. The lambda captures this because buildProbe belongs to the
// fixture.
#define TAVU_FTDI_CASE(Class)                                                                      \
    {                                                                                              \
        Type##Class, [this] { buildProbe<Travik##Class>(Type##Class); }                            \
    }
    // Kept by hand: a new type is exercised here only once it has a row, unlike the catalogue test
    // below, which walks the enumerators itself.
    const Case cases[] = {
        TAVU_FTDI_CASE(MirelZQ1D_V04),
        TAVU_FTDI_CASE(MirelZQ1D_V03),
        TAVU_FTDI_CASE(MirelZQ1D_V02),
        TAVU_FTDI_CASE(MirelZQ1D_V01),
        TAVU_FTDI_CASE(MirelZQ1D_V00),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV03_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV03_V03),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV03_V02),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV02_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV02_V03),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV02_V02),
        TAVU_FTDI_CASE(MirelZQ1F_4D_PCBV02_V01),
        TAVU_FTDI_CASE(MirelZQ2E),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV03_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV03_V03),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV03_V02),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV02_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV02_V03),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV02_V02),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV02_V01),
        TAVU_FTDI_CASE(MirelZQ1F_4E_PCBV02_V00),
        TAVU_FTDI_CASE(MirelZQ2F),
        TAVU_FTDI_CASE(MirelZQ1F_4F_PCBV01_AnalogOut_V01),
        TAVU_FTDI_CASE(MirelZQ1F_4F_PCBV03_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4F_PCBV02_V04),
        TAVU_FTDI_CASE(MirelZQ1F_4F_PCBV03_V03),
        TAVU_FTDI_CASE(FenraZQ2F),
        TAVU_FTDI_CASE(FenraDurvane),
        TAVU_FTDI_CASE(GorskDurvane),
        TAVU_FTDI_CASE(FenraDurvane_zq3ab),
        TAVU_FTDI_CASE(GorskDurvane_zq3ab),
        TAVU_FTDI_CASE(GorskDurvane_zq3ab_artix7_PCBV02_V02),
        TAVU_FTDI_CASE(GorskDurvane_zq3ab_artix7_PCBV02_V01),
        TAVU_FTDI_CASE(GorskDurvane_zq3ab_artix7_PCBV01),
        TAVU_FTDI_CASE(GorskDurvane_zq3cd_artix7_PCBV02),
        TAVU_FTDI_CASE(GorskDurvane_zq3cd_artix7_PCBV01),
    };
#undef TAVU_FTDI_CASE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Drops the chip of the previous row before this row attaches its own.
        SimulatedDeviceRegistry::global().clear();
        sim::SimulatedFtdiAmplifierModel description;
        // The description supplies the expected data channel, channel count and sampling rate
        // below, so the same checks fit each row without constants per type.
        ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(c.type, description));
        const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(c.type);
        ASSERT_NE(chip, nullptr);
        const std::shared_ptr<SimulatedFtdiAmplifier> amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        // Has to come before the connect: it makes the catalogue create a counted probe of this
        // class, which probesAlive() reports on at the end of the pass.
        c.buildProbe();

        ASSERT_EQ(connectBootingDevice(clock, *chip, description.dataChannel, device), Success);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(chip->isChannelOpen(description.dataChannel));
        uint32_t voltages = 0;
        uint32_t currents = 0;
        device->getChannelsNumber(voltages, currents);
        EXPECT_EQ(voltages, description.channels);
        EXPECT_EQ(currents, description.channels);

        // Whole rows of every channel's voltage and current.
        const uint32_t values = readData();
        // Needed beside the remainder check, since 0 % n is 0 and an empty read would pass that
        // one.
        EXPECT_GT(values, 0u);
        // A row holds one voltage and one current per channel: 2 values for one channel, 8 for
        // four. A remainder would mean a row was cut or the channel count is wrong.
        EXPECT_EQ(values % (2u * description.channels), 0u);
        EXPECT_EQ(run([&] { return device->setVcCurrentRange(1, true); }), Success);
        EXPECT_EQ(run([&] { return device->setSamplingRate(1, true); }), Success);
        // Read from the simulated amplifier, not the model, so it shows that the new rate arrived.
        // Index 1 is the second rate of the list; at() throws on a shorter list instead of reading
        // past its end.
        EXPECT_EQ(amplifier->samplingRateHz(), description.samplingRatesHz.at(1));
        // A second read shows that the stream carries on, still in whole rows, after both changes.
        const uint32_t after = readData();
        EXPECT_GT(after, 0u);
        EXPECT_EQ(after % (2u * description.channels), 0u);
        // Protocols are offered exactly where a start goes through: on the
        // models from FenraDurvane on; the others program a protocol but
        // cannot start one.
        const bool runsProtocols = c.type >= TypeFenraDurvane;
        // The expectation rests on the numeric order of DeviceTypes_t, so moving or inserting an
        // enumerator around TypeFenraDurvane changes which rows must offer protocols. Only success
        // or refusal is compared, not the error code.
        EXPECT_EQ(device->hasProtocols() == Success, runsProtocols);
        EXPECT_EQ(run([&] { return device->startProtocol(); }) == Success, runsProtocols);

        // Starts as an error, so the check below cannot pass unless disconnect() itself returned
        // Success.
        ErrorCodes_t disconnected = ErrorUnknown;
        drive([&] { disconnected = device->disconnect(); });
        EXPECT_EQ(disconnected, Success);
        // The test owns the connected object and deletes it only after disconnecting. Nulling the
        // pointer keeps a freed address from reaching the next pass.
        delete device;
        device = nullptr;
        EXPECT_FALSE(chip->isChannelOpen(description.dataChannel));
        // Counted after the delete, so a probe left behind by the connect would show here.
        EXPECT_EQ(probesAlive(), 0);
        // Undoes the replacement made by buildProbe, so the next row starts from the catalogue's
        // own creators.
        ModelCatalogue::resetModelCreators();
    }
}

// Only constructs the models: no chip is attached and nothing connects.
TEST(FtdiCatalogue, EveryFtdiRowBuildsAModelOfTheFamily)
{
    // Counts through the enumerator values, which therefore must run without gaps from
    // TypeMirelZQ1D_V04 to DeviceTypesNum and all be FTDI types. One added inside that span is
    // covered without touching this test.
    for (int t = TypeMirelZQ1D_V04; t < DeviceTypesNum; ++t) {
        const auto type = static_cast<DeviceTypes_t>(t);
        SCOPED_TRACE(t);
        const ModelCatalogueEntry_t* entry = ModelCatalogue::find(type);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->backEnd, BackEnd_t::Ftdi);
        ASSERT_NE(entry->create, nullptr);
        const std::unique_ptr<MessageDispatcher> built = entry->create("ROW" + std::to_string(t));
        // The cast yields null both for a missing object and for a model of another family, so one
        // check covers both.
        EXPECT_NE(dynamic_cast<TravikFtdiDevice*>(built.get()), nullptr);
    }
}

} // namespace
} // namespace tavu_test
