/*
 * Words a gap as fixed English text, where the cause decides which of the gap's figures is told
 * and in what unit.
 */
#include "pipeline/DataGap.h"

QString DataGap::amountText() const
{
    // An unknown size must not read as "0", the value rows has by default.
    return rowsKnown ? QString::number(rows) : QStringLiteral("unknown");
}

QString DataGap::causeText() const
{
    // With no default label, a compiler can warn about a cause that has no text here.
    switch (cause) {
    case Cause::DataLoss:
        return QStringLiteral("data loss: the device skipped %1 bytes of its stream").arg(detail);
    case Cause::Overflow:
        return QStringLiteral("overflow: the device's message queue dropped %1 messages")
            .arg(detail);
    // 1234 ms reads "1.234 s", 50 ms "0.050 s".
    case Cause::LinkLost:
        // Milliseconds as seconds with three decimals; QString::number does
        // not follow the user's locale.
        return QStringLiteral("link lost: no data from the device for %1 s")
            .arg(QString::number(static_cast<double>(detail) / 1000.0, 'f', 3));
    case Cause::RingOverrun:
        // This cause tells rows, which is exact here, instead of detail.
        return QStringLiteral(
            "fell behind: the acquisition overwrote %1 rows before they were read")
            .arg(rows);
    case Cause::ReportsNotKept:
        return QStringLiteral("too many gaps: %1 gap reports were not kept").arg(detail);
    }
    // Reached only by a value outside the enumeration, which gives a null string.
    return QString();
}

QString DataGap::shortCauseText() const
{
    // A new cause needs a case here as well as in causeText.
    switch (cause) {
    case Cause::DataLoss:
        return QStringLiteral("data loss");
    case Cause::Overflow:
        return QStringLiteral("overflow");
    case Cause::LinkLost:
        return QStringLiteral("link lost");
    case Cause::RingOverrun:
        return QStringLiteral("fell behind");
    case Cause::ReportsNotKept:
        return QStringLiteral("too many gaps");
    }
    return QString();
}
