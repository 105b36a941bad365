#ifndef TAVU_ANALYSIS_IVGRAPHEXPORT_H
#define TAVU_ANALYSIS_IVGRAPHEXPORT_H

#include "devicelib/core/Measurement.h"

#include <QString>

// The file of one channel's I/V points: "_" and the channel index inserted
// before the last "." when the text from there begins with ".csv" (run.csv
// gives run_0.csv), appended otherwise (run gives run_0), so that no
// channel's file replaces another's.
QString ivExportFileName(const QString& chosen, int channel);

// The header line of an I/V file: "Voltage " and the voltage range's largest
// value with its unit ("200 mV"), ", Current " and the same of the current
// range.
QString ivExportHeader(
    const RangedMeasurement_t& voltageRange, const RangedMeasurement_t& currentRange);

// Writes the header line, then one line "voltage,current" per point, numbers
// with six significant digits in the shorter of fixed and exponential
// notation and a full stop whatever the locale. The file is replaced.
// Answers false when it cannot be opened or written.
bool writeIvGraphCsv(const QString& path, const QString& header, const double* voltages,
    const double* currents, int points);

#endif
