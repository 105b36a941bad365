// The palette codes, their MIME formats and the drag payload.
#include "protocol/ProtocolPaletteCodes.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QStringList>

namespace {

// A format does not identify a code: 1019 and 1020 share one, and so do 1030 and 1031. The code
// itself travels in the payload. A row with a null format, such as 1018, is expected to offer the
// generic format and nothing else.
struct CodeFormat {
    int code;
    const char* format; // null: generic format only
};

// clang-format off
const CodeFormat Table[] = {
    {1002, "class/prot-drag-list-vstep-tstep-item"},
    {1003, "class/prot-drag-list-istep-tstep-item"},
    {1004, "class/prot-drag-list-vstep-item"},
    {1005, "class/prot-drag-list-istep-item"},
    {1006, "class/prot-drag-list-vtstep-item"},
    {1007, "class/prot-drag-list-itstep-item"},
    {1008, "class/prot-drag-list-vconst-item"},
    {1009, "class/prot-drag-list-iconst-item"},
    {1010, "class/prot-drag-list-vhold-item"},
    {1011, "class/prot-drag-list-ihold-item"},
    {1012, "class/prot-drag-list-vrest-item"},
    {1013, "class/prot-drag-list-irest-item"},
    {1014, "class/prot-drag-list-vramp-item"},
    {1015, "class/prot-drag-list-iramp-item"},
    {1016, "class/prot-drag-list-vsin-item"},
    {1017, "class/prot-drag-list-isin-item"},
    {1018, nullptr},
    {1019, "class/prot-drag-list-irep-seq-scaled-item"},
    {1020, "class/prot-drag-list-irep-seq-scaled-item"},
    {1021, "class/prot-drag-list-vrep-seq-item"},
    {1022, "class/prot-drag-list-irep-seq-item"},
    {1023, "class/prot-drag-list-vrep-seq-with-steps-item"},
    {1024, "class/prot-drag-list-irep-seq-with-steps-item"},
    {1025, "class/prot-drag-list-vinf-rep-seq-item"},
    {1026, "class/prot-drag-list-iinf-rep-seq-item"},
    {1027, "class/prot-drag-list-control-item"},
    {1028, "class/prot-drag-list-voltage-control-item"},
    {1029, "class/prot-drag-list-current-control-item"},
    {1030, "class/prot-drag-list-time-control-item"},
    {1031, "class/prot-drag-list-time-control-item"},
    {1032, "class/prot-drag-list-natural-num-control-item"},
    {1033, "class/prot-drag-list-analysis-item"},
    {1034, "class/prot-drag-list-noise-report-item"},
    {1035, "class/prot-drag-list-histogram-item"},
    {1036, "class/prot-drag-list-spectrum-item"},
    {1037, "class/prot-drag-list-resistance-estimation-item"},
    {1038, "class/prot-drag-list-membrane-test-item"},
    {1039, "class/prot-drag-list-iv-graph-item"},
    {1040, "class/prot-drag-list-voltage-tracking-item"},
    {1041, "class/prot-drag-list-ap-threshold-item"},
    {1042, "class/prot-drag-list-ap-statistics-item"},
    {1043, "class/prot-drag-list-separator"},
};
// clang-format on

const char* const Generic = "class/prot-drag-list-widget-item";

// Builds the expected payload by hand, most significant byte first, so that encodePaletteCode is
// not checked against itself. For 1031, which is 0x407, the bytes are 00 00 04 07.
QByteArray bigEndian(int code)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>((code >> 24) & 0xff);
    bytes[1] = static_cast<char>((code >> 16) & 0xff);
    bytes[2] = static_cast<char>((code >> 8) & 0xff);
    bytes[3] = static_cast<char>(code & 0xff);
    return bytes;
}

} // namespace

// Takes each table row through the whole trip: code to formats and payload, into a MIME object,
// and back to the code. A new palette code needs a row in the table to be covered here.
TEST(ProtocolPaletteCodes, EveryCodeCarriesItsKindFormatAndTheGenericOneWithTheSameBigEndianPayload)
{
    for (const CodeFormat& row : Table) {
        SCOPED_TRACE(row.code);
        EXPECT_TRUE(isPaletteCode(row.code));
        // A null and an empty QString compare equal in Qt, so a code without a kind format may
        // return either.
        EXPECT_EQ(
            paletteKindFormat(row.code), row.format != nullptr ? QString(row.format) : QString());
        EXPECT_EQ(encodePaletteCode(row.code), bigEndian(row.code));

        const std::unique_ptr<QMimeData> data = createPaletteMimeData(row.code);
        QStringList expected{Generic};
        if (row.format != nullptr) {
            expected << row.format;
        }
        QStringList formats = data->formats();
        // Both lists are sorted because the order in which the formats are offered is not part of
        // what is checked.
        formats.sort();
        expected.sort();
        EXPECT_EQ(formats, expected);
        for (const QString& format : formats) {
            EXPECT_EQ(data->data(format), bigEndian(row.code));
        }
        EXPECT_EQ(paletteCodeFromMimeData(*data), row.code);
    }
    // The table runs without gaps from 1002 to 1043, so these are the nearest codes outside it on
    // either side.
    EXPECT_FALSE(isPaletteCode(1001));
    EXPECT_FALSE(isPaletteCode(1044));
}

// The frequency control has code 1031 and shares its kind format with 1030. A receiver that looked
// at the format alone could not tell the two apart; the payload 0x407 does.
TEST(ProtocolPaletteCodes, TheFrequencyControlTravelsUnderTheTimeControlFormat)
{
    const std::unique_ptr<QMimeData> data = createPaletteMimeData(PaletteCodeFrequencyControl);
    QStringList formats = data->formats();
    formats.sort();
    EXPECT_EQ(formats,
        (QStringList{
            "class/prot-drag-list-time-control-item", "class/prot-drag-list-widget-item"}));
    EXPECT_EQ(
        data->data("class/prot-drag-list-time-control-item"), QByteArray::fromHex("00000407"));
}

TEST(ProtocolPaletteCodes, APayloadThatIsShortGarbledOrOfAnUnknownCodeGivesNoCode)
{
    // The payload must be exactly four bytes. Three, five and none are turned down, even though
    // the five-byte one begins with the bytes of the valid code 1031.
    EXPECT_EQ(decodePaletteCode(QByteArray::fromHex("000004")), std::nullopt);
    EXPECT_EQ(decodePaletteCode(QByteArray::fromHex("0000040700")), std::nullopt);
    EXPECT_EQ(decodePaletteCode(QByteArray()), std::nullopt);
    EXPECT_EQ(decodePaletteCode(QByteArray::fromHex("00000407")), 1031);

    // Each row breaks one condition for reading a code back: a whole generic payload, a known
    // code, and that code's own kind format carrying the same payload. A null kindFormat means
    // that no kind format is set at all.
    struct Case {
        const char* what;
        QByteArray generic;
        const char* kindFormat;
        QByteArray kindPayload;
    };
    const Case cases[] = {
        {"short generic payload", QByteArray::fromHex("000003"), "class/prot-drag-list-vhold-item",
            QByteArray::fromHex("000003f2")},
        {"unknown code", bigEndian(2000), nullptr, QByteArray()},
        {"code below the table", bigEndian(1001), nullptr, QByteArray()},
        {"kind format missing", bigEndian(1010), nullptr, QByteArray()},
        {"kind payload differs", bigEndian(1010), "class/prot-drag-list-vhold-item",
            bigEndian(1011)},
        {"another kind's format only", bigEndian(1010), "class/prot-drag-list-ihold-item",
            bigEndian(1010)},
    };
    // In the first row the kind payload is a valid 1010, yet it does not make up for the short
    // generic one. In the last row the payloads agree on 1010, but under the format that belongs
    // to 1011.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        data.setData(Generic, c.generic);
        if (c.kindFormat != nullptr) {
            data.setData(c.kindFormat, c.kindPayload);
        }
        EXPECT_EQ(paletteCodeFromMimeData(data), std::nullopt);
    }
    // The reverse of the missing kind format: a correct kind entry without the generic one gives
    // no code either, so both must be present for such a code.
    QMimeData noGeneric;
    noGeneric.setData("class/prot-drag-list-vhold-item", bigEndian(1010));
    EXPECT_EQ(paletteCodeFromMimeData(noGeneric), std::nullopt);
}
