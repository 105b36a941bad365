#ifndef TAVU_PIPELINE_DATAGAP_H
#define TAVU_PIPELINE_DATAGAP_H

#include <QString>

#include <cstdint>

// A place in the stream of sample rows where rows are missing: the rows
// before it arrived, some after it did not, and the next row that arrived
// follows it directly in the ring. Positions are ring row counts (see
// DeviceDataBuffer): afterRow rows had been stored when the gap happened.
//
// How many rows are missing is known only where the cause counts rows (a
// reader that the acquisition lapped); a device counts bytes or messages,
// and a lost link counts time, so their gaps are of unknown size and carry
// the device's own figure in detail.
struct DataGap {
    enum class Cause : uint8_t {
        // The device skipped bytes of its stream (0x9405); detail: the
        // device's count (bytes stepped over and frames dropped).
        DataLoss,
        // The device's message queue was lapped (0x9406); detail: messages
        // dropped.
        Overflow,
        // No data while the link to the device was lost (getNextMessage
        // answered that the connection failed); detail: milliseconds without
        // the link.
        LinkLost,
        // This reader fell a whole ring behind and the rows were overwritten
        // before it read them; rows is exact.
        RingOverrun,
        // So many gaps came at once that the oldest reports were not kept
        // for this reader; detail: reports not kept.
        ReportsNotKept,
    };

    uint64_t afterRow = 0;
    // Rows missing; meaningful only when rowsKnown.
    uint64_t rows = 0;
    bool rowsKnown = false;
    uint64_t detail = 0;
    Cause cause = Cause::DataLoss;

    // "4096" or "unknown".
    QString amountText() const;
    // The cause in words, with the figure of detail, for logs and messages.
    QString causeText() const;
    // The cause in two or three words ("data loss", "link lost").
    QString shortCauseText() const;
};

#endif
