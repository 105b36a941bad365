#ifndef TAVU_PIPELINE_DATAWRITERCONSUMER_H
#define TAVU_PIPELINE_DATAWRITERCONSUMER_H

#include "devicelib/core/Clock.h"
#include "pipeline/DeviceDataConsumer.h"
#include "pipeline/RecordSettings.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QFile;

// The recorder: a consumer thread that takes raw 16-bit sample rows out of the
// ring and writes them to files. This base keeps what every file format
// shares: the recording folder and name, the recording settings, the channels
// to record, the record-duration and chunk limits, the file names, and the
// reports of start, end and errors. A subclass writes one kind of file.
//
// A recording starts with onRecordSelectedChannels (or onStartConsuming for
// the channels chosen last); it is refused, with a message naming the folder
// and the reason, when the recording folder cannot be made, and with one
// naming the file and the reason when a file cannot be opened (nothing of it
// is left behind). It ends when the view stops it, when the record duration
// is reached, when a file cannot be opened or written, or when the object is
// destroyed. Long recordings are split into numbered chunks; a chunk switch
// completes and closes the present files and opens the next ones inside the
// recorder thread, and every row read belongs to exactly one chunk. A chunk
// whose files cannot all be opened ends the recording with the chunks before
// it whole; its files that did open are deleted, they hold nothing.
//
// Each recording goes into a folder of its own under the recording path:
//   <path><name>[_yyMMddhhmmss][_n]/<name>[_yyMMddhhmmss]<channel part>_<chunk><V><extension>
// where the channel part holds the channel number (index + 1) in three digits
// and V marks the reduced-rate voltage files.
//
// Rows are written in the order they came, so a place where rows are missing
// (a DataGap of the ring: rows the device or the link lost, or rows the ring
// overwrote before the recorder read them) would not show in the files. The
// recorder therefore marks every gap of the recording where it falls: one
// line in the recording's gap log, <name>[_yyMMddhhmmss]_gaps.txt beside the
// files (made at the first gap), and, where the format can hold it, a mark
// in the files themselves (markGap). The user is told of the first gap of a
// recording through sigError. A log line holds, separated by tabs: the chunk
// ("000"), the row in that chunk's files before which the gap lies (samples
// per channel written before it), the row in the whole recording, the
// samples missing per channel ("unknown" when the cause does not count
// rows), and the cause in words.
//
// The files hold raw values, and their headers the resolutions of the ranges
// that turn them into currents and voltages. A range change while a
// recording runs would leave every later row of a file read back at the
// wrong scale, so the present files end exactly at the first row in the new
// range, and the recording goes on in the next chunk, whose headers carry
// the new range (a file with no row yet only gets new headers): every file
// is whole and has one range. Where the device carries its range changes
// with the data, the ring tells the row of each change (its range marks);
// elsewhere the range the view passes on applies from the rows the ring had
// when it came. A chunk begun at a range change goes on with what was left
// of the chunk before it, so the chunk limits and the record duration stay
// those of the recording.
//
// Threads: the object lives in the GUI thread, where every slot runs; the
// files are written by the recorder thread. Settings, names and the rate
// given while a recording runs are kept for the next recording: the running
// one uses the values copied when it started.
class DataWriterConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    DataWriterConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~DataWriterConsumer() override;

    // Texts of sigError.
    // Followed by " <file>: <reason>".
    static QString openFailedText(); // "Couldn't open the recording file"
    static QString noDataText(); // "Couldn't get data"
    // Followed by " <file>: <reason>".
    static QString writeFailedText(); // "Couldn't write the recording file"
    // Followed by ": <rows> samples per channel are missing after sample <n>".
    static QString rowsLostText(); // "Samples were lost during the recording"
    // Followed by " <folder>: <reason>".
    static QString folderFailedText(); // "Couldn't create the recording folder"
    // What ends the name of a recording's gap log: "_gaps.txt".
    static QString gapLogSuffix();

    // Makes folder and every missing folder above it. False when that is
    // not possible, with the reason in problem: a file that stands where a
    // folder should be, or the first missing folder with the system's
    // reason why it cannot be made.
    static bool makeFolder(const QString& folder, QString* problem = nullptr);

    // Sample rows written over the whole present (or last) recording, every
    // chunk counted; rows the ring had lost before they were read are not
    // among them. Readable from any thread.
    uint64_t getRecordedRows() const { return recordedRows.load(); }
    // Rows known to be missing from the present (or last) recording: the
    // gaps whose size is known (rows the ring overwrote before the recorder
    // read them).
    uint64_t getLostRows() const { return lostRows.load(); }
    // Gaps in the present (or last) recording, of known size or not.
    uint64_t getGapsCount() const { return gapsCount.load(); }

public slots:
    // Ends a running recording, then starts a new one with the channels
    // chosen last (see onRecordSelectedChannels).
    void onStartConsuming() override;
    // Ends a running recording and waits, without a time limit, until its
    // files are closed.
    void onStopConsuming() override;
    // Kept for the next recording; a running recording goes on with the
    // settings it started with.
    void onRecordingSettingsSet(RecordSettings_t settings);
    // Records the channels whose flag is on, in the given order: stops a
    // running recording and starts a new one. Indexes without a current
    // channel, and repeated indexes, are left out.
    void onRecordSelectedChannels(std::vector<uint16_t> channelIndexes, std::vector<bool> onValues);
    void onFilenameSet(QString name);
    // The folder of the recordings, ending with a separator.
    void onFilePathSet(QString path);
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    void onCurrentRangeChanged(RangedMeasurement_t range) override;

signals:
    // true when the recorder thread starts, false when its recording has
    // ended (files closed). Emitted from the recorder thread; a subclass's
    // run() emits true first and false once its files are closed.
    void sigRecording(bool on);
    // A recording could not start, or failed or lost data while it ran.
    // Emitted from the thread where it happened.
    void sigError(QString message);

protected:
    // Opens the files of the next chunk (or of a new recording when
    // continuing is false) for every channel in channels. False when one
    // cannot be opened, after noteOpenFailure; the files opened before it
    // stay open (discardFiles drops them).
    virtual bool openFiles() = 0;
    // Starts the present files: limits of this chunk, then the headers. False
    // (the failure reported) when the files cannot be written.
    virtual bool beginRecording();
    // Ends the present files: headers completed, files closed. False (the
    // failure reported) when a file cannot be completed. Drops the read
    // cursor unless a chunk switch is under way.
    virtual bool endRecording();
    // Writes count rows of channelsNum raw values each into the present
    // files. False (the failure reported) when a file refuses them.
    virtual bool writeRows(const int16_t* rows, uint64_t count) = 0;
    // Makes the present files readable up to the rows written so far.
    virtual bool refreshHeaders() = 0;
    // Closes, drops and deletes every file of a chunk that was opened but
    // never begun (a start or a chunk whose other files could not be
    // opened): such a file holds nothing of the recording.
    virtual void discardFiles() = 0;
    // Writes the headers of the present files again, with the present
    // ranges; only for files that hold no row yet. The base has none.
    virtual bool rewriteHeaders();
    // Whether the files hold voltage values: a voltage range change then
    // starts new files too. The base says yes.
    virtual bool keepsVoltage() const;
    // Marks a gap in the present files after the rows written so far, with
    // a short comment; false (the failure reported) when that fails. The
    // base marks nothing.
    virtual bool markGap(const DataGap& gap, const QString& comment);
    // Logs and marks the gap at the present place of the recording, tells
    // the user of the first gap of a recording. Recorder thread.
    void handleDataGap(const DataGap& gap) override;

    // Record and chunk limits from the settings and the effective rate.
    void computeLimits();
    // Folder and name pattern of a new recording (continuing false) or of
    // the next chunk.
    void makeFileName();
    // File name of one channel in the present chunk: the current file, or
    // the voltage file.
    QString channelFileName(int channelIndex, bool voltage) const;

    // Takes count rows read from the ring into the recording: fills the
    // present files up to their limit, switches chunks (the rows left over
    // go to the next chunk) and ends the recording when its duration is
    // reached. False when the recording has failed. With rows null the
    // rows are the writer's own (staged as they were read): writeRows is
    // then called with null and finds its rows by storedOfRead.
    bool storeRows(const int16_t* rows, uint64_t count);
    // Takes the rows of the last ring read (count rows ending at the read
    // cursor) into the recording with the read's gaps and range changes,
    // each handled at its place among the rows. False when the recording
    // has failed.
    bool storeRowsAndGaps(const int16_t* rows, uint64_t count);
    // Rows storeRows has passed to writeRows since the writer last set it
    // (to 0, before it stores the rows of a read).
    uint64_t storedOfRead = 0;
    // The recording has taken every row it may (its duration reached).
    bool recordingComplete() const;
    // Reports a file that could not be written, once per recording, and
    // ends the recording.
    void reportWriteFailure(const QString& file, const QString& reason);
    // For openFiles: the file that could not be opened (or whose folder
    // could not be made) and why; the message the user gets.
    void noteOpenFailure(const QString& file, const QString& reason);

    // The largest file in bytes, 1,900 MiB.
    static constexpr int64_t maxFileBytes = 1992294400;

    int64_t recordSamples = -1;
    int64_t chunkSamples = -1;
    QString extension;
    QString channelSuffix;
    bool continuing = false;
    int bytesPerSample = 1;
    int formatId = 1;
    std::vector<int> pendingChannels;
    std::vector<int> channels;
    QString recordName;
    QString recordPath;
    // The settings the next recording takes.
    RecordSettings_t settings;
    // The settings of the running recording, copied at its start.
    RecordSettings_t recordingSettings;
    QString fileBase;
    QString folder;
    int64_t writtenRows = 0;
    int64_t recordRowsLeft = -1;
    int64_t fileRowLimit = -1;
    bool chunkSwitch = false;
    bool moreChunks = false;
    bool unlimited = true;
    bool chunking = false;
    int chunkCounter = 0;

private:
    // A range change among the rows of a read: from ring row `row` on, the
    // rows are in the ranges of a mark's resolutions (fromMark), or in the
    // range the view passed on (range, of the voltage or the current).
    struct RangeChange {
        uint64_t row = 0;
        bool fromMark = false;
        double voltageResolution = 1.0;
        double currentResolution = 1.0;
        bool voltage = false;
        RangedMeasurement_t range;
    };
    // A range the view passed on while the recording ran, with the ring's
    // row count at that moment.
    struct RangeNote {
        bool voltage = false;
        RangedMeasurement_t range;
        uint64_t row = 0;
    };
    // Recorder thread: the range changes among ring rows before endRow.
    void takeRangeChanges(uint64_t endRow, std::vector<RangeChange>& out);
    // Recorder thread: the present files end and the next ones begin with
    // the new ranges, where the change touches what the files hold. False
    // when the recording has failed.
    bool applyRangeChange(const RangeChange& change);
    // After endRecording of a chunk: opens the next chunk's files and begins
    // them; a file that cannot be opened ends the recording (sigError) and
    // the chunk's files that did open are removed.
    bool beginNextChunk();
    // The range record of a resolution the device marked: the one the view
    // passed on for it, else the one of the device's ranges, else the
    // present range's unit with that step.
    RangedMeasurement_t rangeOf(
        bool voltage, double resolution, const RangedMeasurement_t& present);
    // The GUI thread's side: a range for the running recording.
    void noteRange(bool voltage, const RangedMeasurement_t& range);

    // Whether the recording follows the device's range marks, and the
    // device's ranges by which a marked resolution is named (set before the
    // recorder thread starts).
    bool rangesFollowMarks = false;
    std::vector<RangedMeasurement_t> deviceRanges[2];
    // Ranges passed on by the view (GUI thread), for the recorder thread.
    std::mutex rangeNoteMutex;
    std::deque<RangeNote> rangeNotes;
    // Recorder thread: the ranges passed on, voltage [1] and current [0],
    // in order, and the first not yet matched to a mark.
    std::vector<RangedMeasurement_t> givenRanges[2];
    std::size_t givenMatched[2] = {0, 0};
    // Number of the next range mark of the ring not yet taken.
    uint64_t nextRangeMark = 0;

    // Appends the gap's line to the gap log, made with its heading at the
    // first gap. False (the failure reported) when it cannot be written.
    bool logGap(const DataGap& gap);
    QString gapLogName() const;

    // The chunk part of the present file names ("_000", "_001", ...).
    QString chunkPart;
    // What the user is told when openFiles fails: openFailedText, then the
    // file and the reason noted by the subclass.
    QString openFailure;
    // A file's headers are refreshed once it holds a second of data more
    // than at their last refresh and a second has passed since then: at the
    // acquisition's pace, once per second of data; a recorder catching up on
    // a backlog spends no more than one refresh of every file per second.
    int64_t refreshRows = 1;
    int64_t refreshedRows = 0;
    Clock::time_point refreshedAt{};
    bool writeFailureReported = false;
    bool lossReported = false;
    std::atomic<uint64_t> recordedRows{0};
    std::atomic<uint64_t> lostRows{0};
    std::atomic<uint64_t> gapsCount{0};
    // The gap log of the running recording, open from its first gap on
    // (recorder thread).
    std::unique_ptr<QFile> gapLog;
};

#endif
