#ifndef TAVU_PIPELINE_RECORDSETTINGS_H
#define TAVU_PIPELINE_RECORDSETTINGS_H

#include <QMetaType>

// How recordings are written. The recording-settings dialog fills it from the
// settings store and hands it to the recorder in a queued signal, where it
// travels as RecordSettingsDialog::RecordSettings_t.
struct RecordSettings_t {
    // Append "_yyMMddhhmmss" to the recording's folder and file names.
    bool addDate = false;
    // 0 = ABF2, the only format offered.
    int recordFormat = 0;
    // 0 = full-rate voltage with the current in the same file; 1 = voltage at
    // a reduced rate in a separate file; 2 = no voltage.
    int voltageFormat = 0;
    // For voltage format 1: one voltage sample per this many samples.
    int voltageDecimationFactor = 1000;
    // Seconds; 0 = unlimited.
    double recordDuration = 0.0;
    // Seconds per file; 0 = no splitting.
    double chunkDuration = 0.0;
};

Q_DECLARE_METATYPE(RecordSettings_t)

#endif
