#ifndef TAVU_ANALYSIS_EVENTFILEWRITER_H
#define TAVU_ANALYSIS_EVENTFILEWRITER_H

#include "analysis/EventDetectionResult.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// What the root and unit attributes of an event file say about the
// acquisition, taken when the file is created.
struct EventFileHeader {
    std::string clampingModality;
    std::string deviceInfo;
    std::string serialNumber;
    std::string deviceName;
    RangedMeasurement_t currentRange;
    RangedMeasurement_t voltageRange;
    double samplingRateHz = 0.0;
};

// Writes the HDF5 event file of an event recording: the root attributes, the
// groups "/electrophysiology/ch_0/Baseline" and ".../Events" with their unit
// and sampling attributes, the decimated baseline current "I" and applied
// voltage "V" under "Baseline", one dataset "e_N" per recorded event under
// "Events" (in the order of the events' first samples, each with the
// attributes "Sample offset" of its window, "Stimulus" and "Event offset"),
// and "/electrophysiology/ch_0/Gaps", one record per place where samples of
// the stream are missing. Every other dataset holds 16-bit integers; all
// grow by appending.
//
// A record of "Gaps" has four fields: "Sample offset" (uint64, the index of
// the first sample after the gap, counted as the events' offsets),
// "Missing samples" (int64, -1 when their number is unknown), "Baseline
// index" (uint64, the number of values of "I" and "V" before the gap) and
// "Next event" (uint64, the N of the first "e_N" after the gap). A file
// without records had no gap; a file without the dataset predates it.
//
// A file never replaces another: the name is the base name, the creation
// time as "_HH_MM_SS", then "_1", "_2", ... when that name is taken, and
// ".h5"; the file is created exclusively. The event counter that numbers the
// "e_N" datasets belongs to the writer and goes on across files.
//
// Every failure of the HDF5 library is caught: its error stack goes to the
// standard error stream and the call answers false with lastError() telling
// why. A writer whose creation or write failed holds no file afterwards.
class EventFileWriter {
public:
    EventFileWriter();
    ~EventFileWriter();
    EventFileWriter(const EventFileWriter&) = delete;
    EventFileWriter& operator=(const EventFileWriter&) = delete;

    // Creates the folder of baseName when it is missing, then the file named
    // from baseName and the local time of `created`. Closes a file still
    // open first.
    bool open(const std::string& baseName, const EventFileHeader& header, std::time_t created);
    bool isOpen() const;
    // Path of the file open or last opened.
    const std::string& path() const { return path_; }

    // Append to "I" and "V"; an empty series writes nothing.
    bool appendBaseline(const std::vector<int16_t>& samples);
    bool appendStimulus(const std::vector<int16_t>& samples);
    // Writes the record as "e_<counter>" and advances the counter.
    bool writeEvent(const EventRecord& record);
    uint64_t eventCounter() const { return eventCounter_; }
    // Values of "I" written to the open file.
    uint64_t baselineLength() const { return baselineLength_; }
    // Appends a record to "Gaps": the gap lies before baseline value
    // baselineIndex and before event "e_<nextEvent>".
    bool writeGap(const DetectedGap& gap, uint64_t baselineIndex, uint64_t nextEvent);
    // Writes one channel's result: its baseline and voltage values, its
    // events and its gaps, each gap at its place among the others.
    bool writeResult(const EventDetectionResult& result);

    // Hands everything written so far to the file on disk.
    bool flush();
    // Flushes, then closes "I", "V", "Events" and the file, in this order.
    // A failed flush answers false, with lastError() telling why, and lets
    // go of the file as a failed write does. True when no file was open.
    bool close();

    const std::string& lastError() const { return lastError_; }

    // The name the file gets for a base name, a local time and a number
    // (0: none).
    static std::string fileName(const std::string& baseName, const std::tm& local, int number);

private:
    struct Objects;
    bool fail(const std::string& what, const std::string& reason);
    // Lets go of the file without writing anything more.
    void drop();
    // Runs a write of the file: true when it went through; otherwise the
    // file is let go (abandon) and false answered, lastError() naming the
    // library's step and the system's reason.
    template <typename Write> bool written(Write write);
    // Lets go of a file the library failed to write.
    void abandon();
    // Closes the objects of a file, also one the library failed to write or
    // whose creation failed, so that nothing of it stays open in the
    // library.
    static void release(std::unique_ptr<Objects> objects);

    std::unique_ptr<Objects> objects_;
    std::string path_;
    std::string lastError_;
    uint64_t eventCounter_ = 0;
    uint64_t baselineLength_ = 0;
};

#endif
