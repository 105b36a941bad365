// The FTDI protocol encoder without a device: what a structure leaves for
// the items that follow it (their count, the last sweep their steps must
// stay in range for, the loop check), and the rest value a stop falls back
// to.

#include "devicelib/ftdi/TravikProtocolEncoder.h"
#include "devicelib/ftdi/ProtocolTestUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace tavu_test;

uint16_t low(int32_t code)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFF);
}

uint16_t high(int32_t code)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(code) >> 16);
}

TEST(TravikProtocolEncoder, ItemsAreCheckedAgainstTheStructureBegunLast)
{
    TravikProtocolEncoder encoder;
    Words words{0xAAAA};
    // No structure yet: no item index is below its count.
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 0, 1, 1, false, mV(10), mV(0), ms(5), ms(0), words),
        ErrorValueOutOfRange);
    EXPECT_EQ(words, Words{0xAAAA});

    // Two items, three sweeps: the last sweep takes the step twice.
    EXPECT_EQ(
        encoder.beginProtocol(7, 2, 3, mV(-20), volts), (Words{7, 2, 3, low(-40), high(-40)}));
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 1, 0, 1, false, mV(400), mV(50), ms(5), ms(0), words),
        Success);
    EXPECT_EQ(
        words, (Words{800, 0, 100, 0, 5, 0, 0, 0, 0xF00D, 0xBAAD, 0xF00D, 0xBAAD, 1, 0, 1, 0}));
    EXPECT_EQ(words.size(), TravikProtocolEncoder::ItemWords);
    // 400 + 2 x 60 mV leaves the range; so does a duration that shrinks
    // below 0 by the last sweep.
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 1, 0, 1, false, mV(400), mV(60), ms(5), ms(0), words),
        ErrorValueOutOfRange);
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 1, 0, 1, false, mV(0), mV(0), ms(5), ms(-3), words),
        ErrorValueOutOfRange);
    // Steps that apply per repetition: four repetitions take three more.
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 0, 1, 4, false, mV(0), mV(120), ms(5), ms(0), words),
        Success);
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 0, 1, 4, true, mV(0), mV(120), ms(5), ms(0), words),
        ErrorValueOutOfRange);
    EXPECT_EQ(
        encoder.encodeStepItem(&volts, times, 2, 0, 1, false, mV(0), mV(0), ms(5), ms(0), words),
        ErrorValueOutOfRange);

    // One sweep: no step is taken at all.
    encoder.beginProtocol(8, 1, 1, mV(0), volts);
    EXPECT_EQ(encoder.encodeStepItem(
                  &volts, times, 0, 0, 1, false, mV(400), mV(1000), ms(5), ms(0), words),
        Success);
}

TEST(TravikProtocolEncoder, RampsAndSinesKeepTheirWholeCourseInRange)
{
    TravikProtocolEncoder encoder;
    encoder.beginProtocol(1, 1, 1, mV(0), volts);
    Words words;
    EXPECT_EQ(
        encoder.encodeRampItem(&volts, times, 0, 0, 2, true, mV(-100), mV(250), ms(20), words),
        Success);
    EXPECT_EQ(words, (Words{low(-200), high(-200), 0, 0, 500, 0, 0, 0, 20, 0, 0, 0, 0, 0, 2, 1}));
    EXPECT_EQ(encoder.encodeRampItem(&volts, times, 0, 0, 1, false, mV(0), mV(600), ms(20), words),
        ErrorValueOutOfRange);

    EXPECT_EQ(encoder.encodeSineItem(&volts, frequencies, 0, 0, 1, false, mV(300), mV(200),
                  Measurement_t(0.05, PrefixKilo, "Hz"), words),
        Success);
    EXPECT_EQ(words, (Words{600, 0, 0, 0, 400, 0, 0, 0, 50, 0, 0, 0, 0, 0, 1, 0}));
    // The swing of 300 +/- 250 mV passes the range's end; a negative
    // amplitude is no swing.
    EXPECT_EQ(encoder.encodeSineItem(&volts, frequencies, 0, 0, 1, false, mV(300), mV(250),
                  Measurement_t(50.0, PrefixNone, "Hz"), words),
        ErrorValueOutOfRange);
    EXPECT_EQ(encoder.encodeSineItem(&volts, frequencies, 0, 0, 1, false, mV(0), mV(-10),
                  Measurement_t(50.0, PrefixNone, "Hz"), words),
        ErrorValueOutOfRange);

    // A range whose steps code nothing.
    const RangedMeasurement_t flat(-1.0, 1.0, 0.0, PrefixNone, "V");
    EXPECT_EQ(encoder.encodeRampItem(&flat, times, 0, 0, 1, false, mV(0), mV(0), ms(1), words),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(encoder.encodeRampItem(nullptr, times, 0, 0, 1, false, mV(0), mV(0), ms(1), words),
        ErrorFeatureNotImplemented);
}

TEST(TravikProtocolEncoder, AnItemLoopsBackOrOnToTheNextItemOnly)
{
    TravikProtocolEncoder encoder;
    encoder.beginProtocol(1, 3, 1, mV(0), volts);
    EXPECT_EQ(encoder.acceptItem(1), Success);
    EXPECT_EQ(encoder.acceptItem(0), Success);
    // Item 2 would jump to item 4 while three are accepted; it counts all
    // the same.
    EXPECT_EQ(encoder.acceptItem(4), ErrorInvalidProtocolLoop);
    EXPECT_EQ(encoder.itemsSet(), 3);
    // A new structure starts the count again.
    encoder.beginProtocol(2, 3, 1, mV(0), volts);
    EXPECT_EQ(encoder.itemsSet(), 0);
    EXPECT_EQ(encoder.acceptItem(2), ErrorInvalidProtocolLoop);
}

TEST(TravikProtocolEncoder, AStructureIsRefusedInTheOrderOfItsChecks)
{
    const RangedMeasurement_t flat(-1.0, 1.0, 0.0, PrefixNone, "V");
    // Too many items comes first, even without a usable range.
    EXPECT_EQ(TravikProtocolEncoder::checkStructure(5, 4, nullptr, mV(0)), ErrorValueOutOfRange);
    EXPECT_EQ(
        TravikProtocolEncoder::checkStructure(4, 4, nullptr, mV(0)), ErrorFeatureNotImplemented);
    EXPECT_EQ(
        TravikProtocolEncoder::checkStructure(4, 4, &flat, mV(0)), ErrorFeatureNotImplemented);
    // Half a step of tolerance at either end.
    EXPECT_EQ(TravikProtocolEncoder::checkStructure(4, 4, &volts, mV(500.25)), Success);
    EXPECT_EQ(TravikProtocolEncoder::checkStructure(4, 4, &volts, mV(500.3)), ErrorValueOutOfRange);
    EXPECT_EQ(TravikProtocolEncoder::checkStructure(
                  4, 4, &volts, mV(std::numeric_limits<double>::quiet_NaN())),
        ErrorValueOutOfRange);
}

TEST(TravikProtocolEncoder, ARestTheRangeNoLongerHoldsIsHeldAtItsNearestEnd)
{
    const Measurement_t inside = TravikProtocolEncoder::restWithin(mV(-80), &volts);
    EXPECT_EQ(inside.value, -80.0);
    EXPECT_EQ(inside.prefix, PrefixMilli);

    // 2 V, taken under a wider range, is held at 500 mV.
    const Measurement_t above
        = TravikProtocolEncoder::restWithin(Measurement_t(2.0, PrefixNone, "V"), &volts);
    EXPECT_EQ(above.value, 500.0);
    EXPECT_EQ(above.prefix, PrefixMilli);
    EXPECT_EQ(above.unit, "V");
    EXPECT_EQ(TravikProtocolEncoder::restWithin(mV(-900), &volts).value, -500.0);
    EXPECT_EQ(
        TravikProtocolEncoder::restWithin(mV(std::numeric_limits<double>::quiet_NaN()), &volts)
            .value,
        0.0);
    // Without a range to hold it in, the rest stays as it was.
    EXPECT_EQ(TravikProtocolEncoder::restWithin(mV(-900), nullptr).value, -900.0);
}

} // namespace
