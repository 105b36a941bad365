#ifndef TAVU_PROTOCOL_PROTOCOLPALETTECODES_H
#define TAVU_PROTOCOL_PROTOCOLPALETTECODES_H

// Palette codes: the int that names one kind of protocol element. A palette
// entry carries its code; the drop item made from it has the list-item type
// code + DropItemTypeOffset. A drag carries the code in the generic format
// and, for most codes, in a format named after the kind, by which a drop
// list decides whether it takes the drag. Both formats hold the same payload:
// the code as one big-endian 32-bit signed int.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

// clang-format off
enum PaletteCode : int {
    PaletteCodeVStepTStep = 1002,
    PaletteCodeIStepTStep = 1003,
    PaletteCodeVStep = 1004,
    PaletteCodeIStep = 1005,
    PaletteCodeVTStep = 1006,
    PaletteCodeITStep = 1007,
    PaletteCodeVConst = 1008,
    PaletteCodeIConst = 1009,
    PaletteCodeVHold = 1010,
    PaletteCodeIHold = 1011,
    PaletteCodeVRest = 1012,
    PaletteCodeIRest = 1013,
    PaletteCodeVRamp = 1014,
    PaletteCodeIRamp = 1015,
    PaletteCodeVSin = 1016,
    PaletteCodeISin = 1017,
    PaletteCodeLoops = 1018,
    PaletteCodeVRepSeqScaled = 1019,
    PaletteCodeIRepSeqScaled = 1020,
    PaletteCodeVRepSeq = 1021,
    PaletteCodeIRepSeq = 1022,
    PaletteCodeVRepSeqWithSteps = 1023,
    PaletteCodeIRepSeqWithSteps = 1024,
    PaletteCodeVInfRepSeq = 1025,
    PaletteCodeIInfRepSeq = 1026,
    PaletteCodeControl = 1027,
    PaletteCodeVoltageControl = 1028,
    PaletteCodeCurrentControl = 1029,
    PaletteCodeTimeControl = 1030,
    PaletteCodeFrequencyControl = 1031,
    PaletteCodeNaturalNumControl = 1032,
    PaletteCodeAnalysis = 1033,
    PaletteCodeNoiseReport = 1034,
    PaletteCodeHistogram = 1035,
    PaletteCodeSpectrum = 1036,
    PaletteCodeResistanceEstimation = 1037,
    PaletteCodeMembraneTest = 1038,
    PaletteCodeIvGraph = 1039,
    PaletteCodeVoltageTracking = 1040,
    PaletteCodeApThreshold = 1041,
    PaletteCodeApStatistics = 1042,
    PaletteCodeSeparator = 1043
};
// clang-format on

// The first and last codes of the table; every code between them is known.
constexpr int FirstPaletteCode = PaletteCodeVStepTStep;
constexpr int LastPaletteCode = PaletteCodeSeparator;

// list-item type of a drop item = palette code + DropItemTypeOffset.
constexpr int DropItemTypeOffset = 100;

// The format every palette drag carries.
extern const char* const PaletteGenericFormat;

// True for the codes of the table (FirstPaletteCode to LastPaletteCode).
bool isPaletteCode(int code);

// The kind format of a code, or the empty text when the code has none (1018
// and codes outside the table). 1019 and 1020 share one format; 1031 travels
// under the time-control format.
QString paletteKindFormat(int code);

// The payload of a drag: the code as one big-endian 32-bit signed int.
QByteArray encodePaletteCode(int code);

// The code of a payload of exactly four bytes, or nothing.
std::optional<int> decodePaletteCode(const QByteArray& payload);

// The MIME data of a drag of the code: the generic format and, when the code
// has one, its kind format, both holding the payload.
std::unique_ptr<QMimeData> createPaletteMimeData(int code);

// The code a drag carries, or nothing when the data are not a well-formed
// palette drag: the generic payload is not exactly four bytes, the code is
// not in the table, or the code's kind format is missing or holds other
// bytes.
std::optional<int> paletteCodeFromMimeData(const QMimeData& data);

#endif
