// The test model of the FTDI family connected through the library's entry
// point (the model catalogue builds it through its test seam) to a simulated
// chip and amplifier: it streams, follows range, rate and modality changes,
// disconnects and connects to the same chip again.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace tavu_test {
namespace {

// The test model with two voltage-clamp current ranges, +-2000 pA in steps
// of 1 pA (bit 0x1000 of word 3 clear) and +-20000 pA in steps of 10 pA
// (bit set), voltage and current clamp, and one readout register, 50:
// 0 reads the command voltage, 1 the membrane potential.
class ConnectModel : public TestFtdiModel {
public:
    ConnectModel(const std::string& id, std::mutex& mutex, ConnectModel*& slot)
        : TestFtdiModel(id)
        , mutex_(mutex)
        , slot_(slot)
    {
        vcCurrentRanges.assign(
            {{-2000.0, 2000.0, 1.0, PrefixPico, "A"}, {-20000.0, 20000.0, 10.0, PrefixPico, "A"}});
        switches.tables().vcCurrentRangeSwitches = {{3}, {0x1000}, {{false}, {true}}};
        clampingModalities.assign({VoltageClamp, CurrentClamp});
        voltageReadoutValues = {0, 1};
        voltageReadoutRegisters = {50};
        currentReadoutValues = {0, 1};
        currentReadoutRegisters = {50};
        const std::lock_guard<std::mutex> lock(mutex_);
        slot_ = this;
    }
    ~ConnectModel() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (slot_ == this) {
            slot_ = nullptr;
        }
    }

private:
    std::mutex& mutex_;
    ConnectModel*& slot_;
};

sim::SimulatedFtdiAmplifierModel connectAmplifier()
{
    sim::SimulatedFtdiAmplifierModel m = testFtdiAmplifier();
    m.currentRanges = {{3, 0x1000, 0x0000, 1.0}, {3, 0x1000, 0x1000, 10.0}};
    m.readoutOffered = true;
    m.readoutRegister = 50;
    m.membraneReadoutValue = 1;
    return m;
}

// A quiet cell: 10 MOhm access, 500 MOhm leak at -60 mV, so at 0 mV the
// membrane sits at -1.18 mV and the current is 117.6 pA.
sim::SimulatedCell quietCell()
{
    sim::SimulatedCell cell;
    cell.noisePicoamps = 0.5;
    cell.eventRateHz = 0.0;
    return cell;
}

constexpr double SteadyPicoamps = 60.0 / 510.0 * 1000.0;
constexpr double MembraneMillivolts = -60.0 * 10.0 / 510.0;

class TravikFtdiDeviceConnect : public ::testing::Test {
protected:
    static constexpr const char* Serial = "FTCONN01";

    void SetUp() override
    {
        sim::SimulatedDeviceRegistry::global().clear();
        chip = std::make_shared<sim::SimulatedFtdiChip>(Serial, DeviceIdentity_t{7, 1, 133});
        amplifier = std::make_shared<sim::SimulatedFtdiAmplifier>(connectAmplifier(), 11);
        amplifier->setCell(0, quietCell());
        chip->connectAmplifier(amplifier);
        ASSERT_TRUE(sim::SimulatedDeviceRegistry::global().attach(chip));
        ModelCatalogue::setModelCreator(TypeMirelZQ1D_V04,
            [this](DeviceTypes_t, const std::string& id) -> std::unique_ptr<MessageDispatcher> {
                ++built;
                return std::make_unique<ConnectModel>(id, modelMutex, model);
            });
    }

    void TearDown() override
    {
        if (device != nullptr) {
            drive([&] { device->disconnect(); });
            delete device;
        }
        ModelCatalogue::resetModelCreators();
        sim::SimulatedDeviceRegistry::global().clear();
    }

    // Runs work while moving the clock whenever the model's threads and the
    // working thread wait on it and none of the model's threads is about to
    // run (see FtdiLinkFixture::drive).
    void drive(const std::function<void()>& work)
    {
        clock->runDriven(work, [&]() -> std::size_t {
            const std::lock_guard<std::mutex> lock(modelMutex);
            if (model == nullptr) {
                return 1;
            }
            const bool aboutToRun
                = model->stackedMessages() > 0 || (model->waitingAcksNum() > 0 && model->ackFlag());
            if (aboutToRun) {
                return std::numeric_limits<std::size_t>::max();
            }
            return 2 + (model->receiveLoopState() == 2 ? 1 : 0)
                + (model->stopConnectionFlag ? 0 : 1);
        });
    }

    ErrorCodes_t connectDevice()
    {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = MessageDispatcher::connectDevice(Serial, device, "FW/"); });
        return result;
    }

    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    // Reads data messages until `samples` rows of channel 0 were gathered
    // (messages of other types are skipped); answers the mean voltage and
    // current codes of channel 0 over those rows.
    struct Means {
        double voltageCodes = 0.0;
        double currentCodes = 0.0;
        std::size_t rows = 0;
    };
    Means readRows(std::size_t samples)
    {
        Means means;
        std::vector<int16_t> data(TravikDevice::RxDataValuesNum);
        drive([&] {
            // Drops what arrived before the change under test.
            device->purgeData();
            double v = 0.0;
            double i = 0.0;
            for (int calls = 0; means.rows < samples && calls < 1000; ++calls) {
                RxOutput_t out;
                if (device->getNextMessage(out, data.data()) != Success
                    || out.msgTypeId != MsgTypeIdAcquisitionData) {
                    continue;
                }
                // Rows of two voltages, then two currents.
                for (uint32_t k = 0; k + 4 <= out.dataLen; k += 4) {
                    v += data[k];
                    i += data[k + 2];
                    ++means.rows;
                }
            }
            means.voltageCodes = means.rows > 0 ? v / static_cast<double>(means.rows) : 0.0;
            means.currentCodes = means.rows > 0 ? i / static_cast<double>(means.rows) : 0.0;
        });
        return means;
    }

    ScopedManualClock clock;
    std::shared_ptr<sim::SimulatedFtdiChip> chip;
    std::shared_ptr<sim::SimulatedFtdiAmplifier> amplifier;
    std::mutex modelMutex;
    ConnectModel* model = nullptr;
    std::atomic<int> built{0};
    MessageDispatcher* device = nullptr;
};

TEST_F(TravikFtdiDeviceConnect, TheModelStreamsFollowsItsSettingsAndConnectsAgainAfterADisconnect)
{
    ASSERT_EQ(connectDevice(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(chip->isChannelOpen('B'));

    // The default state: the small range, the first rate, voltage clamp.
    EXPECT_EQ(amplifier->samplingRateHz(), 1250.0);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 1.0);
    EXPECT_FALSE(amplifier->membraneReadout());
    Means m = readRows(200);
    ASSERT_GE(m.rows, 200u);
    EXPECT_NEAR(m.currentCodes, SteadyPicoamps, 3.0);
    EXPECT_NEAR(m.voltageCodes * 0.0625, 0.0, 0.2);

    // The large range: the amplifier codes in steps of 10 pA, and the device
    // reads the same current through its new resolution.
    ASSERT_EQ(run([&] { return device->setVcCurrentRange(1, true); }), Success);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 10.0);
    RangedMeasurement_t range;
    ASSERT_EQ(device->getVCCurrentRange(range), Success);
    m = readRows(200);
    EXPECT_NEAR(m.currentCodes, SteadyPicoamps / 10.0, 0.6);
    EXPECT_NEAR(m.currentCodes * range.step, SteadyPicoamps, 6.0);

    // The fastest rate.
    ASSERT_EQ(run([&] { return device->setSamplingRate(2, true); }), Success);
    EXPECT_EQ(amplifier->samplingRateHz(), 20000.0);
    EXPECT_GE(readRows(400).rows, 400u);

    // Current clamp: the readout shows the membrane potential, and the
    // largest voltage-clamp current range stays selected.
    ASSERT_EQ(run([&] { return device->setClampingModalityByIndex(1, true, false); }), Success);
    EXPECT_TRUE(amplifier->membraneReadout());
    m = readRows(200);
    EXPECT_NEAR(m.voltageCodes * 0.0625, MembraneMillivolts, 0.2);
    ASSERT_EQ(run([&] { return device->setClampingModalityByIndex(0, true, false); }), Success);
    EXPECT_FALSE(amplifier->membraneReadout());
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 10.0);

    // Disconnect: nothing stays open; the same chip connects again, and the
    // new device starts from the default state.
    ErrorCodes_t result = ErrorUnknown;
    drive([&] { result = device->disconnect(); });
    EXPECT_EQ(result, Success);
    delete device;
    device = nullptr;
    EXPECT_FALSE(chip->isChannelOpen('B'));

    ASSERT_EQ(connectDevice(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 1.0);
    EXPECT_EQ(amplifier->samplingRateHz(), 1250.0);
    m = readRows(100);
    EXPECT_GE(m.rows, 100u);
    EXPECT_NEAR(m.currentCodes, SteadyPicoamps, 3.0);
}

} // namespace
} // namespace tavu_test
