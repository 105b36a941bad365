// A current-range change on the way through the acquisition: the simulated
// Opal Kelly test board streams a steady current while rows wait in the
// device's buffers, the range changes, and the producer converts them only
// afterwards. Every row in the ring must show the same current: the rows
// acquired before the change in the old range's units, those after it in
// the new one's. A recording across the change keeps every row at its
// range: its files end at the row where the range changes and the
// recording goes on in files of the new range.

#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/fpga/TestOpalKellyModel.h"

#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/StfioReader.h"
#include "support/RowsAtValue.h"
#include "support/SteadyCell.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tavu_test {
namespace {

// The test model with two voltage-clamp current ranges, ±10 nA and ±2.5 nA,
// selected by bit 0 of register word 1.
class RangedOpalKellyModel : public TestOpalKellyModel {
public:
    static constexpr uint16_t RangeWord = 1;

    explicit RangedOpalKellyModel(std::string serial)
        : TestOpalKellyModel(std::move(serial))
    {
        vcCurrentRanges.assign({RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A"),
            RangedMeasurement_t(-2.5, 2.5, 2.5 / 32768.0, PrefixNano, "A")});
        RegisterMap::build(
            coders.owned(), {boolField(&coders.record().vcCurrentRangeCoder, RangeWord, 0, 1)});
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;
    }

    static std::unique_ptr<MessageDispatcher> create(DeviceTypes_t, const std::string& serial)
    {
        return std::make_unique<RangedOpalKellyModel>(serial);
    }
};

// The board behind it: a cell of 10 + 90 MOhm towards -100 mV, without
// noise or events, draws 1 nA at a holding voltage of 0 mV, read in codes
// of the selected range.
sim::SimulatedFpgaBoardModel rangedBoard()
{
    sim::SimulatedFpgaBoardModel m = testOpalKellyBoard();
    m.currentRangeField = {RangedOpalKellyModel::RangeWord, 0, 1};
    m.currentReadoutPicoampsPerCode = {10000.0 / 32768.0, 2500.0 / 32768.0};
    m.cells = {steadyOneNanoampCell(), steadyOneNanoampCell()};
    return m;
}

class RangeChangeAcrossPipelineTest : public OpalKellyFixture {
protected:
    // The transport's pipe reads.
    static constexpr std::size_t TransferBytes = TavuOpalKellyDevice::BlockSize;

    void SetUp() override
    {
        OpalKellyFixture::SetUp();
        // The ranged board and model in place of the plain ones.
        sim::SimulatedDeviceRegistry::global().clear();
        module = std::make_shared<sim::SimulatedOpalKellyModule>(BoardSerial, rangedBoard());
        ASSERT_TRUE(sim::SimulatedDeviceRegistry::global().attach(module));
        ModelCatalogue::setModelCreator(BoardType, &RangedOpalKellyModel::create);
    }

    uint32_t appliedRange() const
    {
        return module->appliedImage()[RangedOpalKellyModel::RangeWord] & 1u;
    }

    // downsamplingRatio above 1 puts the anti-aliasing low-pass on the
    // data, whose history spans the change.
    void checkRowsAcrossAChange(uint32_t downsamplingRatio);
};

void RangeChangeAcrossPipelineTest::checkRowsAcrossAChange(uint32_t downsamplingRatio)
{
    connectSettled();
    ASSERT_NE(device, nullptr);
    if (downsamplingRatio > 1) {
        ASSERT_EQ(device->setDownsamplingRatio(downsamplingRatio), Success);
        // The filter, started from rest by the new ratio, settles on rows
        // taken here.
        ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
        ASSERT_GE(receive(400).samples.size(), 400u * 4 / downsamplingRatio);
    }
    DeviceFacade facade(device, "");
    auto producer = std::make_unique<DeviceDataProducer>(&facade);
    ASSERT_TRUE(producer->isRingAllocated());
    std::unique_ptr<DataHook> hook = producer->createDataHook();

    // Once the transport reads, a few transfers of rows wait in the device,
    // in the ±10 nA range.
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    driveFor(200ms);
    // The transport has taken what the board made (a read in progress
    // waits for the rest of its transfer), so that the board holds no row
    // of its own when the command reaches it.
    ASSERT_TRUE(driveUntil([&] { return module->pendingBytes() < TransferBytes; }));
    ASSERT_EQ(appliedRange(), 0u);
    ASSERT_EQ(device->setVcCurrentRange(1, true), Success);
    // The board takes the ±2.5 nA range, and streams in it for a while.
    ASSERT_TRUE(driveUntil([&] { return appliedRange() == 1u; }));
    driveFor(200ms);

    // Only now does the producer take and convert the rows.
    producer->start(QThread::InheritPriority);
    const uint64_t wanted = 8000 / downsamplingRatio; // 320 ms at 25 kHz
    bool arrived = false;
    drive(
        [&] {
            const auto deadline = std::chrono::steady_clock::now() + RealTimeLimit;
            while (!(arrived = DeviceDataBuffer::writeCount() >= wanted)
                && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200us);
            }
        },
        DeviceThreads + 1);
    // The producer ends once its wait for the next message does: the
    // clock moves on while it stops.
    drive([&] { producer->onStopProducing(); }, DeviceThreads);
    ASSERT_TRUE(arrived);

    std::vector<double> values;
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook->readDataAndRaw(values, raw, 0));
    const std::size_t rows = raw.size() / 4;
    ASSERT_GE(rows, wanted);
    // Both ranges are in the data: the first rows read about 3277 codes,
    // the last about 13107.
    EXPECT_NEAR(raw[2], 3277, 40);
    EXPECT_NEAR(raw[(rows - 1) * 4 + 2], 13107, 160);
    // Every current reads 1 nA: the rows before the change in the ±10 nA
    // range's units, those after it in the ±2.5 nA range's.
    EXPECT_EQ(rowsOffValue(values, 4, {2, 3}, 1.0, 0.02), "")
        << "rows converted in the wrong range";
}

TEST_F(RangeChangeAcrossPipelineTest, RowsWaitingAtARangeChangeKeepTheRangeTheyWereAcquiredIn)
{
    checkRowsAcrossAChange(1);
}

TEST_F(RangeChangeAcrossPipelineTest, FilteredRowsAcrossARangeChangeKeepTheirScale)
{
    checkRowsAcrossAChange(4);
}

// The model with the offset procedures' switch (word 22, a bit per channel),
// and a look at the sums of current codes those procedures read.
class SummingRangedModel : public RangedOpalKellyModel {
public:
    explicit SummingRangedModel(std::string serial)
        : RangedOpalKellyModel(std::move(serial))
    {
        RegisterMap::build(coders.owned(),
            {boolField(&coders.record().digitalOffsetCompensationCoders, 22, 0, 1)
                    .repeat(currentChannelsNum, 0, 1)});
    }

    static std::unique_ptr<MessageDispatcher> create(DeviceTypes_t, const std::string& serial)
    {
        return std::make_unique<SummingRangedModel>(serial);
    }

    // Channel c's mean in the sums, in codes; NaN while they are empty.
    // inRange: whether a procedure cycle may read them with the step of the
    // range in force.
    double meanSummedCodes(std::size_t c, bool& inRange)
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        inRange = procedures.sumsInRange();
        return procedures.sampleFrames() == 0
            ? std::numeric_limits<double>::quiet_NaN()
            : double(procedures.currentSums().at(c)) / double(procedures.sampleFrames());
    }

    int64_t summedRows()
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        return procedures.sampleFrames();
    }
};

// The offset recalibration and the liquid-junction procedure read a mean
// current in codes with the step of the range in force. Codes of two ranges
// never share a sum: the sums start again where the new range reaches the
// data, and until it does the cycles leave them alone.
TEST_F(RangeChangeAcrossPipelineTest, ProcedureSumsHoldTheRowsOfOneRange)
{
    ModelCatalogue::setModelCreator(BoardType, &SummingRangedModel::create);
    connectSettled();
    auto* model = dynamic_cast<SummingRangedModel*>(device);
    ASSERT_NE(model, nullptr);
    // A procedure on channel 1 keeps every channel's sums running; channel
    // 0 draws its steady 1 nA throughout.
    ASSERT_EQ(device->turnOffsetRecalibrationOnOff({1}, {true}, true), Success);
    receiveUntil([&](const Received&) { return model->summedRows() > 500; });
    bool inRange = false;
    EXPECT_NEAR(model->meanSummedCodes(0, inRange), 3277, 40);
    EXPECT_TRUE(inRange);

    // The board holds no row of its own when the command reaches it (the
    // host cannot tell how many it holds).
    ASSERT_TRUE(driveUntil([&] { return module->pendingBytes() < TransferBytes; }));
    ASSERT_EQ(device->setVcCurrentRange(1, true), Success);
    model->meanSummedCodes(0, inRange);
    EXPECT_FALSE(inRange) << "rows of the old range are read with the new range's step";

    // The first rows in the ±2.5 nA range, and a few more.
    std::size_t newRows = 0;
    receiveUntil([&](const Received& r) {
        for (std::size_t s = r.samples.size() / 4 - std::min<std::size_t>(r.samples.size() / 4, 64);
             s < r.samples.size() / 4; ++s) {
            if (r.samples[4 * s + 2] > 10000) {
                ++newRows;
            }
        }
        return newRows > 0 && model->summedRows() >= 50;
    });
    const double mean = model->meanSummedCodes(0, inRange);
    EXPECT_TRUE(inRange);
    EXPECT_NEAR(mean, 13107, 160) << "the sums mix the codes of both ranges";
}

// An ABF file's samples as its header scales them: per ADC entry (the
// values of a sample time follow one another), raw value / (fInstrumentScale
// Factor x 32768), the other gains and ranges of these headers being 1.
struct ScaledAbf {
    bool read = false;
    std::vector<std::vector<double>> entries;
};

ScaledAbf readScaled(const QString& path)
{
    ScaledAbf r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 11 * 512) {
        return r;
    }
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const uint32_t adcBlock = qFromLittleEndian<quint32>(b + 92);
    const int64_t adcCount = qFromLittleEndian<qint64>(b + 92 + 8);
    const uint32_t dataBlock = qFromLittleEndian<quint32>(b + 236);
    const int64_t values = qFromLittleEndian<qint64>(b + 236 + 8);
    if (adcCount < 1 || adcCount > 2 || bytes.size() < qint64(dataBlock) * 512 + 2 * values) {
        return r;
    }
    r.entries.resize(std::size_t(adcCount));
    for (int64_t e = 0; e < adcCount; ++e) {
        const uint32_t bits = qFromLittleEndian<quint32>(b + adcBlock * 512 + 128 * e + 40);
        float scale = 0.0f;
        std::memcpy(&scale, &bits, sizeof scale);
        for (int64_t i = e; i < values; i += adcCount) {
            const int16_t raw = qFromLittleEndian<qint16>(b + dataBlock * 512 + 2 * i);
            r.entries[std::size_t(e)].push_back(raw / (double(scale) * 32768.0));
        }
    }
    r.read = true;
    return r;
}

// Values of one entry that are not within tolerance of want; the first few
// are reported.
std::size_t countOff(
    const std::vector<double>& values, double want, double tolerance, const std::string& what)
{
    std::size_t off = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::fabs(values[i] - want) > tolerance && ++off <= 3) {
            ADD_FAILURE() << what << " sample " << i << " reads " << values[i] << ", not " << want;
        }
    }
    return off;
}

// Recordings in each voltage format (0 voltage with the current, 1 voltage
// at a reduced rate in a file of its own, 2 no voltage); where passedOn is
// false the application never passes the new range on (or too late): the
// device's ranges name the resolution the ring marks.
struct RecordingCase {
    int format;
    bool passedOn;
};

class RecordingAcrossARangeChange : public RangeChangeAcrossPipelineTest,
                                    public testing::WithParamInterface<RecordingCase> { };

TEST_P(RecordingAcrossARangeChange, EveryRowReadsBackInTheRangeItWasAcquiredIn)
{
    const int format = GetParam().format;
    constexpr int decimation = 7;
    connectSettled();
    ASSERT_NE(device, nullptr);
    DeviceFacade facade(device, "");
    auto producer = std::make_unique<DeviceDataProducer>(&facade);
    ASSERT_TRUE(producer->isRingAllocated());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto recorder = std::make_unique<AbfDataWriterConsumer>(&facade, producer.get());
    recorder->onFilePathSet(dir.path() + "/");
    recorder->onFilenameSet("cell");
    RecordSettings_t settings;
    settings.voltageFormat = format;
    settings.voltageDecimationFactor = decimation;
    recorder->onRecordingSettingsSet(settings);
    Measurement_t rate;
    ASSERT_EQ(device->getSamplingRate(rate), Success);
    recorder->onSamplingRateChanged(rate);
    recorder->onDownsamplingRatioChanged(1);
    // What the application passes on at the connection.
    RangedMeasurement_t range;
    ASSERT_EQ(device->getVCCurrentRange(range), Success);
    recorder->onCurrentRangeChanged(range);
    ASSERT_EQ(device->getVCVoltageRange(range), Success);
    recorder->onVoltageRangeChanged(range);

    const auto driveRows = [&](const std::function<bool()>& done) {
        bool met = false;
        drive(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + RealTimeLimit;
                while (!(met = done()) && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(200us);
                }
            },
            DeviceThreads + 1);
        return met;
    };
    producer->start(QThread::InheritPriority);
    recorder->onRecordSelectedChannels({0, 1}, {true, true});
    ASSERT_TRUE(recorder->isRunning());
    ASSERT_TRUE(driveRows([&] { return recorder->getRecordedRows() >= 5000; }));

    // The transport has taken what the board made, as in the test above:
    // the board's rows reach the ring in the order it made them, and the
    // device marks the change at the bytes received when the command goes
    // out, so rows the board still held would come after the mark.
    ASSERT_TRUE(driveRows([&] { return module->pendingBytes() < TransferBytes; }));
    // The user picks the ±2.5 nA range; the application reads it back and
    // passes it on, while rows of the old range still wait in the device.
    ASSERT_EQ(device->setVcCurrentRange(1, true), Success);
    if (GetParam().passedOn) {
        ASSERT_EQ(device->getVCCurrentRange(range), Success);
        recorder->onCurrentRangeChanged(range);
    }
    // Until well past the row where the ring has the new range (the rows
    // that waited come first).
    ASSERT_TRUE(driveRows([&] {
        std::vector<RangeMark_t> marks;
        DeviceDataBuffer::takeRangeMarks(0, std::numeric_limits<uint64_t>::max(), marks);
        return marks.size() >= 2 && recorder->getRecordedRows() >= marks[1].row + 10000;
    }));
    recorder->onStopConsuming();
    drive([&] { producer->onStopProducing(); }, DeviceThreads);
    const uint64_t recorded = recorder->getRecordedRows();
    recorder.reset();

    // Two chunks: the rows before the change, then those after it; every
    // current reads 1 nA, every voltage 0 mV.
    const QString folder = dir.path() + "/cell/";
    const QString name[2] = {"cell_CH001_000", "cell_CH001_001"};
    EXPECT_FALSE(QFileInfo::exists(folder + "cell_CH001_002.abf"));
    uint64_t rows = 0;
    uint64_t voltages = 0;
    for (const QString& base : name) {
        SCOPED_TRACE(base.toStdString());
        const ScaledAbf file = readScaled(folder + base + ".abf");
        ASSERT_TRUE(file.read);
        ASSERT_EQ(file.entries.size(), format == 0 ? 2u : 1u);
        ASSERT_GT(file.entries[0].size(), 0u);
        rows += file.entries[0].size();
        EXPECT_EQ(countOff(file.entries[0], 1.0, 0.02, "current"), 0u);
        if (format == 0) {
            EXPECT_EQ(countOff(file.entries[1], 0.0, 0.5, "voltage"), 0u);
        }
        const QString voltageFile = folder + base + "V.abf";
        if (format == 1) {
            const ScaledAbf v = readScaled(voltageFile);
            ASSERT_TRUE(v.read);
            voltages += v.entries[0].size();
            EXPECT_EQ(countOff(v.entries[0], 0.0, 0.5, "voltage"), 0u);
        } else {
            EXPECT_FALSE(QFileInfo::exists(voltageFile));
        }
        // The other channel's file holds the same rows.
        const ScaledAbf other
            = readScaled(folder + QString(base).replace("CH001", "CH002") + ".abf");
        ASSERT_TRUE(other.read);
        EXPECT_EQ(other.entries[0].size(), file.entries[0].size());
        EXPECT_EQ(countOff(other.entries[0], 1.0, 0.02, "current"), 0u);

        READ_OR_SKIP(read, folder + base + ".abf");
        ASSERT_GE(read.channels.size(), 1u);
        EXPECT_EQ(read.channels[0].units, "nA");
        EXPECT_EQ(countOff(read.channels[0].values, 1.0, 0.02, "independently read current"), 0u);
    }
    // No row lost or doubled at the change; one voltage per decimation
    // rows, counted across the chunks.
    EXPECT_EQ(rows, recorded);
    if (format == 1) {
        EXPECT_EQ(voltages, recorded / decimation);
    }
}

std::string caseName(const testing::TestParamInfo<RecordingCase>& info)
{
    const char* formats[] = {"VoltageWithCurrent", "VoltageApart", "NoVoltage"};
    return std::string(formats[info.param.format])
        + (info.param.passedOn ? "" : "RangeNotPassedOn");
}

INSTANTIATE_TEST_SUITE_P(VoltageFormats, RecordingAcrossARangeChange,
    testing::Values(RecordingCase{0, true}, RecordingCase{1, true}, RecordingCase{2, true},
        RecordingCase{0, false}),
    caseName);

} // namespace
} // namespace tavu_test
