// The conversion of data entries (getNextMessage) against a reference that
// converts one sample at a time as the device did before its loops were
// written row-wide: offsets, filter, rounding, saturation, downsampling,
// current sums and the filter histories, over random rows, every
// downsampling ratio, the saturation edges, with the filter on and off and
// entries that run over the end of the sample ring.

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/SampleConversion.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tavu_test::TestModel;
using tavu_test::TestModelConfig;

constexpr uint16_t Voltages = 19;
constexpr uint16_t Currents = 21;
constexpr uint32_t Channels = Voltages + Currents;

TestModelConfig oddModel()
{
    TestModelConfig c;
    c.voltageChannels = Voltages;
    c.currentChannels = Currents;
    c.boards = 1;
    return c;
}

class ConvertingModel : public TestModel {
public:
    ConvertingModel()
        : TestModel(oddModel())
    { }
    using TavuDevice::dataFilter;
};

// The device's conversion state, kept by the reference.
struct Reference {
    std::vector<std::array<double, 2>> x, y;
    uint16_t off = 0;
    uint32_t downsamplingOffset = 0;
    std::vector<int64_t> sums;
    int64_t estimates = 0;

    static int16_t saturate(int32_t v)
    {
        return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(v, INT16_MIN), INT16_MAX));
    }
    static int16_t roundSaturate(double v)
    {
        if (v >= INT16_MAX) {
            return INT16_MAX;
        }
        if (v <= INT16_MIN) {
            return INT16_MIN;
        }
        if (std::isnan(v)) {
            return 0;
        }
        return static_cast<int16_t>(std::lround(v));
    }
    double filter(std::size_t row, double in, const double num[2], const double den[2])
    {
        const uint16_t previous = 1 - off;
        x[row][off] = in;
        const double out = num[0] * in + num[1] * x[row][previous] - den[1] * y[row][previous];
        y[row][off] = out;
        return out;
    }

    // One entry of rows, as convertDataEntry did it sample by sample.
    void convert(const std::vector<int16_t>& rows, const ConvertingModel& m, bool filtering,
        std::vector<int16_t>& out)
    {
        const std::vector<int16_t>& offsets = m.ccLiquidJunctionOffsets;
        for (std::size_t s = 0; s < rows.size() / Channels; ++s) {
            const int16_t* r = rows.data() + s * Channels;
            if (filtering) {
                bool output = true;
                if (m.downsamplingFlag) {
                    ++downsamplingOffset;
                    output = downsamplingOffset >= m.selectedDownsamplingRatio;
                    if (output) {
                        downsamplingOffset = 0;
                    }
                }
                int16_t sample[Channels];
                for (uint32_t k = 0; k < Voltages; ++k) {
                    sample[k] = roundSaturate(filter(k, saturate(r[k] - offsets[k]),
                        m.dataFilter.iirVNum(), m.dataFilter.iirVDen()));
                }
                for (uint32_t k = 0; k < Currents; ++k) {
                    sample[Voltages + k] = roundSaturate(filter(Voltages + k, r[Voltages + k],
                        m.dataFilter.iirINum(), m.dataFilter.iirIDen()));
                    sums[k] += sample[Voltages + k];
                }
                if (output) {
                    out.insert(out.end(), sample, sample + Channels);
                }
                off = static_cast<uint16_t>(1 - off);
            } else {
                for (uint32_t k = 0; k < Voltages; ++k) {
                    out.push_back(saturate(r[k] - offsets[k]));
                }
                for (uint32_t k = 0; k < Currents; ++k) {
                    out.push_back(r[Voltages + k]);
                    sums[k] += r[Voltages + k];
                }
            }
            ++estimates;
        }
    }
};

bool sameHistories(
    const std::vector<std::array<double, 2>>& a, const std::vector<std::array<double, 2>>& b)
{
    return a.size() == b.size()
        && std::memcmp(a.data(), b.data(), a.size() * sizeof(std::array<double, 2>)) == 0;
}

class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.createChannelData();
        model.setParsingStatus(1);
        model.procedures.setKeepsCurrentSums(true);
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
        std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
        for (int16_t& o : model.ccLiquidJunctionOffsets) {
            o = static_cast<int16_t>(any(random));
        }
        // Offsets at both extremes, so that both limits are reached.
        model.ccLiquidJunctionOffsets[0] = INT16_MIN;
        model.ccLiquidJunctionOffsets[1] = INT16_MAX;
        ref.x = model.dataFilter.iirX();
        ref.y = model.dataFilter.iirY();
        ref.sums.assign(Currents, 0);
    }
    void TearDown() override { MessageDispatcher::deallocateRxDataBuffer(data); }

    std::vector<int16_t> randomRows(std::size_t rows)
    {
        std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
        std::uniform_int_distribution<int> pick(0, 9);
        std::vector<int16_t> words(rows * Channels);
        for (int16_t& w : words) {
            const int p = pick(random);
            w = static_cast<int16_t>(p == 0 ? INT16_MIN : p == 1 ? INT16_MAX : any(random));
        }
        return words;
    }

    // Publishes the entries, drains them, and compares what came out and
    // the state left behind with the reference.
    void convertAndCompare(const std::vector<std::size_t>& entryRows, const std::string& what)
    {
        const bool filtering = model.downsamplingFlag || model.dataFilter.rawDataFilterActiveFlag();
        std::vector<int16_t> want;
        for (std::size_t rows : entryRows) {
            const std::vector<int16_t> words = randomRows(rows);
            model.publishEntry(MsgTypeIdAcquisitionData, words);
            ref.convert(words, model, filtering, want);
        }
        std::vector<int16_t> got;
        RxOutput_t out;
        while (model.pendingMessages() > 0) {
            ASSERT_EQ(model.getNextMessage(out, data), Success) << what;
            got.insert(got.end(), data, data + out.dataLen);
        }
        ASSERT_EQ(got, want) << what;
        ASSERT_TRUE(sameHistories(model.dataFilter.iirX(), ref.x)) << what;
        ASSERT_TRUE(sameHistories(model.dataFilter.iirY(), ref.y)) << what;
        ASSERT_EQ(model.dataFilter.iirOff(), ref.off) << what;
        ASSERT_EQ(model.downsamplingOffset, ref.downsamplingOffset) << what;
        ASSERT_EQ(model.procedures.currentSums(), ref.sums) << what;
        ASSERT_EQ(model.procedures.sampleFrames(), ref.estimates) << what;
    }

    void setCoefficients(double n0, double n1, double d1)
    {
        model.dataFilter.iirVNum()[0] = model.dataFilter.iirINum()[0] = n0;
        model.dataFilter.iirVNum()[1] = model.dataFilter.iirINum()[1] = n1;
        model.dataFilter.iirVDen()[1] = model.dataFilter.iirIDen()[1] = d1;
    }

    ConvertingModel model;
    Reference ref;
    int16_t* data = nullptr;
    std::mt19937 random{2024};
};

// Both builds of the row loops: the widest the processor takes, then the
// plain x86-64 one.
TEST_F(Conversion, UnfilteredRowsMatchTheReference)
{
    for (bool wide : {true, false}) {
        allowWideRowLoops(wide);
        convertAndCompare({1, 2, 5, 17, 64}, wide ? "filter off, widest" : "filter off, plain");
    }
    allowWideRowLoops(true);
}

struct CoefficientCase {
    const char* name;
    double n0, n1, d1;
};

// clang-format off
const CoefficientCase coefficientCases[] = {
    {"low-pass",     0.0304,  0.0304, -0.9391},
    {"high-pass",    0.97,   -0.97,   -0.94},
    {"halving",      0.5,     0.0,     0.0},
    {"saturating",   2.75,   -1.3,     0.6},
};
// clang-format on

TEST_F(Conversion, FilteredRowsMatchTheReference)
{
    model.dataFilter.setActiveFlag(true);
    for (bool wide : {true, false}) {
        allowWideRowLoops(wide);
        for (const CoefficientCase& c : coefficientCases) {
            setCoefficients(c.n0, c.n1, c.d1);
            convertAndCompare({1, 3, 8, 33}, std::string(c.name) + (wide ? ", widest" : ", plain"));
        }
    }
    allowWideRowLoops(true);
}

// Every ratio the devices accept, with enough rows for each to output some
// and to leave the counter part-way at the end of a run.
TEST_F(Conversion, EveryDownsamplingRatioMatchesTheReference)
{
    for (uint32_t ratio = 1; ratio <= 1000; ++ratio) {
        ASSERT_EQ(model.setDownsamplingRatio(ratio), Success);
        // setDownsamplingRatio clears the histories.
        ref.x = model.dataFilter.iirX();
        ref.y = model.dataFilter.iirY();
        model.dataFilter.setActiveFlag(ratio % 2 == 0);
        const CoefficientCase& c = coefficientCases[ratio % 4];
        setCoefficients(c.n0, c.n1, c.d1);
        const std::size_t rows = ratio + ratio / 3 + 1;
        convertAndCompare({rows / 2, rows - rows / 2}, "ratio " + std::to_string(ratio));
    }
}

// Entries that start just before the end of the sample ring and go on at
// its start, filtered and not.
TEST_F(Conversion, EntriesAcrossTheEndOfTheRingMatchTheReference)
{
    for (bool filtered : {false, true}) {
        model.dataFilter.setActiveFlag(filtered);
        setCoefficients(0.3, 0.2, -0.45);
        for (uint32_t before : {1u, 7u, Channels, Channels + 3}) {
            model.frameReader.setRxDataBufferWriteOffset(model.rxDataRingSize() - before);
            convertAndCompare({4}, "ring end, " + std::to_string(before) + " values before");
        }
    }
}

} // namespace

namespace {

// Frames whose words the sample ring holds in another order: a blocked
// frame (every sample's voltages, then every sample's currents) and a
// current-only frame (the currents, with the voltages of the last
// voltage-only frame) become rows of voltages then currents, also where the
// rows run over the end of the ring.
TEST(FrameConversion, BlockedAndCurrentOnlyFramesBecomeWholeRows)
{
    // Where the frames lie: their rows over the end of the sample ring; or
    // from the start of the sample ring (whole words of four values, or half
    // a word off), with the payloads in one piece or the current-only or the
    // blocked frame's over the end of the byte ring.
    enum class Place {
        AcrossSampleRingEnd,
        InOnePiece,
        AcrossByteRingEnd,
        BlockedAcrossByteRingEnd,
        // Half a word of four values off (as after a data-loss report of
        // two values), in one piece.
        HalfAWordOff
    };
    struct Case {
        uint16_t voltages;
        uint16_t currents;
        uint32_t samples;
        Place place;
    };
    // clang-format off
    const Case cases[] = {
        {1,   1,   1024, Place::AcrossSampleRingEnd},
        {4,   4,   3,    Place::AcrossSampleRingEnd},
        {19,  21,  5,    Place::AcrossSampleRingEnd},
        {384, 384, 2,    Place::AcrossSampleRingEnd},
        {1,   3,   700,  Place::AcrossSampleRingEnd},
        {4,   4,   256,  Place::InOnePiece},
        {8,   4,   5,    Place::InOnePiece},
        {4,   12,  7,    Place::InOnePiece},
        {2,   2,   9,    Place::InOnePiece},
        {4,   4,   256,  Place::AcrossByteRingEnd},
        {1,   1,   1024, Place::InOnePiece},
        {1,   1,   1024, Place::BlockedAcrossByteRingEnd},
        {1,   1,   12,   Place::InOnePiece},
        {4,   4,   256,  Place::HalfAWordOff},
        {8,   4,   5,    Place::HalfAWordOff},
        {2,   2,   9,    Place::HalfAWordOff},
        {2,   6,   7,    Place::HalfAWordOff},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.voltages << " + " << c.currents << " channels, " << c.samples << " samples");
        TestModelConfig config;
        config.voltageChannels = c.voltages;
        config.currentChannels = c.currents;
        config.boards = 1;
        config.samplesPerMessage = c.samples;
        config.syncBytes = 4;
        TestModel model(config);
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.createChannelData();
        model.setParsingStatus(1);
        const uint32_t t = c.voltages + c.currents;
        const uint32_t n = c.samples;
        // The voltage-only frame moves the write position on by its length:
        // elsewhere the data frames then start at a whole word of the ring.
        model.frameReader.setRxDataBufferWriteOffset(c.place == Place::AcrossSampleRingEnd
                ? model.rxDataRingSize() - (n * t / 2 + 1)
                : (4 - c.voltages % 4) % 4 + (c.place == Place::HalfAWordOff ? 2 : 0));

        std::vector<int16_t> lastVoltages(c.voltages);
        std::vector<int16_t> blocked(n * t);
        std::vector<int16_t> currents(n * c.currents);
        for (std::size_t k = 0; k < lastVoltages.size(); ++k) {
            lastVoltages[k] = static_cast<int16_t>(-7000 - static_cast<int>(k));
        }
        for (std::size_t k = 0; k < blocked.size(); ++k) {
            blocked[k] = static_cast<int16_t>(k * 13 % 60000 - 30000);
        }
        for (std::size_t k = 0; k < currents.size(); ++k) {
            currents[k] = static_cast<int16_t>(20000 - static_cast<int>(k * 7 % 40000));
        }
        std::vector<int16_t> want;
        for (uint32_t s = 0; s < n; ++s) {
            for (uint32_t j = 0; j < c.voltages; ++j) {
                want.push_back(blocked[s * c.voltages + j]);
            }
            for (uint32_t j = 0; j < c.currents; ++j) {
                want.push_back(blocked[n * c.voltages + s * c.currents + j]);
            }
        }
        for (uint32_t s = 0; s < n; ++s) {
            want.insert(want.end(), lastVoltages.begin(), lastVoltages.end());
            want.insert(want.end(), currents.begin() + s * c.currents,
                currents.begin() + (s + 1) * c.currents);
        }

        using tavu_test::frameBytes;
        const tavu_test::Bytes stream = tavu_test::concat({
            frameBytes(static_cast<uint16_t>(2 * n * t + n * c.currents), lastVoltages, 4),
            frameBytes(static_cast<uint16_t>(n * t), blocked, 4),
            frameBytes(static_cast<uint16_t>(2 * n * t), currents, 4),
            tavu_test::syncBytes(4),
        });
        const std::size_t ringBytes = static_cast<std::size_t>(model.rxRawBufferMask()) + 1;
        std::size_t rawStart = 0;
        if (c.place == Place::AcrossByteRingEnd) {
            // The end of the byte ring halfway through the current-only
            // frame's payload.
            const std::size_t payloadAt = (8 + 2 * c.voltages) + (8 + 2 * n * t) + 8;
            rawStart = ringBytes - payloadAt - n * c.currents;
        } else if (c.place == Place::BlockedAcrossByteRingEnd) {
            // The same, through the blocked frame's payload.
            const std::size_t payloadAt = (8 + 2 * c.voltages) + 8;
            rawStart = ringBytes - payloadAt - n * t;
        }
        for (std::size_t k = 0; k < stream.size(); ++k) {
            model.rxRawBuffer()[(rawStart + k) % ringBytes] = stream[k];
        }
        model.rawRing.setUnparsed(static_cast<uint32_t>(stream.size()));
        model.beginFrameParsing(4, true);
        model.rawRing.setReadOffset(static_cast<uint32_t>(rawStart));
        model.parseRxRawBufferPass();

        int16_t* data = nullptr;
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
        std::vector<int16_t> got;
        RxOutput_t out;
        while (model.pendingMessages() > 0) {
            if (model.getNextMessage(out, data) == Success
                && out.msgTypeId == MsgTypeIdAcquisitionData) {
                got.insert(got.end(), data, data + out.dataLen);
            }
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        EXPECT_EQ(got, want);
    }
}

} // namespace
