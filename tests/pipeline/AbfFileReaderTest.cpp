// Files written by AbfFile, read back by an independent ABF2 reader: the
// stfio Python module (Debian's python3-stfio), run as a black box through
// tests/data/abf_read.py. The tests skip when the reader is not installed.

#include "pipeline/AbfFile.h"
#include "pipeline/StfioReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using tavu_test::expectValues;
using tavu_test::ReadChannel;
using tavu_test::ReadResult;
using tavu_test::readWithStfio;

// Every value of a full 16-bit sweep, then pseudo-random values: a shifted or
// reordered sample cannot match by accident.
std::vector<int16_t> pattern(size_t count, uint32_t seed)
{
    std::vector<int16_t> v;
    v.reserve(count);
    for (int x = -32768 + static_cast<int>(seed % 7); x <= 32767 && v.size() < count; x += 7) {
        v.push_back(static_cast<int16_t>(x));
    }
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767);
    while (v.size() < count) {
        v.push_back(static_cast<int16_t>(any(rng)));
    }
    return v;
}

// Appends samples in uneven pieces, as a recorder's passes would.
void appendInPieces(AbfFile& file, const std::vector<int16_t>& samples)
{
    const size_t pieces[] = {1, 511, 512, 513, 4096, 3000};
    size_t done = 0;
    for (size_t i = 0; done < samples.size(); ++i) {
        const size_t n = std::min(pieces[i % 6], samples.size() - done);
        ASSERT_EQ(file.appendData(samples.data() + done, 2, static_cast<int64_t>(n)), AbfFile::Ok);
        done += n;
    }
}

struct RoundTripCase {
    const char* label;
    AbfFile::Variant variant;
    int channel;
    RangedMeasurement_t currentRange;
    RangedMeasurement_t voltageRange;
    double samplingRate; // Hz
    int decimation; // voltage files: one sample per this many rows
    size_t samples; // sample times
    std::vector<std::string> names;
    std::vector<std::string> units;
};

// Test names and failure messages show the case by its label.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.label;
}

class AbfFileReaderTest : public testing::TestWithParam<RoundTripCase> { };

const RoundTripCase RoundTripCases[] = {
    {"current", AbfFile::Variant::Current, 0,
        RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"),
        RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V"), 20000.0, 1, 20000, {"I0"},
        {"pA"}},
    {"currentNanoamps", AbfFile::Variant::Current, 383,
        RangedMeasurement_t(-200.0, 200.0, 200.0 / 32768.0, PrefixNano, "A"),
        RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V"), 3000.0, 1, 9363, {"I383"},
        {"nA"}},
    {"mixed", AbfFile::Variant::Mixed, 5,
        RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"),
        RangedMeasurement_t(-1024.0, 1023.96875, 0.03125, PrefixMilli, "V"), 200000.0, 1, 10001,
        {"I5", "V5"}, {"pA", "mV"}},
    {"voltage", AbfFile::Variant::Voltage, 2,
        RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"),
        RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V"), 20000.0, 1000, 1234, {"V2"},
        {"mV"}},
    {"voltageWithoutPrefix", AbfFile::Variant::Voltage, 1,
        RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"),
        RangedMeasurement_t(-1.0, 1.0, 0.0001, PrefixNone, "V"), 50000.0, 10, 777, {"V1"}, {"V"}},
};

// Writes the case's file, with comment tags at the start, in the middle and
// at the end of its values when tagged, and checks what the reader finds.
void roundTrip(const RoundTripCase& rc, bool tagged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("round trip.abf"); // a blank in the name on purpose

    const bool mixed = rc.variant == AbfFile::Variant::Mixed;
    const std::vector<int16_t> first = pattern(rc.samples, 11);
    const std::vector<int16_t> second = pattern(rc.samples, 29);
    std::vector<int16_t> interleaved;
    if (mixed) {
        for (size_t i = 0; i < rc.samples; ++i) {
            interleaved.push_back(first[i]);
            interleaved.push_back(second[i]);
        }
    }
    const double interval = 1e6 / rc.samplingRate * rc.decimation; // µs
    {
        AbfFile file;
        ASSERT_EQ(file.openFile(path, QIODevice::WriteOnly | QIODevice::Truncate), AbfFile::Ok);
        AbfFile::HeaderSettings s;
        s.variant = rc.variant;
        s.channel = rc.channel;
        s.currentRange = rc.currentRange;
        s.voltageRange = rc.voltageRange;
        s.samplingRate = rc.samplingRate;
        s.sampleInterval = interval;
        ASSERT_EQ(file.writeHeaders(s), AbfFile::Ok);
        appendInPieces(file, mixed ? interleaved : first);
        if (tagged) {
            const int64_t entries = file.getDataEntries();
            file.addTag(0, QStringLiteral("Gap: unknown samples missing (data loss)"));
            file.addTag(entries / 2, QStringLiteral("Gap: 4096 samples missing (fell behind)"));
            file.addTag(entries, QStringLiteral("Gap: unknown samples missing (link lost)"));
            ASSERT_EQ(file.writeTagSection(), AbfFile::Ok);
        }
        ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
        ASSERT_EQ(file.writeProtocolSection(), AbfFile::Ok);
        ASSERT_EQ(file.closeFile(), AbfFile::Ok);
    }

    READ_OR_SKIP(read, path);
    EXPECT_NEAR(read.dtMs, interval / 1000.0, interval / 1000.0 * 1e-6);
    ASSERT_EQ(read.channels.size(), rc.names.size());
    for (size_t c = 0; c < read.channels.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(read.channels[c].name, rc.names[c]);
        EXPECT_EQ(read.channels[c].units, rc.units[c]);
        const bool voltage = rc.variant == AbfFile::Variant::Voltage || c == 1;
        expectValues(read.channels[c], c == 0 ? first : second,
            voltage ? rc.voltageRange.step : rc.currentRange.step);
    }
}

TEST_P(AbfFileReaderTest, WrittenSamplesReadBackWithTheirCountIntervalNamesAndUnits)
{
    roundTrip(GetParam(), false);
}

// The gap tags of a recording sit after the samples: the reader that opens
// our files today reads the same samples from a tagged file.
TEST_P(AbfFileReaderTest, TaggedFilesReadBackWithTheSameSamples)
{
    roundTrip(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Variants, AbfFileReaderTest, testing::ValuesIn(RoundTripCases),
    [](const testing::TestParamInfo<RoundTripCase>& info) {
        return std::string(info.param.label);
    });

TEST(AbfFileReaderTest, AFileLeftOpenReadsUpToTheLastRefreshedCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("open.abf");
    const RangedMeasurement_t current(-3276.8, 3276.7, 0.1, PrefixPico, "A");
    const std::vector<int16_t> samples = pattern(5000, 3);

    AbfFile file;
    ASSERT_EQ(file.openFile(path, QIODevice::WriteOnly | QIODevice::Truncate), AbfFile::Ok);
    AbfFile::HeaderSettings s;
    s.currentRange = current;
    s.voltageRange = RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V");
    s.samplingRate = 10000.0;
    s.sampleInterval = 100.0;
    ASSERT_EQ(file.writeHeaders(s), AbfFile::Ok);
    ASSERT_EQ(file.appendData(samples.data(), 2, 3000), AbfFile::Ok);
    ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
    // Written, not yet counted in the file.
    ASSERT_EQ(file.appendData(samples.data() + 3000, 2, 2000), AbfFile::Ok);

    {
        READ_OR_SKIP(read, path);
        ASSERT_EQ(read.channels.size(), 1u);
        expectValues(read.channels[0],
            std::vector<int16_t>(samples.begin(), samples.begin() + 3000), current.step);
    }

    ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
    {
        READ_OR_SKIP(read, path);
        ASSERT_EQ(read.channels.size(), 1u);
        expectValues(read.channels[0], samples, current.step);
    }
}

} // namespace
