// Layout of the ABF2 files AbfFile writes, byte by byte, and its answers to
// misuse and to write failures.

#include "pipeline/AbfFile.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using tavu_test::FileSizeLimit;

namespace {

constexpr QIODevice::OpenMode writeMode = QIODevice::WriteOnly | QIODevice::Truncate;
constexpr int dataStart = 11 * 512;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

// Reads little-endian fields out of a whole file and remembers which bytes
// were looked at, so that a test can then require every other byte to be 0.
class FileBytes {
public:
    explicit FileBytes(QByteArray bytes)
        : data(std::move(bytes))
        , seen(static_cast<size_t>(data.size()), false)
    { }

    int size() const { return data.size(); }

    uint8_t u8(int at) { return static_cast<uint8_t>(take(at, 1)[0]); }
    int16_t i16(int at) { return static_cast<int16_t>(le(at, 2)); }
    uint32_t u32(int at) { return static_cast<uint32_t>(le(at, 4)); }
    int32_t i32(int at) { return static_cast<int32_t>(u32(at)); }
    int64_t i64(int at) { return static_cast<int64_t>(le(at, 8)); }
    float f32(int at)
    {
        const uint32_t bits = u32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A zero-ended text, its zero byte included.
    std::string text(int at)
    {
        const int end = data.indexOf('\0', at);
        if (end < 0) {
            ADD_FAILURE() << "no zero byte after offset " << at;
            return {};
        }
        take(at, end - at + 1);
        return std::string(data.constData() + at, static_cast<size_t>(end - at));
    }
    QByteArray raw(int at, int n) { return take(at, n); }

    // Offsets of the bytes not looked at that are not zero.
    std::vector<int> nonZeroUnseen() const
    {
        std::vector<int> found;
        for (int i = 0; i < data.size(); ++i) {
            if (!seen[static_cast<size_t>(i)] && data[i] != '\0') {
                found.push_back(i);
            }
        }
        return found;
    }

private:
    QByteArray take(int at, int n)
    {
        if (at < 0 || at + n > data.size()) {
            ADD_FAILURE() << "field at " << at << " of " << n << " bytes is past the end ("
                          << data.size() << ")";
            return QByteArray(n, '\0');
        }
        for (int i = at; i < at + n; ++i) {
            seen[static_cast<size_t>(i)] = true;
        }
        return data.mid(at, n);
    }
    uint64_t le(int at, int n)
    {
        const QByteArray b = take(at, n);
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) {
            v = (v << 8) | static_cast<uint8_t>(b[i]);
        }
        return v;
    }

    QByteArray data;
    std::vector<bool> seen;
};

RangedMeasurement_t picoampRange()
{
    return RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A");
}

RangedMeasurement_t millivoltRange()
{
    return RangedMeasurement_t(-1024.0, 1023.96875, 0.03125, PrefixMilli, "V");
}

AbfFile::HeaderSettings settingsFor(AbfFile::Variant variant, int channel)
{
    AbfFile::HeaderSettings s;
    s.variant = variant;
    s.channel = channel;
    s.currentRange = picoampRange();
    s.voltageRange = millivoltRange();
    s.samplingRate = 20000.0;
    s.sampleInterval = variant == AbfFile::Variant::Voltage ? 1000 * 50.0 : 50.0;
    s.programVersion = QStringLiteral("0.17.1"); // as the recorder passes it
    return s;
}

struct Descriptor {
    int at;
    uint32_t block;
    uint32_t bytes;
    int64_t entries;
};

// What distinguishes the three kinds of file.
struct VariantCase {
    const char* label;
    AbfFile::Variant variant;
    int adcEntries;
    std::vector<std::string> strings;
    int dacName;
    int dacUnit;
    float interval; // µs
    int traces;
};

// Test names and failure messages show the case by its label.
void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.label;
}

class AbfFileLayoutTest : public testing::TestWithParam<VariantCase> { };

const VariantCase variantCases[] = {
    {"current", AbfFile::Variant::Current, 1, {"TAVU", "(untitled)", "I12", "pA", "V12", "mV"}, 5,
        6, 50.0f, 1},
    {"mixed", AbfFile::Variant::Mixed, 2, {"TAVU", "(untitled)", "I12", "pA", "V12", "mV"}, 5, 6,
        50.0f, 2},
    {"voltage", AbfFile::Variant::Voltage, 1, {"TAVU", "(untitled)", "V12", "mV"}, 3, 4, 50000.0f,
        1},
};

TEST_P(AbfFileLayoutTest, HeaderFieldsSitAtTheirOffsetsAndEveryOtherByteIsZero)
{
    const VariantCase& vc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.abf");

    const QDateTime before = QDateTime::currentDateTime();
    {
        AbfFile file;
        ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
        ASSERT_EQ(file.writeHeaders(settingsFor(vc.variant, 12)), AbfFile::Ok);
        EXPECT_EQ(file.getStringsCount(), static_cast<int>(vc.strings.size()));
        // Closing the way the recorder does.
        EXPECT_EQ(file.writeFileInfo(), AbfFile::Ok);
        EXPECT_EQ(file.writeProtocolSection(), AbfFile::Ok);
        EXPECT_EQ(file.closeFile(), AbfFile::Ok);
    }
    const QDateTime after = QDateTime::currentDateTime();

    FileBytes f(readAll(path));
    // Blocks 0 to 8, then the 769 bytes of the scope configuration.
    ASSERT_EQ(f.size(), 5377);

    // File information, block 0.
    EXPECT_EQ(f.raw(0, 4), QByteArray("ABF2"));
    EXPECT_EQ(f.u32(4), 0x02060000u);
    EXPECT_EQ(f.u32(8), 512u);
    const uint32_t date = f.u32(16);
    const uint32_t dateBefore
        = before.date().year() * 10000 + before.date().month() * 100 + before.date().day();
    const uint32_t dateAfter
        = after.date().year() * 10000 + after.date().month() * 100 + after.date().day();
    EXPECT_TRUE(date == dateBefore || date == dateAfter) << date;
    const uint32_t timeMs = f.u32(20);
    if (before.date() == after.date()) {
        EXPECT_GE(timeMs, static_cast<uint32_t>(before.time().msecsSinceStartOfDay()));
        EXPECT_LE(timeMs, static_cast<uint32_t>(after.time().msecsSinceStartOfDay()));
    }
    EXPECT_EQ(f.i16(28), 1);
    EXPECT_EQ(f.i16(32), 1);
    // A random UUID: version 4 in the high nibble of the third part (a 16-bit
    // little-endian value at 46), variant bits 10 in the first of the last 8 bytes.
    f.raw(40, 6);
    EXPECT_EQ(f.u8(47) >> 4, 4);
    f.u8(46);
    EXPECT_EQ(f.u8(48) & 0xC0, 0x80);
    f.raw(49, 7);
    EXPECT_EQ(f.u32(56), 0x00110100u);
    EXPECT_EQ(f.u32(60), 1u);

    int stringsBytes = 44;
    for (const std::string& s : vc.strings) {
        stringsBytes += static_cast<int>(s.size()) + 1;
    }
    const Descriptor descriptors[] = {
        {76, 1, 512, 1}, // protocol
        {92, 2, 128, vc.adcEntries}, // ADC
        {108, 3, 256, 8}, // DAC
        {188, 7, 128, 1}, // stats region
        {220, 8, static_cast<uint32_t>(stringsBytes), static_cast<int64_t>(vc.strings.size())},
        {236, 11, 2, 0}, // data
        {252, 0, 64, 0}, // tags
        {268, 9, 769, 1}, // scope
    };
    for (const Descriptor& d : descriptors) {
        SCOPED_TRACE(testing::Message() << "descriptor at " << d.at);
        EXPECT_EQ(f.u32(d.at), d.block);
        EXPECT_EQ(f.u32(d.at + 4), d.bytes);
        EXPECT_EQ(f.i64(d.at + 8), d.entries);
    }

    // Protocol, block 1.
    const int p = 512;
    EXPECT_EQ(f.i16(p + 0), 3);
    EXPECT_FLOAT_EQ(f.f32(p + 2), vc.interval);
    EXPECT_EQ(f.u32(p + 10), 1u);
    EXPECT_EQ(f.i32(p + 22), 512);
    EXPECT_EQ(f.i32(p + 26), 16);
    EXPECT_EQ(f.i32(p + 30), 1);
    EXPECT_EQ(f.i32(p + 34), 1);
    EXPECT_EQ(f.i32(p + 38), 0);
    EXPECT_EQ(f.i16(p + 78), 1);
    EXPECT_EQ(f.i32(p + 86), 16384);
    EXPECT_FLOAT_EQ(f.f32(p + 100), 1.0f);
    EXPECT_EQ(f.i32(p + 104), 5);
    EXPECT_FLOAT_EQ(f.f32(p + 110), 1.0f);
    EXPECT_FLOAT_EQ(f.f32(p + 114), 1.0f);
    EXPECT_EQ(f.i32(p + 118), 32768);
    EXPECT_EQ(f.i32(p + 122), 32768);
    EXPECT_EQ(f.i16(p + 126), 2);
    EXPECT_EQ(f.i16(p + 136), 1);
    EXPECT_EQ(f.i16(p + 150), 1);
    EXPECT_EQ(f.i16(p + 156), 64);
    EXPECT_EQ(f.i32(p + 158), 1);
    EXPECT_FLOAT_EQ(f.f32(p + 166), 0.1f);
    EXPECT_EQ(f.i16(p + 172), -1);
    EXPECT_EQ(f.i16(p + 176), 2);
    EXPECT_EQ(f.i16(p + 198), 16);
    EXPECT_EQ(f.i16(p + 200), 4);
    EXPECT_EQ(f.i16(p + 202), 16);
    EXPECT_EQ(f.i16(p + 204), 8);
    EXPECT_EQ(f.i16(p + 206), 1);

    // ADC entries, block 2: the file's own signal, then the voltage of a mixed file.
    const float currentScale = static_cast<float>(1.0 / (0.1 * 32768.0));
    const float voltageScale = static_cast<float>(1.0 / (0.03125 * 32768.0));
    for (int e = 0; e < vc.adcEntries; ++e) {
        SCOPED_TRACE(testing::Message() << "ADC entry " << e);
        const int a = 1024 + 128 * e;
        const bool voltage = vc.variant == AbfFile::Variant::Voltage || e == 1;
        EXPECT_EQ(f.i16(a + 0), e);
        EXPECT_FLOAT_EQ(f.f32(a + 6), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(a + 10), 100000.0f);
        EXPECT_EQ(f.i16(a + 24), e);
        EXPECT_FLOAT_EQ(f.f32(a + 28), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(a + 32), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(a + 40), voltage ? voltageScale : currentScale);
        EXPECT_FLOAT_EQ(f.f32(a + 48), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(a + 56), 100000.0f);
        EXPECT_FLOAT_EQ(f.f32(a + 66), 100000.0f);
        EXPECT_EQ(f.i32(a + 74), e == 0 ? 3 : 5);
        EXPECT_EQ(f.i32(a + 78), e == 0 ? 4 : 6);
    }

    // DAC entries, blocks 3 to 6.
    for (int e = 0; e < 8; ++e) {
        SCOPED_TRACE(testing::Message() << "DAC entry " << e);
        const int d = 1536 + 256 * e;
        EXPECT_EQ(f.i16(d + 0), e);
        EXPECT_FLOAT_EQ(f.f32(d + 8), 20.0f);
        EXPECT_FLOAT_EQ(f.f32(d + 16), 1.0f);
        EXPECT_EQ(f.i32(d + 24), vc.dacName);
        EXPECT_EQ(f.i32(d + 28), vc.dacUnit);
        EXPECT_FLOAT_EQ(f.f32(d + 46), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(d + 82), 10.0f);
        EXPECT_EQ(f.i16(d + 94), 1);
        EXPECT_EQ(f.i16(d + 104), 4);
        EXPECT_FLOAT_EQ(f.f32(d + 106), 100.0f);
        EXPECT_FLOAT_EQ(f.f32(d + 122), 100.0f);
        EXPECT_FLOAT_EQ(f.f32(d + 126), 100.0f);
    }

    // Stats region, block 7.
    const int s = 7 * 512;
    EXPECT_EQ(f.i16(s + 4), 1);
    EXPECT_EQ(f.i16(s + 6), 1);
    EXPECT_EQ(f.i16(s + 10), 1);
    EXPECT_EQ(f.i16(s + 14), -3);
    EXPECT_EQ(f.i32(s + 24), 3);
    EXPECT_EQ(f.i16(s + 36), 10);
    EXPECT_EQ(f.i16(s + 38), 90);
    EXPECT_EQ(f.i16(s + 40), 10);
    EXPECT_EQ(f.i16(s + 42), 90);
    EXPECT_EQ(f.i16(s + 44), -2);
    EXPECT_EQ(f.i16(s + 46), -1);
    EXPECT_EQ(f.i16(s + 48), -1);

    // Strings, block 8.
    const int st = 8 * 512;
    EXPECT_EQ(f.raw(st, 4), QByteArray("SSCH"));
    EXPECT_EQ(f.u32(st + 4), 1u);
    EXPECT_EQ(f.u32(st + 8), vc.strings.size());
    EXPECT_EQ(f.u32(st + 12), 10u); // "(untitled)"
    EXPECT_EQ(f.u32(st + 16), static_cast<uint32_t>(stringsBytes - 44));
    int at = st + 44;
    for (const std::string& expected : vc.strings) {
        EXPECT_EQ(f.text(at), expected);
        at += static_cast<int>(expected.size()) + 1;
    }

    // Scope configuration, blocks 9 and 10.
    const int sc = 9 * 512;
    EXPECT_EQ(f.u32(sc + 0), 8u);
    EXPECT_EQ(f.u32(sc + 4), 0x00FFFFFFu);
    EXPECT_EQ(f.u32(sc + 8), 0x00C0C0C0u);
    EXPECT_EQ(f.u32(sc + 12), 8u);
    EXPECT_EQ(f.u32(sc + 16), 255u);
    EXPECT_EQ(f.u32(sc + 24), 255u);
    EXPECT_EQ(f.u32(sc + 28), 0x00C0C0C0u);
    EXPECT_EQ(f.u32(sc + 36), 0x00F0F0F0u);
    EXPECT_EQ(f.u32(sc + 40), 0x00A0A0A0u);
    EXPECT_FLOAT_EQ(f.f32(sc + 48), 20000.0f); // the effective rate, in every kind of file
    EXPECT_EQ(f.i16(sc + 52), 1);
    EXPECT_EQ(f.u32(sc + 64), 0x0190FFF5u);
    EXPECT_EQ(f.i16(sc + 68), 32);
    EXPECT_EQ(f.text(sc + 72), "Arial");
    EXPECT_EQ(f.text(sc + 104), "I12");
    for (int t = 0; t < vc.traces; ++t) {
        SCOPED_TRACE(testing::Message() << "trace " << t);
        const int tr = sc + 116 + 34 * t;
        EXPECT_EQ(f.i32(tr), t);
        EXPECT_EQ(f.u32(tr + 4), 0x000100FFu);
        EXPECT_EQ(f.i16(tr + 8), 0);
        EXPECT_FLOAT_EQ(f.f32(tr + 10), 0.2f);
        EXPECT_FLOAT_EQ(f.f32(tr + 14), 1.0f);
        EXPECT_FLOAT_EQ(f.f32(tr + 18), 0.0f);
    }
    EXPECT_EQ(f.text(sc + 138), "V12");
    EXPECT_EQ(f.i16(sc + 648), 70);
    EXPECT_EQ(f.i16(sc + 650), vc.traces);
    EXPECT_EQ(f.u32(sc + 652), 1u);
    const uint32_t palette[9] = {0x00800000u, 0x80000000u, 0x80800000u, 0u, 0x00800080u,
        0x80000080u, 0x80800080u, 0x00FF0080u, 0x80000000u};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f.u32(sc + 660 + 4 * i), palette[i]) << "palette entry " << i;
    }
    EXPECT_EQ(f.i16(sc + 696), 128);
    EXPECT_EQ(f.u8(sc + 768), 0);

    EXPECT_EQ(f.nonZeroUnseen(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Variants, AbfFileLayoutTest, testing::ValuesIn(variantCases),
    [](const testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.label); });

TEST(AbfFileTest, MixedSamplesFollowTheHeaderAtBlockElevenAndAreCountedAsValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.abf");
    std::vector<int16_t> pairs;
    for (int i = 0; i < 1000; ++i) {
        pairs.push_back(static_cast<int16_t>(i * 37 - 20000)); // current
        pairs.push_back(static_cast<int16_t>(-i)); // voltage
    }
    {
        AbfFile file;
        ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
        ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Mixed, 0)), AbfFile::Ok);
        // In uneven pieces: each append goes right after the previous one.
        size_t done = 0;
        for (size_t piece : {2u, 510u, 2u, 1024u, 462u}) {
            ASSERT_EQ(
                file.appendData(pairs.data() + done, 2, static_cast<int64_t>(piece)), AbfFile::Ok);
            done += piece;
        }
        ASSERT_EQ(done, pairs.size());
        EXPECT_EQ(file.getDataEntries(), 2000);
        EXPECT_EQ(file.writeFileInfo(), AbfFile::Ok);
        EXPECT_EQ(file.writeProtocolSection(), AbfFile::Ok);
    } // the destructor closes the file

    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), dataStart + 4000);
    FileBytes f(bytes);
    EXPECT_EQ(f.i64(236 + 8), 2000);
    EXPECT_EQ(std::memcmp(bytes.constData() + dataStart, pairs.data(), 4000), 0);
    // Between the scope configuration and the samples: zeros.
    EXPECT_EQ(bytes.mid(5377, dataStart - 5377), QByteArray(dataStart - 5377, '\0'));
}

// Comment tags go into the first whole block after the samples, 64 bytes
// each: the place as a count of values, the comment cut so that it ends with
// a zero, and the comment type; the tag section points at them. Without a
// tag the section stays empty.
TEST(AbfFileTest, TagsFollowTheSamplesInTheirOwnBlockWithPlaceCommentAndType)
{
    QTemporaryDir dir;
    const std::vector<int16_t> values(700, 5); // 1400 bytes: three blocks
    const QString longComment(80, QLatin1Char('x'));
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "tagged" : "no tag");
        const QString path = dir.filePath(tagged ? "t.abf" : "n.abf");
        {
            AbfFile file;
            ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
            ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
            ASSERT_EQ(file.appendData(values.data(), 2, 300), AbfFile::Ok);
            if (tagged) {
                file.addTag(file.getDataEntries(), QStringLiteral("Gap: unknown samples missing"));
            }
            ASSERT_EQ(file.appendData(values.data(), 2, 400), AbfFile::Ok);
            if (tagged) {
                file.addTag(file.getDataEntries(), longComment);
                EXPECT_EQ(file.getTagsCount(), 2);
            }
            ASSERT_EQ(file.writeTagSection(), AbfFile::Ok);
            ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
            ASSERT_EQ(file.writeProtocolSection(), AbfFile::Ok);
        }
        const QByteArray bytes = readAll(path);
        FileBytes f(bytes);
        EXPECT_EQ(f.i64(236 + 8), 700); // the samples are all counted
        if (!tagged) {
            EXPECT_EQ(f.u32(252), 0u);
            EXPECT_EQ(f.i64(252 + 8), 0);
            EXPECT_EQ(bytes.size(), dataStart + 1400);
            continue;
        }
        const int tagsAt = dataStart + 3 * 512;
        EXPECT_EQ(f.u32(252), uint32_t(tagsAt / 512));
        EXPECT_EQ(f.u32(252 + 4), 64u);
        EXPECT_EQ(f.i64(252 + 8), 2);
        ASSERT_EQ(bytes.size(), tagsAt + 2 * 64);
        EXPECT_EQ(f.i32(tagsAt), 300);
        EXPECT_EQ(f.text(tagsAt + 4), "Gap: unknown samples missing");
        EXPECT_EQ(f.i16(tagsAt + 60), 1);
        EXPECT_EQ(f.i32(tagsAt + 64), 700);
        EXPECT_EQ(f.text(tagsAt + 64 + 4), std::string(55, 'x'));
        EXPECT_EQ(f.i16(tagsAt + 64 + 60), 1);
        // The samples are untouched.
        EXPECT_EQ(bytes.mid(dataStart, 1400),
            QByteArray(reinterpret_cast<const char*>(values.data()), 1400));
    }
}

// A gap before the first sample is tagged at 0; when the headers are then
// written again (the range changed before any sample), the tag stays.
TEST(AbfFileTest, HeadersWrittenAgainBeforeTheFirstSampleKeepTheTags)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("h.abf");
    const std::vector<int16_t> values(100, 5);
    {
        AbfFile file;
        ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
        ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
        file.addTag(0, QStringLiteral("Gap: unknown samples missing (overflow)"));
        ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
        ASSERT_EQ(file.appendData(values.data(), 2, 100), AbfFile::Ok);
        EXPECT_EQ(file.getTagsCount(), 1);
        ASSERT_EQ(file.writeTagSection(), AbfFile::Ok);
        ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
        ASSERT_EQ(file.writeProtocolSection(), AbfFile::Ok);
    }
    const QByteArray bytes = readAll(path);
    FileBytes f(bytes);
    EXPECT_EQ(f.i64(252 + 8), 1);
    const int tagsAt = static_cast<int>(f.u32(252)) * 512;
    EXPECT_EQ(f.i32(tagsAt), 0);
    EXPECT_EQ(f.text(tagsAt + 4), "Gap: unknown samples missing (overflow)");
}

TEST(AbfFileTest, SampleCountOnDiskIsTheOneOfTheLastFileInformationWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.abf");
    AbfFile file;
    ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
    ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
    // Right after the headers the file already describes an empty recording.
    EXPECT_EQ(FileBytes(readAll(path)).raw(0, 4), QByteArray("ABF2"));
    EXPECT_EQ(FileBytes(readAll(path)).i64(236 + 8), 0);

    const std::vector<int16_t> samples(3000, 7);
    ASSERT_EQ(file.appendData(samples.data(), 2, 1000), AbfFile::Ok);
    ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
    ASSERT_EQ(file.appendData(samples.data(), 2, 2000), AbfFile::Ok);
    EXPECT_EQ(file.getDataEntries(), 3000);
    // Read while still open, as after a crash: the refreshed count, with all
    // the samples it counts present.
    QByteArray bytes = readAll(path);
    EXPECT_EQ(FileBytes(bytes).i64(236 + 8), 1000);
    EXPECT_GE(bytes.size(), dataStart + 2 * 1000);

    ASSERT_EQ(file.writeFileInfo(), AbfFile::Ok);
    EXPECT_EQ(FileBytes(readAll(path)).i64(236 + 8), 3000);
}

// Headers kept by buildHeaders leave the file as it was opened until they are
// written: with the first samples (one write), by the first other write or
// by closing the file. Whichever it is, the file ends up with the bytes of
// the same steps after writeHeaders (start date, time and GUID aside), and
// once they are written the file reads as a recording.
TEST(AbfFileTest, KeptHeadersGoWithTheFirstWriteAndGiveTheSameFile)
{
    const std::vector<int16_t> samples(3000, 9);
    struct Case {
        const char* name;
        std::function<int(AbfFile&)> firstWrite;
        // Whether the file is complete after it (no more steps follow).
        bool closes;
    };
    // clang-format off
    const Case cases[] = {
        {"samples", [&](AbfFile& f) { return f.appendData(samples.data(), 2, 1000); }, false},
        {"file information", [](AbfFile& f) { return f.writeFileInfo(); }, false},
        {"information and protocol", [](AbfFile& f) { return f.writeFileInfoAndProtocol(); }, false},
        {"protocol", [](AbfFile& f) { return f.writeProtocolSection(); }, false},
        {"strings", [](AbfFile& f) { return f.writeStringsSection(); }, false},
        {"scope", [](AbfFile& f) { return f.writeScopeSection(); }, false},
        {"tags", [](AbfFile& f) { f.addTag(0, QStringLiteral("start")); return f.writeTagSection(); }, true},
        {"kept headers", [](AbfFile& f) { return f.writeKeptHeaders(); }, false},
        {"close", [](AbfFile& f) { return f.closeFile(); }, true},
    };
    // clang-format on
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes[2];
        for (bool kept : {false, true}) {
            const QString path = dir.filePath(QStringLiteral("%1%2.abf").arg(&c - cases).arg(kept));
            AbfFile file;
            ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
            const AbfFile::HeaderSettings settings = settingsFor(AbfFile::Variant::Mixed, 2);
            if (kept) {
                ASSERT_EQ(file.buildHeaders(settings), AbfFile::Ok);
                EXPECT_EQ(readAll(path), QByteArray(2048, '\0'));
            } else {
                ASSERT_EQ(file.writeHeaders(settings), AbfFile::Ok);
            }
            ASSERT_EQ(c.firstWrite(file), AbfFile::Ok);
            EXPECT_EQ(FileBytes(readAll(path)).raw(0, 4), QByteArray("ABF2"));
            EXPECT_EQ(FileBytes(readAll(path)).u32(236), 11u) << "the data block";
            if (!c.closes) {
                ASSERT_EQ(file.appendData(samples.data(), 2, 2000), AbfFile::Ok);
                ASSERT_EQ(file.writeFileInfoAndProtocol(), AbfFile::Ok);
                ASSERT_EQ(file.closeFile(), AbfFile::Ok);
            }
            bytes[kept] = readAll(path).replace(16, 8, QByteArray(8, '\0'));
            bytes[kept].replace(40, 16, QByteArray(16, '\0'));
        }
        EXPECT_GE(bytes[true].size(), 9 * 512 + 769);
        EXPECT_EQ(bytes[true], bytes[false]);
    }
}

// Kept headers that the file refuses stay kept: a later write tries them
// again, and the samples that came with them are not counted.
TEST(AbfFileTest, KeptHeadersAFileRefusesStayKeptAndTheirSamplesUncounted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.abf");
    const std::vector<int16_t> samples(1000, 4);
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok);
    AbfFile file;
    ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
    ASSERT_EQ(file.buildHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
    EXPECT_EQ(file.appendData(samples.data(), 2, 1000), AbfFile::WriteFailed);
    EXPECT_NE(file.errorString(), QFile().errorString()); // a reason, not the default text
    EXPECT_EQ(file.getDataEntries(), 0);
    EXPECT_EQ(file.writeFileInfo(), AbfFile::WriteFailed);
    EXPECT_EQ(file.writeKeptHeaders(), AbfFile::WriteFailed);
}

// The recorder refreshes the count with writeSampleCount: after each
// refresh the file reads as after writeFileInfo (start date, time and GUID
// aside), kept headers included; without an open file or headers it
// answers as the other writes do.
TEST(AbfFileTest, SampleCountWrittenAloneReadsAsTheWholeFileInformation)
{
    QTemporaryDir dir;
    const std::vector<int16_t> samples(2000, 6);
    const auto blanked = [](QByteArray bytes) {
        bytes.replace(16, 8, QByteArray(8, '\0'));
        return bytes.replace(40, 16, QByteArray(16, '\0'));
    };
    AbfFile whole;
    AbfFile count;
    const QString wholePath = dir.filePath("w.abf");
    const QString countPath = dir.filePath("c.abf");
    ASSERT_EQ(whole.openFile(wholePath, writeMode), AbfFile::Ok);
    ASSERT_EQ(count.openFile(countPath, writeMode), AbfFile::Ok);
    EXPECT_EQ(count.writeSampleCount(), AbfFile::NoBlock);
    const AbfFile::HeaderSettings settings = settingsFor(AbfFile::Variant::Voltage, 1);
    ASSERT_EQ(whole.buildHeaders(settings), AbfFile::Ok);
    ASSERT_EQ(count.buildHeaders(settings), AbfFile::Ok);
    // Kept headers go out whole.
    ASSERT_EQ(whole.writeFileInfo(), AbfFile::Ok);
    ASSERT_EQ(count.writeSampleCount(), AbfFile::Ok);
    EXPECT_EQ(blanked(readAll(countPath)), blanked(readAll(wholePath)));
    for (int64_t n : {700, 1, 1299}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(whole.appendData(samples.data(), 2, n), AbfFile::Ok);
        ASSERT_EQ(count.appendData(samples.data(), 2, n), AbfFile::Ok);
        ASSERT_EQ(whole.writeFileInfo(), AbfFile::Ok);
        ASSERT_EQ(count.writeSampleCount(), AbfFile::Ok);
        EXPECT_EQ(blanked(readAll(countPath)), blanked(readAll(wholePath)));
        EXPECT_EQ(FileBytes(readAll(countPath)).i64(236 + 8), count.getDataEntries());
    }
    ASSERT_EQ(count.closeFile(), AbfFile::Ok);
    EXPECT_EQ(count.writeSampleCount(), AbfFile::NotOpen);
}

// The recorder completes a file with writeFileInfoAndProtocol: the same
// answers and the same bytes as writeFileInfo followed by
// writeProtocolSection, whether or not the headers have placed the protocol.
TEST(AbfFileTest, FileInformationAndProtocolWrittenTogetherAreTheTwoWrites)
{
    QTemporaryDir dir;
    AbfFile closed;
    EXPECT_EQ(closed.writeFileInfoAndProtocol(), AbfFile::NotOpen);

    const std::vector<int16_t> samples(1000, 5);
    QByteArray bytes[2];
    for (bool together : {false, true}) {
        SCOPED_TRACE(together ? "together" : "one after the other");
        const QString name = dir.filePath(together ? "t.abf" : "s.abf");
        const QString bare = dir.filePath(together ? "tb.abf" : "sb.abf");
        AbfFile file;
        AbfFile withoutHeaders;
        ASSERT_EQ(file.openFile(name, writeMode), AbfFile::Ok);
        ASSERT_EQ(withoutHeaders.openFile(bare, writeMode), AbfFile::Ok);
        ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Mixed, 3)), AbfFile::Ok);
        ASSERT_EQ(file.appendData(samples.data(), 2, 1000), AbfFile::Ok);
        if (together) {
            EXPECT_EQ(file.writeFileInfoAndProtocol(), AbfFile::Ok);
            EXPECT_EQ(withoutHeaders.writeFileInfoAndProtocol(), AbfFile::NoBlock);
        } else {
            EXPECT_EQ(file.writeFileInfo(), AbfFile::Ok);
            EXPECT_EQ(file.writeProtocolSection(), AbfFile::Ok);
            EXPECT_EQ(withoutHeaders.writeFileInfo(), AbfFile::Ok);
            EXPECT_EQ(withoutHeaders.writeProtocolSection(), AbfFile::NoBlock);
        }
        ASSERT_EQ(file.closeFile(), AbfFile::Ok);
        ASSERT_EQ(withoutHeaders.closeFile(), AbfFile::Ok);
        // Date, time and GUID differ from file to file.
        bytes[together] = readAll(name).replace(16, 8, QByteArray(8, '\0'));
        bytes[together].replace(40, 16, QByteArray(16, '\0'));
        EXPECT_EQ(FileBytes(bytes[together]).i64(236 + 8), 1000);
        EXPECT_EQ(readAll(bare).size(), 2048);
    }
    EXPECT_EQ(bytes[true], bytes[false]);
}

TEST(AbfFileTest, TwoFilesWrittenTogetherHaveDifferentGuids)
{
    QTemporaryDir dir;
    AbfFile a;
    AbfFile b;
    ASSERT_EQ(a.openFile(dir.filePath("a.abf"), writeMode), AbfFile::Ok);
    ASSERT_EQ(b.openFile(dir.filePath("b.abf"), writeMode), AbfFile::Ok);
    ASSERT_EQ(a.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
    ASSERT_EQ(b.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
    const QByteArray guidA = readAll(dir.filePath("a.abf")).mid(40, 16);
    const QByteArray guidB = readAll(dir.filePath("b.abf")).mid(40, 16);
    EXPECT_NE(guidA, QByteArray(16, '\0'));
    EXPECT_NE(guidA, guidB);
}

// Every file's GUID is a random UUID of its own: its version (4, random) and
// variant (RFC 4122) bits set as a UUID generator sets them, the rest
// differing from file to file.
TEST(AbfFileTest, GuidsAreRandomUuidsOfTheirOwn)
{
    QTemporaryDir dir;
    std::set<QByteArray> seen;
    for (int k = 0; k < 64; ++k) {
        const QString name = dir.filePath(QStringLiteral("g%1.abf").arg(k));
        {
            AbfFile file;
            ASSERT_EQ(file.openFile(name, writeMode), AbfFile::Ok);
            ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
        }
        const QByteArray guid = readAll(name).mid(40, 16);
        ASSERT_EQ(guid.size(), 16);
        // data3 (little-endian at 6) holds the version in its top four bits,
        // data4[0] (at 8) the variant in its top two.
        EXPECT_EQ(static_cast<uint8_t>(guid[7]) >> 4, 4) << k;
        EXPECT_EQ(static_cast<uint8_t>(guid[8]) & 0xC0, 0x80) << k;
        EXPECT_TRUE(seen.insert(guid).second) << "file " << k << " repeats a GUID";
    }
    // The random bits: no bit of the 122 stays the same in all 64 GUIDs.
    QByteArray ones(16, '\0');
    QByteArray zeros(16, '\xff');
    for (const QByteArray& guid : seen) {
        for (int i = 0; i < 16; ++i) {
            ones[i] = static_cast<char>(ones[i] | guid[i]);
            zeros[i] = static_cast<char>(zeros[i] & guid[i]);
        }
    }
    for (int i = 0; i < 16; ++i) {
        const uint8_t fixed = i == 7 ? 0xF0 : i == 8 ? 0xC0 : 0;
        EXPECT_EQ(static_cast<uint8_t>(ones[i]) | fixed, 0xFF) << "byte " << i;
        EXPECT_EQ(static_cast<uint8_t>(zeros[i]) & ~fixed & 0xFF, 0) << "byte " << i;
    }
}

TEST(AbfFileTest, UnitsAreThePrefixFollowedByTheUnitAndABareUnitWithoutPrefix)
{
    struct Case {
        int32_t prefix;
        std::string unit;
        std::string text;
    };
    const Case cases[] = {
        {PrefixFemto, "A", "fA"},
        {PrefixNano, "A", "nA"},
        {PrefixMicro, "A", "uA"},
        {PrefixNone, "V", "V"},
        {PrefixKilo, "Ohm", "kOhm"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AbfFile file;
        ASSERT_EQ(file.openFile(dir.filePath("u.abf"), writeMode), AbfFile::Ok);
        AbfFile::HeaderSettings s = settingsFor(AbfFile::Variant::Voltage, 0);
        s.voltageRange = RangedMeasurement_t(-1.0, 1.0, 0.001, c.prefix, c.unit);
        ASSERT_EQ(file.writeHeaders(s), AbfFile::Ok);
        ASSERT_EQ(file.closeFile(), AbfFile::Ok);
        FileBytes f(readAll(dir.filePath("u.abf")));
        // Strings: name, "(untitled)", "V0", then the unit.
        EXPECT_EQ(f.text(8 * 512 + 44 + 5 + 11 + 3), c.text);
    }
}

TEST(AbfFileTest, StringsAreCutToTheBlockAndRefusedOnceItIsFull)
{
    AbfFile file;
    EXPECT_EQ(file.getStringsBytes(), 44);
    EXPECT_EQ(file.getStringsCount(), 0);
    EXPECT_EQ(file.appendString(QString(400, QLatin1Char('a'))), AbfFile::Ok);
    EXPECT_EQ(file.getStringsBytes(), 445);
    // 67 bytes left: 66 characters and the zero byte.
    EXPECT_EQ(file.appendString(QString(100, QLatin1Char('b'))), AbfFile::Ok);
    EXPECT_EQ(file.getStringsBytes(), 512);
    EXPECT_EQ(file.getStringsCount(), 2);
    EXPECT_EQ(file.appendString(QStringLiteral("c")), AbfFile::StringsFull);
    EXPECT_EQ(file.getStringsBytes(), 512);
    EXPECT_EQ(file.getStringsCount(), 2);
}

TEST(AbfFileTest, OperationsWithoutAFileOrWithoutHeadersAreRefused)
{
    AbfFile file;
    EXPECT_EQ(file.openFile(QString(), writeMode), AbfFile::NoName);
    EXPECT_EQ(file.closeFile(), AbfFile::NotOpen);
    const int16_t sample = 1;
    EXPECT_EQ(file.appendData(&sample, 2, 1), AbfFile::NotOpen);
    EXPECT_EQ(file.writeFileInfo(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeProtocolSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeAdcSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeDacSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeStatsRegionSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeStringsSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeScopeSection(), AbfFile::NotOpen);
    EXPECT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::NotOpen);

    QTemporaryDir dir;
    // A folder that does not exist: the open fails and the name is dropped.
    EXPECT_EQ(file.openFile(dir.filePath("missing/x.abf"), writeMode), AbfFile::NotOpen);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.getFileName().isEmpty());
    EXPECT_NE(file.errorString(), QFile().errorString()); // a reason, not the default text
    EXPECT_EQ(file.openFile(QString(), writeMode), AbfFile::NoName);

    // Open, but no sections placed yet: nothing to write where.
    ASSERT_EQ(file.openFile(dir.filePath("x.abf"), writeMode), AbfFile::Ok);
    EXPECT_EQ(file.appendData(&sample, 2, 1), AbfFile::NoBlock);
    EXPECT_EQ(file.writeProtocolSection(), AbfFile::NoBlock);
    EXPECT_EQ(file.writeAdcSection(), AbfFile::NoBlock);
    EXPECT_EQ(file.writeScopeSection(), AbfFile::NoBlock);
    EXPECT_EQ(file.writeStringsSection(), AbfFile::NoBlock);
    EXPECT_EQ(file.closeFile(), AbfFile::Ok);
    // The four reserved blocks.
    EXPECT_EQ(readAll(dir.filePath("x.abf")), QByteArray(2048, '\0'));
}

TEST(AbfFileTest, AFullDeviceFailsTheOpen)
{
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "/dev/full is not present on this system";
    }
    AbfFile file;
    EXPECT_EQ(
        file.openFile(QStringLiteral("/dev/full"), QIODevice::WriteOnly), AbfFile::WriteFailed);
    EXPECT_FALSE(file.isOpen());
    EXPECT_NE(file.errorString(), QFile().errorString()); // a reason, not the default text
}

TEST(AbfFileTest, AFailedSampleWriteIsReportedAndLeavesTheCountAtWhatWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.abf");
    const std::vector<int16_t> samples(2000, 3);
    {
        FileSizeLimit limit(dataStart + 2 * 1500);
        ASSERT_TRUE(limit.ok);
        AbfFile file;
        ASSERT_EQ(file.openFile(path, writeMode), AbfFile::Ok);
        ASSERT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::Ok);
        ASSERT_EQ(file.appendData(samples.data(), 2, 1000), AbfFile::Ok);
        // 1,000 more samples do not fit.
        EXPECT_EQ(file.appendData(samples.data(), 2, 1000), AbfFile::WriteFailed);
        EXPECT_NE(file.errorString(), QFile().errorString()); // a reason, not the default text
        EXPECT_EQ(file.getDataEntries(), 1000);
        // The header can still be written: it counts only complete writes.
        EXPECT_EQ(file.writeFileInfo(), AbfFile::Ok);
        EXPECT_EQ(file.writeProtocolSection(), AbfFile::Ok);
        EXPECT_EQ(file.closeFile(), AbfFile::Ok);
    }
    EXPECT_EQ(FileBytes(readAll(path)).i64(236 + 8), 1000);
}

TEST(AbfFileTest, AFailedHeaderWriteIsReported)
{
    QTemporaryDir dir;
    // Room for the reserved blocks, not for the scope configuration.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok);
    AbfFile file;
    ASSERT_EQ(file.openFile(dir.filePath("h.abf"), writeMode), AbfFile::Ok);
    EXPECT_EQ(file.writeHeaders(settingsFor(AbfFile::Variant::Current, 0)), AbfFile::WriteFailed);
    EXPECT_NE(file.errorString(), QFile().errorString()); // a reason, not the default text
}

} // namespace
