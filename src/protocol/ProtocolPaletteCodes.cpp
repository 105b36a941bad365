/*
 * Converts palette codes to and from the MIME data of a drag. Writing puts one encoded payload
 * under the generic format and, where the table has an entry, under a kind format too. Reading
 * goes the other way and accepts a drag only if length, code range and both copies of the payload
 * agree. The table is indexed by the code's distance from the first code, so its order must follow
 * the enum; the static_assert checks only its length.
 */
#include "protocol/ProtocolPaletteCodes.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <cstdint>

// A const pointer at namespace scope would normally be private to this source file; the extern
// declaration in the included header makes it visible to others.
const char* const PaletteGenericFormat = "class/prot-drag-list-widget-item";

namespace {

// Kind formats of the codes FirstPaletteCode to LastPaletteCode, in code
// order; null for a code that travels in the generic format only.
// clang-format off
const char* const KindFormats[] = {
    "class/prot-drag-list-vstep-tstep-item",              // 1002
    "class/prot-drag-list-istep-tstep-item",              // 1003
    "class/prot-drag-list-vstep-item",                    // 1004
    "class/prot-drag-list-istep-item",                    // 1005
    "class/prot-drag-list-vtstep-item",                   // 1006
    "class/prot-drag-list-itstep-item",                   // 1007
    "class/prot-drag-list-vconst-item",                   // 1008
    "class/prot-drag-list-iconst-item",                   // 1009
    "class/prot-drag-list-vhold-item",                    // 1010
    "class/prot-drag-list-ihold-item",                    // 1011
    "class/prot-drag-list-vrest-item",                    // 1012
    "class/prot-drag-list-irest-item",                    // 1013
    "class/prot-drag-list-vramp-item",                    // 1014
    "class/prot-drag-list-iramp-item",                    // 1015
    "class/prot-drag-list-vsin-item",                     // 1016
    "class/prot-drag-list-isin-item",                     // 1017
    nullptr,                                              // 1018
    "class/prot-drag-list-irep-seq-scaled-item",          // 1019
    "class/prot-drag-list-irep-seq-scaled-item",          // 1020
    "class/prot-drag-list-vrep-seq-item",                 // 1021
    "class/prot-drag-list-irep-seq-item",                 // 1022
    "class/prot-drag-list-vrep-seq-with-steps-item",      // 1023
    "class/prot-drag-list-irep-seq-with-steps-item",      // 1024
    "class/prot-drag-list-vinf-rep-seq-item",             // 1025
    "class/prot-drag-list-iinf-rep-seq-item",             // 1026
    "class/prot-drag-list-control-item",                  // 1027
    "class/prot-drag-list-voltage-control-item",          // 1028
    "class/prot-drag-list-current-control-item",          // 1029
    "class/prot-drag-list-time-control-item",             // 1030
    "class/prot-drag-list-time-control-item",             // 1031
    "class/prot-drag-list-natural-num-control-item",      // 1032
    "class/prot-drag-list-analysis-item",                 // 1033
    "class/prot-drag-list-noise-report-item",             // 1034
    "class/prot-drag-list-histogram-item",                // 1035
    "class/prot-drag-list-spectrum-item",                 // 1036
    "class/prot-drag-list-resistance-estimation-item",    // 1037
    "class/prot-drag-list-membrane-test-item",            // 1038
    "class/prot-drag-list-iv-graph-item",                 // 1039
    "class/prot-drag-list-voltage-tracking-item",         // 1040
    "class/prot-drag-list-ap-threshold-item",             // 1041
    "class/prot-drag-list-ap-statistics-item",            // 1042
    "class/prot-drag-list-separator",                     // 1043
};
// clang-format on

static_assert(
    sizeof(KindFormats) / sizeof(KindFormats[0]) == LastPaletteCode - FirstPaletteCode + 1,
    "one kind format entry per palette code");

} // namespace

// Also the bounds check that must come before any indexing of KindFormats.
bool isPaletteCode(int code)
{
    return code >= FirstPaletteCode && code <= LastPaletteCode;
}

QString paletteKindFormat(int code)
{
    if (!isPaletteCode(code)) {
        return QString();
    }
    // Code 1002 reads entry 0 and 1043 reads entry 41, the last one. Entry 16, for 1018, is null,
    // so the null test must come before the conversion.
    const char* format = KindFormats[code - FirstPaletteCode];
    return format != nullptr ? QString::fromLatin1(format) : QString();
}

// Relies on QDataStream's default big-endian order, which decodePaletteCode shares: 1002 becomes
// the bytes 00 00 03 EA. The code is not checked against the table.
QByteArray encodePaletteCode(int code)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << static_cast<qint32>(code);
    return bytes;
}

std::optional<int> decodePaletteCode(const QByteArray& payload)
{
    // The stream would read the first four bytes of a longer payload and ignore the rest, so the
    // exact length has to be tested separately.
    if (payload.size() != static_cast<int>(sizeof(qint32))) {
        return std::nullopt;
    }
    QDataStream stream(payload);
    qint32 code = 0;
    stream >> code;
    if (stream.status() != QDataStream::Ok) {
        return std::nullopt;
    }
    // Any 32-bit value is returned, including 0 or a negative one; checking it against the table
    // is left to the caller.
    return static_cast<int>(code);
}

// A code outside the table still yields data, but with the generic format alone, and
// paletteCodeFromMimeData rejects it. For 1018 the generic format alone is complete and is
// accepted.
std::unique_ptr<QMimeData> createPaletteMimeData(int code)
{
    auto data = std::make_unique<QMimeData>();
    const QByteArray payload = encodePaletteCode(code);
    data->setData(QString::fromLatin1(PaletteGenericFormat), payload);
    const QString kindFormat = paletteKindFormat(code);
    if (!kindFormat.isEmpty()) {
        // Must be the same bytes as in the generic format, because the reader compares the two.
        data->setData(kindFormat, payload);
    }
    return data;
}

std::optional<int> paletteCodeFromMimeData(const QMimeData& data)
{
    const QString generic = QString::fromLatin1(PaletteGenericFormat);
    if (!data.hasFormat(generic)) {
        return std::nullopt;
    }
    const QByteArray payload = data.data(generic);
    const std::optional<int> code = decodePaletteCode(payload);
    // This test has to precede the format lookup. An unknown code has an empty kind format, just
    // like 1018, and would otherwise skip the comparison below and be accepted.
    if (!code || !isPaletteCode(*code)) {
        return std::nullopt;
    }
    const QString kindFormat = paletteKindFormat(*code);
    // A drag whose generic payload says 1004 but which carries only the format of 1002 is rejected
    // here. Codes that share a format, such as 1030 and 1031, are told apart by the payload, not
    // by the format name.
    if (!kindFormat.isEmpty()
        && (!data.hasFormat(kindFormat) || data.data(kindFormat) != payload)) {
        return std::nullopt;
    }
    return code;
}
