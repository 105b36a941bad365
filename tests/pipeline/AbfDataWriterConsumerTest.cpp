// The recorder: record and chunk limits, file and folder names, recordings of
// a paced fake device written into ABF files (checked byte by byte and by an
// independent reader), and what a recording does when a file cannot be opened
// or written, when the ring loses rows and when the settings change while it
// runs.

#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/StfioReader.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/SampleConversion.h"
#include "support/Eventually.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tavu_test::eventually;
using tavu_test::FakeDevice;
using tavu_test::FileSizeLimit;

namespace {

// Channels of the device most tests record from.
constexpr int Currents = 4;

// Opens up the limits and lets a test hold the recorder thread inside its
// first write.
class RecorderProbe : public AbfDataWriterConsumer {
public:
    using AbfDataWriterConsumer::AbfDataWriterConsumer;
    // The recorder thread calls writeRows of this class: a recording still
    // running ends before this part of the object goes.
    ~RecorderProbe() override { onStopConsuming(); }

    struct Limits {
        int64_t recordSamples;
        int64_t chunkSamples;
        bool unlimited;
        bool chunking;
    };
    Limits limits() const { return Limits{recordSamples, chunkSamples, unlimited, chunking}; }

    void holdFirstWrite()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        hold = true;
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(holdMutex);
        return holdChanged.wait_for(lock, tavu_test::RealTimeLimit, [this] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        released = true;
        holdChanged.notify_all();
    }
    // Waits until the recorder thread has begun its files (and taken the
    // time its count refreshes are measured from).
    bool waitUntilBegun()
    {
        std::unique_lock<std::mutex> lock(holdMutex);
        return holdChanged.wait_for(lock, tavu_test::RealTimeLimit, [this] { return begun; });
    }
    // The rows of every write so far, in order.
    std::vector<uint64_t> writes()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        return writeCounts;
    }

protected:
    bool beginRecording() override
    {
        const bool ok = AbfDataWriterConsumer::beginRecording();
        std::lock_guard<std::mutex> lock(holdMutex);
        begun = true;
        holdChanged.notify_all();
        return ok;
    }
    bool writeRows(const int16_t* rows, uint64_t count) override
    {
        {
            std::unique_lock<std::mutex> lock(holdMutex);
            if (hold) {
                hold = false;
                held = true;
                holdChanged.notify_all();
                holdChanged.wait(lock, [this] { return released; });
            }
            writeCounts.push_back(count);
        }
        return AbfDataWriterConsumer::writeRows(rows, count);
    }

private:
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool hold = false;
    bool held = false;
    bool released = false;
    bool begun = false;
    std::vector<uint64_t> writeCounts;
};

// What a recorder reported, from whichever thread.
struct RecorderLog {
    explicit RecorderLog(DataWriterConsumer& recorder)
    {
        QObject::connect(&recorder, &DataWriterConsumer::sigError, [this](QString message) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(message.toStdString());
        });
        QObject::connect(&recorder, &DataWriterConsumer::sigRecording, [this](bool on) {
            std::lock_guard<std::mutex> lock(mutex);
            recording.push_back(on);
        });
    }
    std::vector<std::string> errorList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    std::vector<bool> recordingList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recording;
    }
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<bool> recording;
};

// An ABF file as this writer lays it out: the fields the tests look at and
// the samples its header counts.
struct AbfData {
    bool exists = false;
    int64_t entries = -1;
    int64_t adcEntries = -1;
    float intervalUs = 0.0f;
    // fInstrumentScaleFactor of the first ADC entry.
    float scale = 0.0f;
    uint32_t creatorVersion = 0;
    std::vector<int16_t> values;
};

AbfData readAbf(const QString& path)
{
    AbfData d;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return d;
    }
    const QByteArray bytes = f.readAll();
    d.exists = true;
    // A file without samples ends with the scope configuration.
    if (bytes.size() < 9 * 512 + 769) {
        ADD_FAILURE() << path.toStdString() << " is only " << bytes.size() << " bytes long";
        return d;
    }
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    d.creatorVersion = qFromLittleEndian<quint32>(b + 56);
    d.adcEntries = qFromLittleEndian<qint64>(b + 92 + 8);
    const uint32_t protocolBlock = qFromLittleEndian<quint32>(b + 76);
    uint32_t intervalBits = qFromLittleEndian<quint32>(b + protocolBlock * 512 + 2);
    std::memcpy(&d.intervalUs, &intervalBits, sizeof d.intervalUs);
    const uint32_t adcBlock = qFromLittleEndian<quint32>(b + 92);
    const uint32_t scaleBits = qFromLittleEndian<quint32>(b + adcBlock * 512 + 40);
    std::memcpy(&d.scale, &scaleBits, sizeof d.scale);
    const uint32_t dataBlock = qFromLittleEndian<quint32>(b + 236);
    d.entries = qFromLittleEndian<qint64>(b + 236 + 8);
    const qint64 dataBytes = qint64{dataBlock} * 512 + 2 * d.entries;
    if (dataBlock != 11 || d.entries < 0 || (d.entries > 0 && bytes.size() < dataBytes)) {
        ADD_FAILURE() << path.toStdString() << ": data block " << dataBlock << ", " << d.entries
                      << " entries, file of " << bytes.size() << " bytes";
        return d;
    }
    d.values.resize(static_cast<std::size_t>(d.entries));
    if (d.entries > 0) {
        std::memcpy(d.values.data(), b + dataBlock * 512, static_cast<std::size_t>(d.entries) * 2);
    }
    return d;
}

QString channelFile(
    const QString& folder, const QString& base, int channel, int chunk, bool voltage = false)
{
    // Put together piece by piece: a name may hold a "%1" of its own.
    return folder + "/" + base + QStringLiteral("_CH%1").arg(channel + 1, 3, 10, QLatin1Char('0'))
        + QStringLiteral("_%1").arg(chunk, 3, 10, QLatin1Char('0')) + (voltage ? "V" : "") + ".abf";
}

Measurement_t hz(double value)
{
    return Measurement_t(value, PrefixNone, "Hz");
}

RecordSettings_t recordSettings(
    int voltageFormat, double recordS, double chunkS, int decimation = 1000)
{
    RecordSettings_t s;
    s.voltageFormat = voltageFormat;
    s.voltageDecimationFactor = decimation;
    s.recordDuration = recordS;
    s.chunkDuration = chunkS;
    return s;
}

// Counts mismatches of the values of one channel's file against the fake
// device's rows; reports the first few.
template <typename Expected>
int64_t countMismatches(
    const std::vector<int16_t>& values, std::size_t stride, std::size_t offset, Expected expected)
{
    int64_t mismatches = 0;
    for (std::size_t i = 0; offset + i * stride < values.size(); ++i) {
        const int16_t want = expected(i);
        const int16_t got = values[offset + i * stride];
        if (got != want && ++mismatches <= 5) {
            ADD_FAILURE() << "value " << i << " (offset " << offset << "): " << got << ", expected "
                          << want;
        }
    }
    return mismatches;
}

// A device of as many voltage as current channels, its producer and a
// temporary recording folder; a ring of RingRows rows where given (else the
// test programs' size).
template <int Channels, uint32_t RingRows = 0> class RecorderFixture : public ::testing::Test {
protected:
    ScopedManualClock clock; // before the device starts pacing
    // Set before the producer allocates the ring, put back afterwards.
    struct RingSize {
        explicit RingSize(uint32_t values)
            : before(values > 0 ? DeviceDataBuffer::setMaxPlaneValues(values) : 0)
        { }
        ~RingSize()
        {
            if (before > 0) {
                DeviceDataBuffer::setMaxPlaneValues(before);
            }
        }
        uint32_t before;
    } ringSize{RingRows * 2 * Channels};
    FakeDevice device{Channels, Channels};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    QTemporaryDir dir;

    void TearDown() override { producer.onStopProducing(); }

    QString path() const { return dir.path() + QStringLiteral("/"); }
    QString folder(const QString& name = QStringLiteral("cell")) const
    {
        return dir.path() + "/" + name;
    }

    static RangedMeasurement_t currentRange() { return {-16384.0, 16383.5, 0.5, PrefixPico, "A"}; }
    static RangedMeasurement_t voltageRange()
    {
        return {-4096.0, 4095.875, 0.125, PrefixMilli, "V"};
    }

    void prepare(DataWriterConsumer& recorder, const RecordSettings_t& settings, double rate,
        const QString& name = QStringLiteral("cell"))
    {
        recorder.onFilePathSet(path());
        recorder.onFilenameSet(name);
        recorder.onRecordingSettingsSet(settings);
        recorder.onSamplingRateChanged(hz(rate));
        recorder.onDownsamplingRatioChanged(1);
        recorder.onCurrentRangeChanged(currentRange());
        recorder.onVoltageRangeChanged(voltageRange());
    }

    void startAcquisition(uint64_t rowsPerSecond, uint32_t rowsPerMessage)
    {
        device.startPacing(rowsPerSecond, rowsPerMessage);
        producer.start(QThread::InheritPriority);
    }

    // Moves the device clock in steps until rows rows in total are due and
    // waits after each step until the producer has put them into the ring.
    void produceUntil(uint64_t rows, std::chrono::milliseconds step)
    {
        while (device.rowsDue() < rows) {
            clock->advance(step);
            const uint64_t due = device.rowsDue();
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == due; }))
                << "the producer stalled at " << DeviceDataBuffer::writeCount() << " of " << due;
        }
    }

    static int16_t current(uint64_t row, int channel)
    {
        return FakeDevice::sampleValue(row, Channels + channel);
    }
    static int16_t voltage(uint64_t row, int channel)
    {
        return FakeDevice::sampleValue(row, channel);
    }

    // The first chunk of the recording name, recorded in voltage format
    // format with a voltage decimation of 3, holds for each channel of
    // channels the rows rows from row start as the device made them: the
    // currents (with the voltages between them in a mixed file) and, in a
    // file of their own, every third row's voltage.
    void expectChannelFilesHoldRows(const QString& name, int format,
        const std::vector<uint16_t>& channels, uint64_t start, uint64_t rows) const
    {
        for (int channel : channels) {
            SCOPED_TRACE(testing::Message() << "channel index " << channel);
            const AbfData d = readAbf(channelFile(folder(name), name, channel, 0));
            ASSERT_EQ(uint64_t(d.entries), rows * (format == 0 ? 2 : 1));
            EXPECT_EQ(countMismatches(d.values, format == 0 ? 2 : 1, 0,
                          [&](std::size_t i) { return current(start + i, channel); }),
                0);
            if (format == 0) {
                EXPECT_EQ(countMismatches(d.values, 2, 1,
                              [&](std::size_t i) { return voltage(start + i, channel); }),
                    0);
            }
            if (format == 1) {
                const AbfData v = readAbf(channelFile(folder(name), name, channel, 0, true));
                ASSERT_EQ(uint64_t(v.entries), rows / 3);
                EXPECT_EQ(countMismatches(v.values, 1, 0,
                              [&](std::size_t i) { return voltage(start + 3 * i + 2, channel); }),
                    0);
            }
        }
    }

    // A version the recorder is given, unlike the program's own, so that a
    // file can only carry it when the recorder passed it on.
    static QString programVersion() { return QStringLiteral("2.5.9"); }
    static constexpr uint32_t creatorVersion() { return 0x02050900; }
};

using RecorderTest = RecorderFixture<Currents>;

TEST_F(RecorderTest, LimitsFollowTheDurationsTheRateAndTheLargestFile)
{
    struct Case {
        const char* label;
        double recordS;
        double chunkS;
        double rate;
        uint ratio;
        int64_t recordSamples;
        int64_t chunkSamples;
        bool unlimited;
        bool chunking;
    };
    const int64_t largest = 498073600; // 1,900 MiB of sample pairs
    const Case cases[] = {
        {"unlimited, split at the largest file", 0, 0, 20000, 1, -1, largest, true, true},
        {"unlimited in chunks", 0, 4, 20000, 1, -1, 80000, true, true},
        {"limited in chunks", 10, 4, 10000, 1, 100000, 40000, false, true},
        {"chunk longer than the recording", 4, 10, 10000, 1, 40000, -1, false, false},
        {"chunk as long as the recording", 4, 4, 10000, 1, 40000, -1, false, false},
        {"limited beyond the largest file", 30000, 0, 20000, 1, 600000000, largest, false, true},
        {"downsampled rate", 10, 4, 20000, 2, 100000, 40000, false, true},
        {"chunk shorter than a sample", 0, 1, 1, 2, -1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecorderProbe recorder(&facade, &producer);
        recorder.onSamplingRateChanged(hz(c.rate));
        recorder.onDownsamplingRatioChanged(c.ratio);
        recorder.onRecordingSettingsSet(recordSettings(0, c.recordS, c.chunkS));
        const RecorderProbe::Limits l = recorder.limits();
        EXPECT_EQ(l.recordSamples, c.recordSamples);
        EXPECT_EQ(l.chunkSamples, c.chunkSamples);
        EXPECT_EQ(l.unlimited, c.unlimited);
        EXPECT_EQ(l.chunking, c.chunking);
    }
}

struct RecordingCase {
    const char* label;
    int voltageFormat;
    int decimation;
    double recordS;
    double chunkS;
    uint32_t rowsPerMessage;
    std::chrono::milliseconds step; // device time per clock step
    uint64_t produce; // rows the device delivers
    bool endsItself; // the record duration ends it
    std::vector<int64_t> chunkRows; // rows of each chunk's files
};

void PrintTo(const RecordingCase& c, std::ostream* os)
{
    *os << c.label;
}

class RecordingTest : public RecorderTest, public ::testing::WithParamInterface<RecordingCase> { };

// At 1 kHz, channels 0 and 2 of four. Every row the device sent lands in
// exactly one chunk, in order; a read that spans several chunk ends fills
// each chunk in turn and drops nothing.
const RecordingCase RecordingCases[] = {
    {"mixedLimitedInChunks", 0, 1000, 10, 4, 7, 100ms, 10500, true, {4000, 4000, 2000}},
    {"currentOnlyWithReadsSpanningChunks", 2, 1000, 0, 1, 3500, 3500ms, 10500, false,
        {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 500}},
    {"separateVoltageAcrossChunks", 1, 1000, 10, 4, 333, 100ms, 10500, true, {4000, 4000, 2000}},
    {"separateVoltageWithReadsSpanningChunks", 1, 7, 5, 1, 2500, 2500ms, 5000, true,
        {1000, 1000, 1000, 1000, 1000}},
    {"limitedWithoutSplitting", 0, 1000, 3, 5, 50, 100ms, 3500, true, {3000}},
};

TEST_P(RecordingTest, EveryRowLandsOnceInTheChunkFilesOfEachRecordedChannel)
{
    const RecordingCase& rc = GetParam();
    AbfDataWriterConsumer recorder(&facade, &producer);
    recorder.setProgramVersion(programVersion());
    RecorderLog log(recorder);
    prepare(
        recorder, recordSettings(rc.voltageFormat, rc.recordS, rc.chunkS, rc.decimation), 1000.0);
    startAcquisition(1000, rc.rowsPerMessage);
    recorder.onRecordSelectedChannels({0, 1, 2}, {true, false, true});
    ASSERT_TRUE(recorder.isRunning());

    produceUntil(rc.produce, rc.step);
    int64_t total = 0;
    for (int64_t rows : rc.chunkRows) {
        total += rows;
    }
    if (rc.endsItself) {
        ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }))
            << "the recording did not end by itself";
    } else {
        // The stop of the acquisition lets the recorder take the last rows.
        producer.onStopProducing();
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() == uint64_t(total); }))
            << recorder.getRecordedRows() << " rows recorded";
        recorder.onStopConsuming();
    }
    ASSERT_TRUE(recorder.wait(std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
    EXPECT_EQ(recorder.getRecordedRows(), uint64_t(total));
    EXPECT_EQ(recorder.getLostRows(), 0u);
    EXPECT_EQ(log.errorList(), std::vector<std::string>());
    EXPECT_EQ(log.recordingList(), (std::vector<bool>{true, false}));

    const bool mixed = rc.voltageFormat == 0;
    for (int channel : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "channel index " << channel);
        uint64_t firstRow = 0;
        uint64_t voltageRows = 0; // rows counted for the reduced-rate voltage
        for (std::size_t chunk = 0; chunk < rc.chunkRows.size(); ++chunk) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk);
            const int64_t rows = rc.chunkRows[chunk];
            const AbfData d = readAbf(channelFile(folder(), "cell", channel, int(chunk)));
            ASSERT_TRUE(d.exists);
            EXPECT_EQ(d.creatorVersion, creatorVersion());
            EXPECT_FLOAT_EQ(d.intervalUs, 1000.0f);
            EXPECT_EQ(d.adcEntries, mixed ? 2 : 1);
            ASSERT_EQ(d.entries, rows * (mixed ? 2 : 1));
            EXPECT_EQ(countMismatches(d.values, mixed ? 2 : 1, 0,
                          [&](std::size_t i) { return current(firstRow + i, channel); }),
                0);
            if (mixed) {
                EXPECT_EQ(countMismatches(d.values, 2, 1,
                              [&](std::size_t i) { return voltage(firstRow + i, channel); }),
                    0);
            }
            const AbfData v = readAbf(channelFile(folder(), "cell", channel, int(chunk), true));
            if (rc.voltageFormat == 1) {
                // One voltage per decimation rows, counted from the start of
                // the recording across reads and chunks.
                ASSERT_TRUE(v.exists);
                EXPECT_FLOAT_EQ(v.intervalUs, 1000.0f * rc.decimation);
                const uint64_t before = voltageRows / rc.decimation;
                voltageRows += uint64_t(rows);
                ASSERT_EQ(v.entries, int64_t(voltageRows / rc.decimation - before));
                EXPECT_EQ(countMismatches(v.values, 1, 0,
                              [&](std::size_t i) {
                                  return voltage((before + i + 1) * rc.decimation - 1, channel);
                              }),
                    0);
            } else {
                EXPECT_FALSE(v.exists);
            }
            firstRow += uint64_t(rows);
        }
        EXPECT_FALSE(
            QFileInfo::exists(channelFile(folder(), "cell", channel, int(rc.chunkRows.size()))));
    }
    // Nothing for the channel whose flag was off.
    EXPECT_FALSE(QFileInfo::exists(channelFile(folder(), "cell", 1, 0)));
}

INSTANTIATE_TEST_SUITE_P(Settings, RecordingTest, testing::ValuesIn(RecordingCases),
    [](const testing::TestParamInfo<RecordingCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(RecorderTest, ChunksOfCurrentAndVoltageReadBackWithTheIndependentReader)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    prepare(recorder, recordSettings(1, 10, 4, 100), 1000.0);
    startAcquisition(1000, 97);
    recorder.onRecordSelectedChannels({2}, {true});
    produceUntil(10500, 100ms);
    ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }));

    uint64_t firstRow = 0;
    const int64_t chunkRows[] = {4000, 4000, 2000};
    for (int chunk = 0; chunk < 3; ++chunk) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        {
            READ_OR_SKIP(read, channelFile(folder(), "cell", 2, chunk));
            EXPECT_NEAR(read.dtMs, 1.0, 1e-6);
            ASSERT_EQ(read.channels.size(), 1u);
            EXPECT_EQ(read.channels[0].name, "I2");
            EXPECT_EQ(read.channels[0].units, "pA");
            std::vector<int16_t> expected;
            for (int64_t i = 0; i < chunkRows[chunk]; ++i) {
                expected.push_back(current(firstRow + uint64_t(i), 2));
            }
            tavu_test::expectValues(read.channels[0], expected, currentRange().step);
        }
        {
            READ_OR_SKIP(read, channelFile(folder(), "cell", 2, chunk, true));
            EXPECT_NEAR(read.dtMs, 100.0, 1e-4);
            ASSERT_EQ(read.channels.size(), 1u);
            EXPECT_EQ(read.channels[0].name, "V2");
            EXPECT_EQ(read.channels[0].units, "mV");
            std::vector<int16_t> expected;
            for (uint64_t row = firstRow + 99; row < firstRow + uint64_t(chunkRows[chunk]);
                 row += 100) {
                expected.push_back(voltage(row, 2));
            }
            tavu_test::expectValues(read.channels[0], expected, voltageRange().step);
        }
        firstRow += uint64_t(chunkRows[chunk]);
    }
}

TEST_F(RecorderTest, AFileInterruptedWhileRecordingReadsUpToTheLastRefresh)
{
    auto recorder = std::make_unique<RecorderProbe>(&facade, &producer);
    prepare(*recorder, recordSettings(0, 0, 0), 1000.0);
    startAcquisition(1000, 10);
    // The recorder takes rows once more than 50 ms of them (50 rows) are
    // unread: it has taken all it can once no more than that are left. Its
    // last read may end exactly 50 rows short of the last row, and does
    // here: it waits in its first write while 2,450 rows come, then takes
    // them all at once, and the last 50 rows stay unread.
    recorder->holdFirstWrite();
    recorder->onRecordSelectedChannels({1}, {true});
    produceUntil(100, 100ms);
    ASSERT_TRUE(recorder->waitUntilHeld());
    produceUntil(2450, 50ms);
    recorder->release();
    ASSERT_TRUE(eventually([&] { return recorder->getRecordedRows() == 2450; }))
        << recorder->getRecordedRows() << " rows recorded";
    produceUntil(2500, 50ms);
    ASSERT_TRUE(eventually([&] { return recorder->getRecordedRows() >= 2500 - 50; }))
        << recorder->getRecordedRows() << " rows recorded";
    const QString file = channelFile(folder(), "cell", 1, 0);
    const int64_t written = int64_t(recorder->getRecordedRows());

    // As a crash would leave it: the count of the last refresh, less than one
    // second of data behind what was written. Where the refreshes fall
    // depends on how the recorder's reads cut the rows.
    const AbfData d = readAbf(file);
    ASSERT_GT(d.entries, 2 * (written - 1000));
    ASSERT_LE(d.entries, 2 * written);
    EXPECT_EQ(countMismatches(d.values, 2, 0, [](std::size_t i) { return current(i, 1); }), 0);
    EXPECT_EQ(countMismatches(d.values, 2, 1, [](std::size_t i) { return voltage(i, 1); }), 0);
    {
        READ_OR_SKIP(read, file);
        ASSERT_EQ(read.channels.size(), 2u);
        EXPECT_EQ(read.channels[0].name, "I1");
        EXPECT_EQ(read.channels[1].name, "V1");
        EXPECT_EQ(read.channels[1].units, "mV");
        EXPECT_EQ(read.channels[0].values.size(), std::size_t(d.entries / 2));
        std::vector<int16_t> voltages;
        for (int64_t i = 0; i < d.entries / 2; ++i) {
            voltages.push_back(voltage(uint64_t(i), 1));
        }
        tavu_test::expectValues(read.channels[1], voltages, voltageRange().step);
    }

    // Destroyed while it records: the file is completed with every row
    // written up to then.
    const uint64_t recorded = recorder->getRecordedRows();
    recorder.reset();
    const AbfData done = readAbf(file);
    EXPECT_GE(done.entries, int64_t(2 * recorded));
    EXPECT_LE(done.entries, 2 * 2500);
    EXPECT_EQ(countMismatches(done.values, 2, 0, [](std::size_t i) { return current(i, 1); }), 0);
}

// A recorder writing faster than the data's own pace (a backlog, here rows
// of a declared 100 Hz that come at 1,000 a second) refreshes each file's
// count once per second of time, not once per second of data: a crash then
// loses what was written in the last second, and the refreshes cost at most
// one write per file and second.
TEST_F(RecorderTest, CountsAreRefreshedOncePerSecondWhenRowsComeFasterThanTheirRate)
{
    auto recorder = std::make_unique<RecorderProbe>(&facade, &producer);
    prepare(*recorder, recordSettings(2, 0, 0), 100.0);
    startAcquisition(1000, 10);
    recorder->onRecordSelectedChannels({1}, {true});
    // Its second is counted from when its thread began the files: before the
    // clock moves.
    ASSERT_TRUE(recorder->waitUntilBegun());
    const QString file = channelFile(folder(), "cell", 1, 0);
    const auto recordUntil = [&](uint64_t rows) {
        produceUntil(rows, 100ms);
        // Its reads wait for 5 rows (50 ms of the declared rate).
        ASSERT_TRUE(eventually([&] { return recorder->getRecordedRows() + 5 >= rows; }))
            << recorder->getRecordedRows() << " rows recorded";
    };

    // 8.5 s of data in 0.9 s: not refreshed yet, the headers still count none.
    ASSERT_NO_FATAL_FAILURE(recordUntil(900));
    EXPECT_EQ(readAbf(file).entries, 0);

    // Once a second has passed: one refresh, with every row written by then.
    ASSERT_NO_FATAL_FAILURE(recordUntil(1500));
    const AbfData once = readAbf(file);
    EXPECT_GE(once.entries, 900);
    EXPECT_LE(once.entries, int64_t(recorder->getRecordedRows()));
    EXPECT_EQ(countMismatches(once.values, 1, 0, [](std::size_t i) { return current(i, 1); }), 0);

    // Not again within that second, however much data came; after it, again.
    ASSERT_NO_FATAL_FAILURE(recordUntil(1900));
    EXPECT_EQ(readAbf(file).entries, once.entries);
    ASSERT_NO_FATAL_FAILURE(recordUntil(3000));
    EXPECT_GT(readAbf(file).entries, once.entries);
}

// A file's headers go out with its first samples; while no rows come, the
// files read as recordings of none from the end of the recorder's first
// whole wait for rows on, the reduced-rate voltage file as well.
TEST_F(RecorderTest, FilesReadAsRecordingsWhileNoRowsCome)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    prepare(recorder, recordSettings(1, 0, 0, 100), 1000.0);
    startAcquisition(1000, 10);
    recorder.onRecordSelectedChannels({2}, {true});
    ASSERT_TRUE(recorder.isRunning());
    const QString currentFile = channelFile(folder(), "cell", 2, 0);
    const QString voltageFile = channelFile(folder(), "cell", 2, 0, true);
    const auto readsAsRecording = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.size() >= 9 * 512 + 769
            && f.read(4) == QByteArray("ABF2");
    };
    ASSERT_TRUE(eventually([&] { return readsAsRecording(currentFile); }));
    ASSERT_TRUE(eventually([&] { return readsAsRecording(voltageFile); }));
    const AbfData empty = readAbf(currentFile);
    EXPECT_EQ(empty.entries, 0);
    EXPECT_EQ(empty.intervalUs, 1000.0f);
    EXPECT_EQ(empty.scale, float(1.0 / (currentRange().step * 32768.0)));
    const AbfData emptyVoltage = readAbf(voltageFile);
    EXPECT_EQ(emptyVoltage.entries, 0);
    EXPECT_EQ(emptyVoltage.intervalUs, 100000.0f);

    // The rows that come later follow the headers.
    produceUntil(500, 50ms);
    ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 400; }));
    recorder.onStopConsuming();
    const AbfData done = readAbf(currentFile);
    EXPECT_EQ(done.entries, int64_t(recorder.getRecordedRows()));
    EXPECT_EQ(countMismatches(done.values, 1, 0, [](std::size_t i) { return current(i, 2); }), 0);
    EXPECT_EQ(readAbf(voltageFile).entries, done.entries / 100);
}

TEST_F(RecorderTest, AFullDiskEndsTheRecordingWithAnErrorAndLeavesAReadableFile)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    RecorderLog log(recorder);
    prepare(recorder, recordSettings(2, 0, 0), 1000.0);
    startAcquisition(1000, 10);
    const QString file = channelFile(folder(), "cell", 0, 0);
    {
        // Room for the header and 2,500 samples.
        FileSizeLimit limit(11 * 512 + 2 * 2500);
        ASSERT_TRUE(limit.ok);
        recorder.onRecordSelectedChannels({0}, {true});
        ASSERT_TRUE(recorder.isRunning());
        // A first write that fits is made before the rest comes, whatever
        // the machine's load: a recorder that fell behind would take all
        // 4,000 rows in one write, which the limit refuses whole.
        produceUntil(1000, 100ms);
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() > 0; }));
        produceUntil(4000, 100ms);
        ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); })) << "the recording went on";
        ASSERT_TRUE(recorder.wait(std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
    }
    const std::vector<std::string> errors = log.errorList();
    ASSERT_EQ(errors.size(), 1u);
    const std::string expectedStart
        = DataWriterConsumer::writeFailedText().toStdString() + " " + file.toStdString() + ": ";
    EXPECT_EQ(errors[0].substr(0, expectedStart.size()), expectedStart);
    EXPECT_GT(errors[0].size(), expectedStart.size()); // the reason follows
    EXPECT_EQ(log.recordingList(), (std::vector<bool>{true, false}));

    // The header counts the samples that were completely written.
    const AbfData d = readAbf(file);
    ASSERT_GT(d.entries, 0);
    EXPECT_LE(d.entries, 2500);
    EXPECT_EQ(countMismatches(d.values, 1, 0, [](std::size_t i) { return current(i, 0); }), 0);
    READ_OR_SKIP(read, file);
    ASSERT_EQ(read.channels.size(), 1u);
    EXPECT_EQ(read.channels[0].values.size(), std::size_t(d.entries));
}

// The files of a recording's folder, by name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A recording that cannot open its files at the start is refused with one
// message that names the file and gives the system's reason, and leaves no
// file behind. The cases need no permissions (the tests may run with every
// permission): a name too long for a file, or for the recording's folder.
TEST_F(RecorderTest, AFileThatCannotBeOpenedAtTheStartIsNamedWithItsReason)
{
    // At the start: the recording path runs through a plain file; said
    // before any file is tried, with the folder and the reason.
    {
        QFile plain(dir.filePath("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        AbfDataWriterConsumer recorder(&facade, &producer);
        RecorderLog log(recorder);
        prepare(recorder, recordSettings(0, 0, 0), 1000.0);
        recorder.onFilePathSet(dir.filePath("plain") + "/sub/");
        recorder.onRecordSelectedChannels({0, 1}, {true, true});
        EXPECT_FALSE(recorder.isRunning());
        const std::string path = (dir.filePath("plain") + "/sub/").toStdString();
        EXPECT_EQ(log.errorList(),
            std::vector<std::string>{"Couldn't create the recording folder " + path + ": \""
                + dir.filePath("plain").toStdString() + "\" is a file, not a folder"});
        EXPECT_TRUE(log.recordingList().empty());
    }

    struct Case {
        const char* label;
        // The recording's name; its folder and files are named after it.
        QString name;
        // The file named in the message: channel index 2's current file, or
        // its voltage file.
        bool voltageFile;
        // The part of the message after the file's name and ": ".
        QString reason;
    };
    // A file name is at most 255 bytes. The files of channel index 2 take 14
    // bytes after the name (_CH003_000.abf), its voltage file 15: a name of
    // 241 opens the current file, not the voltage file; a name of 250 makes
    // the recording's folder but no file; a name of 300 not even the folder.
    const QString tooLong(300, QLatin1Char('t'));
    const std::vector<Case> cases = {
        {"the voltage file", QString(241, QLatin1Char('v')), true,
            QStringLiteral("File name too long")},
        {"the current file", QString(250, QLatin1Char('c')), false,
            QStringLiteral("File name too long")},
        {"the recording's folder", tooLong, false,
            "\"" + dir.path() + "/" + tooLong + "\" cannot be made: File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AbfDataWriterConsumer recorder(&facade, &producer);
        RecorderLog log(recorder);
        prepare(recorder, recordSettings(1, 0, 0), 1000.0, c.name);
        recorder.onRecordSelectedChannels({2, 0}, {true, true});
        EXPECT_FALSE(recorder.isRunning());
        const QString file = channelFile(dir.path() + "/" + c.name, c.name, 2, 0, c.voltageFile);
        EXPECT_EQ(log.errorList(),
            std::vector<std::string>{
                ("Couldn't open the recording file " + file + ": " + c.reason).toStdString()});
        EXPECT_TRUE(log.recordingList().empty());
        // Nothing of the refused recording stays behind.
        EXPECT_EQ(filesIn(dir.path()).join(" ").toStdString(), "plain");
    }
}

// A chunk whose files cannot all be opened ends the recording there with one
// message that names the file and gives the system's reason: the earlier
// chunks stay whole, every channel's file with every row it took, and no
// file of the failed chunk is left behind.
TEST_F(RecorderTest, AChunkWhoseFilesCannotAllBeOpenedEndsTheRecordingWithTheEarlierChunksWhole)
{
    struct Case {
        const char* label;
        // Blocks the next chunk after the first 400 rows were recorded;
        // answers the file named in the message and the reason.
        std::function<std::pair<QString, QString>()> block;
        // Where the first chunk is found afterwards.
        QString folderAfter;
    };
    const std::vector<Case> cases = {
        {"every file: the recording's folder became a plain file",
            [this] {
                EXPECT_TRUE(QDir(dir.path()).rename("cell", "moved"));
                QFile blocker(folder());
                EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
                return std::make_pair(channelFile(folder(), "cell", 3, 1),
                    "\"" + folder() + "\" is a file, not a folder");
            },
            "moved"},
        {"the second channel's file: a folder has its name",
            [this] {
                const QString file = channelFile(folder(), "cell", 0, 1);
                EXPECT_TRUE(QDir().mkpath(file));
                return std::make_pair(file, QStringLiteral("Is a directory"));
            },
            "cell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder()).removeRecursively();
        QDir(folder("moved")).removeRecursively();
        QFile::remove(folder());
        const uint64_t start = DeviceDataBuffer::writeCount();
        AbfDataWriterConsumer recorder(&facade, &producer);
        RecorderLog log(recorder);
        prepare(recorder, recordSettings(2, 0, 1), 1000.0);
        if (!producer.isRunning()) {
            startAcquisition(1000, 10);
        }
        recorder.onRecordSelectedChannels({3, 0}, {true, true});
        produceUntil(start + 500, 100ms);
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 400; }));
        const auto [file, reason] = c.block();
        produceUntil(start + 1500, 100ms);
        ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); })) << "the recording went on";
        ASSERT_TRUE(recorder.wait(std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
        EXPECT_EQ(log.errorList(),
            std::vector<std::string>{
                ("Couldn't open the recording file " + file + ": " + reason).toStdString()});
        EXPECT_EQ(log.recordingList(), (std::vector<bool>{true, false}));
        EXPECT_EQ(recorder.getRecordedRows(), 1000u);
        // The first chunk was completed before the switch.
        for (int channel : {3, 0}) {
            SCOPED_TRACE(testing::Message() << "channel index " << channel);
            const AbfData first = readAbf(channelFile(folder(c.folderAfter), "cell", channel, 0));
            ASSERT_EQ(first.entries, 1000);
            EXPECT_EQ(countMismatches(first.values, 1, 0,
                          [&](std::size_t i) { return current(start + i, channel); }),
                0);
            EXPECT_FALSE(
                QFileInfo(channelFile(folder(c.folderAfter), "cell", channel, 1)).isFile());
        }
    }
}

// The comment tags of an ABF file: place (a count of values) and comment.
std::vector<std::pair<int32_t, std::string>> readTags(const QString& path)
{
    std::vector<std::pair<int32_t, std::string>> tags;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return tags;
    }
    const QByteArray bytes = f.readAll();
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const uint32_t block = qFromLittleEndian<quint32>(b + 252);
    const int64_t count = qFromLittleEndian<qint64>(b + 252 + 8);
    for (int64_t t = 0; t < count; ++t) {
        const qint64 at = qint64{block} * 512 + t * 64;
        if (at + 64 > bytes.size()) {
            ADD_FAILURE() << "tag " << t << " is past the end of " << path.toStdString();
            break;
        }
        tags.emplace_back(
            qFromLittleEndian<qint32>(b + at), std::string(bytes.constData() + at + 4));
    }
    return tags;
}

TEST_F(RecorderTest, RowsTheRingLostWhileRecordingAreReportedAndLeaveAGapInTheFile)
{
    RecorderProbe recorder(&facade, &producer);
    RecorderLog log(recorder);
    std::atomic<uint64_t> lostSignalled{0};
    QObject::connect(
        &recorder, &DeviceDataConsumer::sigRowsLost, [&](quint64 rows) { lostSignalled += rows; });
    const double rate = 1000000.0;
    prepare(recorder, recordSettings(2, 0, 0), rate);
    startAcquisition(uint64_t(rate), 65536);
    recorder.holdFirstWrite();
    recorder.onRecordSelectedChannels({0}, {true});

    // The recorder takes its first rows and is held inside the write while
    // the acquisition runs more than a ring ahead.
    produceUntil(100000, 100ms);
    ASSERT_TRUE(recorder.waitUntilHeld());
    const uint64_t ring = producer.getBufferSize();
    produceUntil(100000 + ring + ring / 2, 500ms);
    recorder.release();
    const uint64_t produced = DeviceDataBuffer::writeCount();
    producer.onStopProducing();
    ASSERT_TRUE(eventually([&] {
        return recorder.getRecordedRows() + recorder.getLostRows() == produced;
    })) << recorder.getRecordedRows()
        << " recorded, " << recorder.getLostRows() << " lost of " << produced;
    recorder.onStopConsuming();

    const uint64_t lost = recorder.getLostRows();
    ASSERT_GT(lost, 0u);
    EXPECT_EQ(lostSignalled.load(), lost);
    // Told once, with the size and the place of the gap.
    const std::vector<std::string> errors = log.errorList();
    ASSERT_EQ(errors.size(), 1u);
    const QRegularExpression text("^Samples were lost during the recording: (\\d+) samples per "
                                  "channel are missing after sample (\\d+)$");
    const QRegularExpressionMatch m = text.match(QString::fromStdString(errors[0]));
    ASSERT_TRUE(m.hasMatch()) << errors[0];
    EXPECT_EQ(m.captured(1).toULongLong(), lost);
    const uint64_t gapAt = m.captured(2).toULongLong();
    EXPECT_GT(gapAt, 0u);

    // The file holds the rows before the gap, then those after it.
    const QString file = channelFile(folder(), "cell", 0, 0);
    const AbfData d = readAbf(file);
    ASSERT_EQ(uint64_t(d.entries), recorder.getRecordedRows());
    EXPECT_EQ(countMismatches(d.values, 1, 0,
                  [&](std::size_t i) { return current(i < gapAt ? i : i + lost, 0); }),
        0);
    // The gap is marked at its place, in the gap log and in the file, as
    // the device's gaps are; the consumer's own count holds the same rows.
    EXPECT_EQ(recorder.getTotalLostRows(), lost);
    QFile gapLog(folder() + "/cell_gaps.txt");
    ASSERT_TRUE(gapLog.open(QIODevice::ReadOnly)) << gapLog.fileName().toStdString();
    const QStringList lines = QString::fromUtf8(gapLog.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2],
        QStringLiteral("000\t%1\t%1\t%2\tfell behind: the acquisition overwrote %2 rows before "
                       "they were read")
            .arg(gapAt)
            .arg(lost));
    const std::vector<std::pair<int32_t, std::string>> tags{{int32_t(gapAt),
        QStringLiteral("Gap: %1 samples missing (fell behind)").arg(lost).toStdString()}};
    EXPECT_EQ(readTags(file), tags);
}

// A recording of chunks of one second through a device that reports a data
// loss, loses its link for half a second and reports a queue overflow: each
// gap is one line of the recording's gap log with the chunk, the row in the
// chunk's files, the row in the recording, the amount and the cause, and a
// tag in the file at its place; the files hold the rows on both sides of
// each gap; the user is told of the first gap. The stfio reader still opens
// the tagged files.
TEST_F(RecorderTest, GapsTheDeviceReportsAreLoggedAndTaggedAtTheirRows)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    RecorderLog log(recorder);
    std::atomic<int> linkLost{0};
    std::atomic<int> linkRestored{0};
    QObject::connect(
        &producer, &DeviceDataProducer::sigLinkLost, [&](ErrorCodes_t) { ++linkLost; });
    QObject::connect(&producer, &DeviceDataProducer::sigLinkRestored, [&] { ++linkRestored; });
    prepare(recorder, recordSettings(0, 3, 1), 1000.0);
    startAcquisition(1000, 10);
    recorder.onRecordSelectedChannels({1}, {true});
    ASSERT_TRUE(recorder.isRunning());
    // Until `rows` rows are in the ring, 10 ms at a time.
    const auto ringUntil = [&](uint64_t rows) {
        while (DeviceDataBuffer::writeCount() < rows) {
            clock->advance(10ms);
            const uint64_t due = device.rowsDue() - device.rowsSkipped();
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == due; }))
                << "the producer stalled at " << DeviceDataBuffer::writeCount() << " of " << due;
        }
    };

    ringUntil(400);
    device.queueMessage(0x9405, {1536, 0}); // bytes skipped, low word first
    ringUntil(1300);
    device.loseLink();
    // The link signals go out in the producer object's thread: delivered
    // by this thread's event loop.
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return linkLost == 1;
    }));
    clock->advance(500ms);
    device.restoreLink();
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return linkRestored == 1;
    }));
    EXPECT_EQ(device.rowsSkipped(), 500u);
    ringUntil(2100);
    device.queueMessage(0x9406, {3, 0}); // messages dropped
    ringUntil(3100);
    ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }));
    EXPECT_EQ(recorder.getRecordedRows(), 3000u);
    EXPECT_EQ(recorder.getGapsCount(), 3u);
    EXPECT_EQ(recorder.getLostRows(), 0u); // no gap of known size

    QFile gapLog(folder() + "/cell_gaps.txt");
    ASSERT_TRUE(gapLog.open(QIODevice::ReadOnly)) << gapLog.fileName().toStdString();
    const QStringList lines = QString::fromUtf8(gapLog.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList expected{
        "# Places in the recording cell where samples are missing, one line per gap.",
        "chunk\tfile row\trecording row\tsamples missing\tcause",
        "000\t400\t400\tunknown\tdata loss: the device skipped 1536 bytes of its stream",
        "001\t300\t1300\tunknown\tlink lost: no data from the device for 0.500 s",
        "002\t100\t2100\tunknown\toverflow: the device's message queue dropped 3 messages",
    };
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(log.errorList(),
        std::vector<std::string>{"Samples were lost during the recording: an unknown number of "
                                 "samples per channel are missing after sample 400 (data loss: "
                                 "the device skipped 1536 bytes of its stream)"});

    // Device rows of each chunk: the link took rows 1800 to 2299 of the
    // device with it.
    const auto deviceRow = [](uint64_t recordingRow) {
        return recordingRow < 1300 ? recordingRow : recordingRow + 500;
    };
    const struct {
        int chunk;
        std::vector<std::pair<int32_t, std::string>> tags;
    } chunks[] = {
        {0, {{800, "Gap: unknown samples missing (data loss)"}}},
        {1, {{600, "Gap: unknown samples missing (link lost)"}}},
        {2, {{200, "Gap: unknown samples missing (overflow)"}}},
    };
    for (const auto& c : chunks) {
        SCOPED_TRACE(testing::Message() << "chunk " << c.chunk);
        const QString file = channelFile(folder(), "cell", 1, c.chunk);
        const AbfData d = readAbf(file);
        ASSERT_EQ(d.entries, 2000);
        const uint64_t first = uint64_t(c.chunk) * 1000;
        EXPECT_EQ(countMismatches(d.values, 2, 0,
                      [&](std::size_t i) { return current(deviceRow(first + i), 1); }),
            0);
        EXPECT_EQ(countMismatches(d.values, 2, 1,
                      [&](std::size_t i) { return voltage(deviceRow(first + i), 1); }),
            0);
        EXPECT_EQ(readTags(file), c.tags);
        READ_OR_SKIP(read, file);
        ASSERT_EQ(read.channels.size(), 2u);
        EXPECT_EQ(read.channels[0].values.size(), 1000u);
    }
}

TEST_F(RecorderTest, SettingsChangedWhileRecordingWaitForTheNextRecording)
{
    RecorderProbe recorder(&facade, &producer);
    RecorderLog log(recorder);
    prepare(recorder, recordSettings(0, 0, 2), 1000.0);
    startAcquisition(1000, 10);
    recorder.onRecordSelectedChannels({0}, {true});
    produceUntil(1000, 100ms);

    // New settings, a new rate and a name while the first recording runs.
    // (A new range does not wait: see the range change tests below.)
    recorder.onRecordingSettingsSet(recordSettings(2, 1, 0));
    recorder.onSamplingRateChanged(hz(2000));
    recorder.onFilenameSet("second");
    produceUntil(5000, 100ms);
    ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 4900; }));
    recorder.onStopConsuming();
    const uint64_t firstRecording = recorder.getRecordedRows();

    // The first recording kept its own: mixed files of 2 s chunks at 1 kHz.
    uint64_t row = 0;
    for (int chunk = 0; chunk < 3; ++chunk) {
        const AbfData d = readAbf(channelFile(folder(), "cell", 0, chunk));
        ASSERT_TRUE(d.exists) << "chunk " << chunk;
        EXPECT_EQ(d.adcEntries, 2);
        EXPECT_FLOAT_EQ(d.intervalUs, 1000.0f);
        EXPECT_EQ(d.entries, 2 * int64_t(std::min<uint64_t>(2000, firstRecording - row)));
        EXPECT_EQ(
            countMismatches(d.values, 2, 0, [&](std::size_t i) { return current(row + i, 0); }), 0);
        row += std::min<uint64_t>(2000, firstRecording - row);
    }
    EXPECT_EQ(row, firstRecording);

    // The next recording takes them: current only, 1 s at 2 kHz, one file.
    const uint64_t start = DeviceDataBuffer::writeCount();
    recorder.onStartConsuming();
    produceUntil(start + 2100, 100ms);
    ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }));
    const AbfData d = readAbf(channelFile(folder("second"), "second", 0, 0));
    EXPECT_EQ(d.adcEntries, 1);
    EXPECT_FLOAT_EQ(d.intervalUs, 500.0f);
    ASSERT_EQ(d.entries, 2000);
    EXPECT_EQ(
        countMismatches(d.values, 1, 0, [&](std::size_t i) { return current(start + i, 0); }), 0);
    EXPECT_FALSE(QFileInfo::exists(channelFile(folder("second"), "second", 0, 1)));
    EXPECT_EQ(log.errorList(), std::vector<std::string>());
}

// A range change while a recording runs, on a device that does not mark its
// range changes in the data (the fake device): the range applies from the
// rows the ring had when the view passed it on. The files hold raw values
// and their headers one scale: the present files end at that row and the
// recording goes on in the next chunk with the new range in its headers,
// taking what was left of the chunk, so the chunk and record limits stay.
struct RangeChangeCase {
    const char* label;
    double recordS;
    double chunkS;
    uint64_t changeAt; // a multiple of 100 rows
    std::vector<int64_t> chunkRows;
    std::vector<bool> newRange; // per chunk
};

void PrintTo(const RangeChangeCase& c, std::ostream* os)
{
    *os << c.label;
}

// clang-format off
const RangeChangeCase RangeChangeCases[] = {
    {"Unlimited",            0, 0, 2000, {2000, 1000},             {false, true}},
    {"InsideAChunk",        10, 4, 5000, {4000, 1000, 3000, 2000}, {false, false, true, true}},
    {"AtAChunkEnd",         10, 4, 4000, {4000, 4000, 2000},       {false, true, true}},
    {"BeforeTheFirstRow",    3, 0,    0, {3000},                   {true}},
};
// clang-format on

class RangeChangeWhileRecordingTest : public RecorderTest,
                                      public testing::WithParamInterface<RangeChangeCase> { };

TEST_P(RangeChangeWhileRecordingTest, FilesEndAtTheRowOfTheChangeAndEachHoldsOneRange)
{
    const RangeChangeCase& rc = GetParam();
    const RangedMeasurement_t newRange(-200.0, 200.0, 0.01, PrefixNano, "A");
    AbfDataWriterConsumer recorder(&facade, &producer);
    RecorderLog log(recorder);
    prepare(recorder, recordSettings(2, rc.recordS, rc.chunkS), 1000.0);
    startAcquisition(1000, 10);
    recorder.onRecordSelectedChannels({0}, {true});
    produceUntil(rc.changeAt, 100ms);
    ASSERT_EQ(DeviceDataBuffer::writeCount(), rc.changeAt);
    recorder.onCurrentRangeChanged(newRange);
    int64_t total = 0;
    for (int64_t rows : rc.chunkRows) {
        total += rows;
    }
    if (rc.recordS > 0) {
        produceUntil(uint64_t(total) + 100, 100ms);
        ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }));
    } else {
        produceUntil(uint64_t(total), 100ms);
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() + 50 >= uint64_t(total); }));
        recorder.onStopConsuming();
        total = int64_t(recorder.getRecordedRows());
    }

    uint64_t row = 0;
    for (std::size_t chunk = 0; chunk < rc.chunkRows.size(); ++chunk) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        const AbfData d = readAbf(channelFile(folder(), "cell", 0, int(chunk)));
        ASSERT_TRUE(d.exists);
        const int64_t rows = std::min<int64_t>(rc.chunkRows[chunk], total - int64_t(row));
        EXPECT_EQ(d.entries, rows);
        const double step = rc.newRange[chunk] ? newRange.step : currentRange().step;
        EXPECT_FLOAT_EQ(d.scale, float(1.0 / (step * 32768.0)));
        EXPECT_EQ(
            countMismatches(d.values, 1, 0, [&](std::size_t i) { return current(row + i, 0); }), 0);
        row += uint64_t(rows);
    }
    EXPECT_EQ(row, uint64_t(total));
    EXPECT_FALSE(QFileInfo::exists(channelFile(folder(), "cell", 0, int(rc.chunkRows.size()))));
    EXPECT_EQ(log.errorList(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Places, RangeChangeWhileRecordingTest, testing::ValuesIn(RangeChangeCases),
    [](const testing::TestParamInfo<RangeChangeCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(RecorderTest, EachRecordingGetsAFolderOfItsOwnNamedLikeItsFiles)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    prepare(recorder, recordSettings(1, 0, 0), 1000.0);
    // A folder of that name exists: "_1", then "_2".
    for (const char* expected : {"cell", "cell_1", "cell_2"}) {
        recorder.onRecordSelectedChannels({0, 2}, {true, true});
        ASSERT_TRUE(recorder.isRunning());
        recorder.onStopConsuming();
        for (int channel : {0, 2}) {
            EXPECT_TRUE(readAbf(channelFile(folder(expected), "cell", channel, 0)).exists)
                << expected;
            EXPECT_TRUE(readAbf(channelFile(folder(expected), "cell", channel, 0, true)).exists)
                << expected;
        }
    }

    // The date and time as _yyMMddhhmmss after the name, folder and files.
    RecordSettings_t dated = recordSettings(2, 0, 0);
    dated.addDate = true;
    recorder.onRecordingSettingsSet(dated);
    recorder.onRecordSelectedChannels({3}, {true});
    recorder.onStopConsuming();
    const QStringList folders = QDir(dir.path()).entryList({"cell_*"}, QDir::Dirs);
    const QRegularExpression stamp("^cell_\\d{12}$");
    QString datedFolder;
    for (const QString& f : folders) {
        if (stamp.match(f).hasMatch()) {
            datedFolder = f;
        }
    }
    ASSERT_FALSE(datedFolder.isEmpty()) << folders.join(' ').toStdString();
    EXPECT_TRUE(readAbf(channelFile(folder(datedFolder), datedFolder, 3, 0)).exists);

    // A name with a placeholder-like part keeps it, and every channel its file.
    recorder.onRecordingSettingsSet(recordSettings(2, 0, 0));
    recorder.onFilenameSet("a%1b");
    recorder.onRecordSelectedChannels({0, 1}, {true, true});
    recorder.onStopConsuming();
    EXPECT_TRUE(readAbf(channelFile(folder("a%1b"), "a%1b", 0, 0)).exists);
    EXPECT_TRUE(readAbf(channelFile(folder("a%1b"), "a%1b", 1, 0)).exists);

    // A recording path that does not exist yet is made, parents and all,
    // when the recording starts (nothing makes it before).
    recorder.onFilePathSet(dir.path() + "/not/yet/");
    recorder.onFilenameSet("cell");
    recorder.onRecordSelectedChannels({2}, {true});
    recorder.onStopConsuming();
    EXPECT_TRUE(readAbf(channelFile(dir.path() + "/not/yet/cell", "cell", 2, 0)).exists);
}

TEST_F(RecorderTest, AnotherFormatOrNoChannelRecordsNothing)
{
    AbfDataWriterConsumer recorder(&facade, &producer);
    RecorderLog log(recorder);
    RecordSettings_t other = recordSettings(0, 0, 0);
    other.recordFormat = 1;
    prepare(recorder, other, 1000.0);
    recorder.onRecordSelectedChannels({0}, {true});
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_FALSE(QFileInfo::exists(folder()));

    // No channel on, and indexes without a current channel: a recording of
    // nothing, which stops like any other.
    recorder.onRecordingSettingsSet(recordSettings(0, 0, 0));
    recorder.onRecordSelectedChannels({0, Currents, 900}, {false, true, true});
    EXPECT_TRUE(recorder.isRunning());
    recorder.onStopConsuming();
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_TRUE(
        QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(log.errorList(), std::vector<std::string>());
}

// Twelve channels: eight neighbouring ones are staged eight at a time, the
// others one by one, with reads of every length.
using WideRecorderTest = RecorderFixture<12>;

TEST_F(WideRecorderTest, NeighbouringAndScatteredChannelsAreStagedAlike)
{
    const std::vector<uint16_t> recorded = {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "voltage format " << format);
        AbfDataWriterConsumer recorder(&facade, &producer);
        prepare(
            recorder, recordSettings(format, 0, 0, 3), 1000.0, QStringLiteral("f%1").arg(format));
        if (format == 0) {
            startAcquisition(1000, 7);
        }
        const uint64_t start = DeviceDataBuffer::writeCount();
        recorder.onRecordSelectedChannels(recorded, std::vector<bool>(recorded.size(), true));
        produceUntil(start + 1003, 100ms);
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 950; }));
        recorder.onStopConsuming();
        const uint64_t rows = recorder.getRecordedRows();
        expectChannelFilesHoldRows(
            QStringLiteral("f%1").arg(format), format, recorded, start, rows);
    }
}

// One recorder, recordings of more and more channels and then of separate
// voltage files: staging arrays come for the channels (and voltages) that
// had none, and every channel keeps an array of its own.
TEST_F(WideRecorderTest, ChannelsAddedFromRecordingToRecordingEachStageIntoTheirOwnArrays)
{
    struct Step {
        int format;
        std::vector<uint16_t> recorded;
    };
    const Step steps[] = {
        {2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9}},
        {1, {9, 3, 10}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    AbfDataWriterConsumer recorder(&facade, &producer);
    startAcquisition(1000, 7);
    int n = 0;
    for (const Step& step : steps) {
        const QString name = QStringLiteral("more%1").arg(n++);
        SCOPED_TRACE(name.toStdString());
        prepare(recorder, recordSettings(step.format, 0, 0, 3), 1000.0, name);
        const uint64_t start = DeviceDataBuffer::writeCount();
        recorder.onRecordSelectedChannels(
            step.recorded, std::vector<bool>(step.recorded.size(), true));
        produceUntil(start + 503, 100ms);
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 450; }));
        recorder.onStopConsuming();
        expectChannelFilesHoldRows(
            name, step.format, step.recorded, start, recorder.getRecordedRows());
    }
}

// Where the processor has wide registers, a mixed file's runs of eight
// channels are staged in them; with the wide loops turned off, the plain
// x86-64 staging of the same runs must put every value in its place too.
TEST_F(WideRecorderTest, MixedRunsStagedWithoutTheWideLoopsHoldEveryValue)
{
    struct NarrowLoops {
        NarrowLoops() { allowWideRowLoops(false); }
        ~NarrowLoops() { allowWideRowLoops(true); }
    } narrow;
    const std::vector<uint16_t> recorded = {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    AbfDataWriterConsumer recorder(&facade, &producer);
    prepare(recorder, recordSettings(0, 0, 0, 3), 1000.0, QStringLiteral("narrow"));
    startAcquisition(1000, 7);
    const uint64_t start = DeviceDataBuffer::writeCount();
    recorder.onRecordSelectedChannels(recorded, std::vector<bool>(recorded.size(), true));
    produceUntil(start + 1003, 100ms);
    ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() >= 950; }));
    recorder.onStopConsuming();
    expectChannelFilesHoldRows(
        QStringLiteral("narrow"), 0, recorded, start, recorder.getRecordedRows());
}

// Nine voltage and nine current channels: rows of 36 bytes, so the eight
// neighbouring channels staged together sit on and off word boundaries from
// row to row; a ring of 1024 rows, so the reads run across its end again and
// again. Every value reaches its file, whatever the alignment and wherever
// the ring ends.
using OddRowRecorderTest = RecorderFixture<9, 1024>;

TEST_F(OddRowRecorderTest, RowsTakenAcrossTheEndOfTheRingAndOffWordBoundariesReachTheFiles)
{
    ASSERT_EQ(DeviceDataBuffer::capacity(), 1024u);
    const std::vector<uint16_t> recorded = {8, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "voltage format " << format);
        AbfDataWriterConsumer recorder(&facade, &producer);
        const QString name = QStringLiteral("odd%1").arg(format);
        prepare(recorder, recordSettings(format, 0, 0, 3), 1000.0, name);
        if (format == 0) {
            startAcquisition(1000, 7);
        }
        const uint64_t start = DeviceDataBuffer::writeCount();
        recorder.onRecordSelectedChannels(recorded, std::vector<bool>(recorded.size(), true));
        // Three laps of the ring, 100 rows at a time, the recorder never more
        // than one step behind, so that the ring does not lap it.
        while (DeviceDataBuffer::writeCount() < start + 3 * 1024) {
            clock->advance(100ms);
            const uint64_t due = device.rowsDue();
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == due; }));
            ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() + 100 >= due - start; }))
                << "the recorder stalled at " << recorder.getRecordedRows();
        }
        recorder.onStopConsuming();
        EXPECT_EQ(recorder.getLostRows(), 0u);
        const uint64_t rows = recorder.getRecordedRows();
        ASSERT_GE(rows, 3 * 1024u - 100);
        expectChannelFilesHoldRows(name, format, recorded, start, rows);
    }
}

// 384 channels, whose passes are of 4,096 rows: a recorder that falls
// behind takes its rows in reads that end its files' writes on page
// boundaries (4,096 bytes), first a shorter pass that gets there, then whole
// passes; the files hold every row, in order.
using PassRecorderTest = RecorderFixture<384, 16384>;

TEST_F(PassRecorderTest, ARecorderBehindWritesWholePagesAndEveryRow)
{
    const std::vector<uint16_t> recorded = {0, 1, 2, 3, 4, 5, 6, 7, 200, 383};
    std::vector<uint16_t> all(384);
    for (uint16_t c = 0; c < 384; ++c) {
        all[c] = c;
    }
    startAcquisition(1000, 100);
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "voltage format " << format);
        RecorderProbe recorder(&facade, &producer);
        ASSERT_EQ(recorder.getStagingSize(), 4096u);
        const QString name = QStringLiteral("pass%1").arg(format);
        prepare(recorder, recordSettings(format, 0, 0, 3), 1000.0, name);
        recorder.holdFirstWrite();
        const uint64_t start = DeviceDataBuffer::writeCount();
        recorder.onRecordSelectedChannels(all, std::vector<bool>(all.size(), true));
        produceUntil(start + 100, 100ms);
        ASSERT_TRUE(recorder.waitUntilHeld());
        // Three passes and a half behind.
        produceUntil(start + 100 + 3 * 4096 + 2048, 500ms);
        const uint64_t total = DeviceDataBuffer::writeCount();
        recorder.release();
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() == total - start; }))
            << recorder.getRecordedRows() << " rows recorded";
        recorder.onStopConsuming();

        const int64_t rowBytes = format == 0 ? 4 : 2;
        const std::vector<uint64_t> writes = recorder.writes();
        ASSERT_GE(writes.size(), 5u);
        int64_t end = 5632 + rowBytes * int64_t(writes[0]);
        // Every write after the first, but for the last rows, ends on a page.
        for (std::size_t k = 1; k + 1 < writes.size(); ++k) {
            end += rowBytes * int64_t(writes[k]);
            EXPECT_EQ(end % 4096, 0) << "write " << k << " of " << writes[k] << " rows";
            EXPECT_LE(writes[k], 4096u);
        }
        EXPECT_GE(std::count(writes.begin(), writes.end(), 4096u), 2);
        expectChannelFilesHoldRows(name, format, recorded, start, total - start);
    }
}

// The same recorder behind, in whole blocks: the pass after the first write
// brings the current files to a boundary of a whole pass's bytes (16 KiB
// with the voltage beside the current, 8 KiB without), and the passes after
// it are whole passes that end on the next such boundaries, where the
// system can keep the file's cache in large pieces.
TEST_F(PassRecorderTest, ARecorderBehindWritesWholePassesOnPassBoundaries)
{
    const std::vector<uint16_t> recorded = {0, 3, 200, 383};
    std::vector<uint16_t> all(384);
    for (uint16_t c = 0; c < 384; ++c) {
        all[c] = c;
    }
    startAcquisition(1000, 100);
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "voltage format " << format);
        RecorderProbe recorder(&facade, &producer);
        const QString name = QStringLiteral("block%1").arg(format);
        prepare(recorder, recordSettings(format, 0, 0, 3), 1000.0, name);
        recorder.holdFirstWrite();
        const uint64_t start = DeviceDataBuffer::writeCount();
        recorder.onRecordSelectedChannels(all, std::vector<bool>(all.size(), true));
        produceUntil(start + 100, 100ms);
        ASSERT_TRUE(recorder.waitUntilHeld());
        // Three passes and a half behind, within the ring.
        produceUntil(start + 100 + 3 * 4096 + 2048, 500ms);
        const uint64_t total = DeviceDataBuffer::writeCount();
        recorder.release();
        ASSERT_TRUE(eventually([&] { return recorder.getRecordedRows() == total - start; }))
            << recorder.getRecordedRows() << " rows recorded";
        recorder.onStopConsuming();

        const int64_t rowBytes = format == 0 ? 4 : 2;
        const int64_t passBytes = 4096 * rowBytes;
        const std::vector<uint64_t> writes = recorder.writes();
        ASSERT_GE(writes.size(), 5u);
        int64_t end = 5632 + rowBytes * int64_t(writes[0]);
        // The pass that reaches a boundary and two whole passes after it.
        for (std::size_t k = 1; k <= 3; ++k) {
            end += rowBytes * int64_t(writes[k]);
            EXPECT_EQ(end % passBytes, 0) << "write " << k << " of " << writes[k] << " rows";
            if (k > 1) {
                EXPECT_EQ(writes[k], 4096u) << "write " << k;
            }
        }
        expectChannelFilesHoldRows(name, format, recorded, start, total - start);
    }
}

// The files of a recording as the recorder wrote them before it took rows
// straight from the ring and refreshed its headers in place: one digest per
// voltage format over every file of the recording (names, sizes and bytes,
// with the start date, start time and GUID of each file blanked out), 12
// channels in two chunks of a limited recording with header refreshes.
TEST_F(WideRecorderTest, RecordingsAreByteIdenticalToTheEarlierWriter)
{
    // clang-format off
    const char* const digests[] = {
        "18b7488011954f3f1c18c84dcfafb2294c6adb27964ce87e228b76e660601d98",
        "e18889ec649657c47611dbb3bdc48794f895ab69fed8b104c885893e36faa374",
        "04dee5c7ceb500d26e42bf176c7b92577da9eda08e8f8136c91ebe40fbd6c477",
    };
    // clang-format on
    const std::vector<uint16_t> recorded = {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "voltage format " << format);
        AbfDataWriterConsumer recorder(&facade, &producer);
        recorder.setProgramVersion(programVersion());
        const QString name = QStringLiteral("same%1").arg(format);
        prepare(recorder, recordSettings(format, 3, 2, 7), 1000.0, name);
        if (format == 0) {
            startAcquisition(1000, 13);
        }
        recorder.onRecordSelectedChannels(recorded, std::vector<bool>(recorded.size(), true));
        produceUntil(DeviceDataBuffer::writeCount() + 3100, 100ms);
        ASSERT_TRUE(eventually([&] { return !recorder.isRunning(); }));
        ASSERT_EQ(recorder.getRecordedRows(), 3000u);

        QCryptographicHash digest(QCryptographicHash::Sha256);
        QString files;
        const QDir out(folder(name));
        for (const QString& file : out.entryList(QDir::Files, QDir::Name)) {
            QFile f(out.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            ASSERT_GE(bytes.size(), 56);
            bytes.replace(16, 8, QByteArray(8, '\0'));
            bytes.replace(40, 16, QByteArray(16, '\0'));
            digest.addData(file.toUtf8());
            digest.addData(QByteArray::number(bytes.size()));
            digest.addData(bytes);
            files += file + " " + QString::number(bytes.size()) + "\n";
        }
        EXPECT_EQ(digest.result().toHex().toStdString(), digests[format]) << files.toStdString();
    }
}

} // namespace
