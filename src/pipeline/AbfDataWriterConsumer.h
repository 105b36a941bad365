#ifndef TAVU_PIPELINE_ABFDATAWRITERCONSUMER_H
#define TAVU_PIPELINE_ABFDATAWRITERCONSUMER_H

#include "devicelib/core/ResidentRing.h"
#include "pipeline/DataWriterConsumer.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class AbfFile;

// The recorder of ABF2 files: one file per recorded current channel, named
// "..._CH<nnn>_<chunk>.abf". By the voltage format of the settings a file
// holds
//   0: per sample time the channel's current, then its voltage (a mixed file);
//   1: the current only, with the voltage at a reduced rate (one sample per
//      voltage decimation factor rows, counted from the start of the
//      recording) in a second file "..._CH<nnn>_<chunk>V.abf";
//   2: the current only.
// Samples go into the files as the raw 16-bit values the device sent; the
// headers carry the ranges' resolutions that turn them into currents and
// voltages.
//
// Every file is readable while it is written: its headers are written with
// its first samples (one write for both; a file with none in a pass, or all
// files when a whole wait for rows brings none, gets them alone), and its
// sample count is refreshed after every second of recorded data, so a file
// left behind by a crash reads up to the last refresh. A file that cannot
// be written ends the recording with sigError.
//
// Besides the gap log of every recording, each gap is marked in the files
// open at that moment as a comment tag at its place (see AbfFile::addTag);
// the tags are written after the samples when a file is completed.
class AbfDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    AbfDataWriterConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~AbfDataWriterConsumer() override;

    // S: sample rows one write pass takes, 2^floor(log2(4,194,304 / (2 I))).
    uint32_t getStagingSize() const { return stagingSize; }
    // The version of the program, "major.minor.build", that the files
    // name as their creator's; set before a recording starts.
    void setProgramVersion(const QString& version) { programVersion = version; }
    QString getProgramVersion() const { return programVersion; }

protected:
    void run() override;
    bool openFiles() override;
    bool beginRecording() override;
    bool endRecording() override;
    bool writeRows(const int16_t* rows, uint64_t count) override;
    bool refreshHeaders() override;
    bool rewriteHeaders() override;
    bool keepsVoltage() const override;
    void discardFiles() override;
    bool markGap(const DataGap& gap, const QString& comment) override;

private:
    // Where one recorded channel's values sit in a ring row and where they
    // are staged; built when a chunk's files are begun.
    struct Column {
        AbfFile* currentFile = nullptr;
        int16_t* current = nullptr;
        std::size_t currentAt = 0;
        AbfFile* voltageFile = nullptr;
        int16_t* voltage = nullptr;
        int voltageAt = -1; // -1: the device has no voltage of that index
        // This column and the seven after it hold neighbouring values.
        bool runOfEight = false;
    };
    // Rows staged together, channel by channel: 32 rows of 768 values are
    // 48 KiB, and a channel's 32 values of a block fill a whole cache line
    // of its staging (two with the voltage beside them).
    static constexpr std::size_t BlockRows = 32;
    static constexpr std::size_t RunColumns = 8;
    // Bytes of a page of the system's file cache (the common 4 KiB; where
    // pages are larger, whole multiples of it still save the zeroing).
    static constexpr int64_t PageBytes = 4096;
    static constexpr std::size_t CacheLineBytes = 64;

    QString programVersion;

    // Builds the headers of every open file of the chunk, with the present
    // ranges, and keeps them: each file's first write of samples writes
    // them too, in one call (see AbfFile::buildHeaders). False (reported)
    // when a file refuses them.
    bool writeAllHeaders();
    // Writes the headers that files still keep; false (reported) when a
    // file refuses them.
    bool writeKeptHeaders();
    void prepareColumns();
    // Stages rows r0 to r0 + rows - 1 of a pass (block points at row r0)
    // into every channel's staging array. The rows are read with relaxed
    // atomic loads only: they may be the ring's own slots.
    void stageBlock(const int16_t* block, std::size_t r0, std::size_t rows, bool mixed) const;
    // Asks the processor for the staging lines that the next block of
    // columns from to to - 1 fills, so that its stores find them.
    void askForNextStaging(std::size_t from, std::size_t to, std::size_t r0, bool mixed) const;
    // The same for a whole block and the eight channels of a run from
    // column j on.
    void stageRunOfEight(const int16_t* block, std::size_t r0, std::size_t j, bool mixed) const;
    // stageRunOfEight when the run's values sit on whole words of every row
    // (Aligned) or not.
    template <bool Aligned>
    void stageRunOfEightAs(const int16_t* block, std::size_t r0, std::size_t j, bool mixed) const;

    // Stages rows at to at + rows - 1 of a read (block holds them: the
    // ring's slots) into every channel's staging array, the voltages of a
    // separate voltage file too.
    void stageReadBlock(const int16_t* block, std::size_t at, std::size_t rows);
    // Appends the next count staged rows of the read to the files.
    bool writeStagedRows(uint64_t count);
    // Appends entries staged values of every channel from value from on to
    // its current file, and the first voltages staged voltages to its
    // voltage file; false (reported) on refusal.
    bool appendStaged(std::size_t from, int64_t entries, int64_t voltages);
    // Rows the next read may take: a pass of S rows, or fewer so that the
    // current files' writes end on a pass boundary of the files: a multiple
    // of the largest power of two (a page at least) that a whole pass's
    // bytes hold. Every later pass then writes whole blocks of that size on
    // such boundaries: the system gives a file's cache pieces as large as
    // the size and place of a write allow (each piece costs as much to add
    // to a file, whatever its size), and it fills whole pages, never
    // zeroing the rest of a page it is given only the start of, to have the
    // next write fill it again. A read of fewer rows than this is cut to a
    // page boundary (see DataHook::readRawBlocks).
    uint64_t nextReadRows() const;
    // Bytes one row takes in each current file.
    int64_t currentRowBytes() const;

    // Closes one file after completing its headers; false (reported) when
    // the file refuses them.
    bool completeFile(std::unique_ptr<AbfFile>& file);
    // Appends entries staged values to a file; false (reported) on refusal.
    bool append(AbfFile& file, const int16_t* values, int64_t entries);
    // The voltage column of a channel in a ring row, or -1 when the device
    // has no voltage channel of that index.
    int voltageColumn(int channel) const;

    // Rows staged at the front of the present read and then dropped.
    uint64_t stagedFront = 0;
    // One staging array of 2 S values per current channel and per voltage
    // channel, allocated when the channel is first recorded (a voltage
    // channel's when it is first recorded into a separate voltage file),
    // inside the blocks of stagingBlocks.
    std::vector<int16_t*> currentStaging;
    std::vector<int16_t*> voltageStaging;
    std::vector<std::unique_ptr<void, ResidentRingDeleter>> stagingBlocks;
    int voltageDecimation = 1;
    uint32_t stagingSize = 1;
    uint32_t halfStagingSize = 1;
    std::vector<std::unique_ptr<AbfFile>> currentFiles;
    std::vector<std::unique_ptr<AbfFile>> voltageFiles;
    float sampleInterval = 1.0f;
    float voltageSampleInterval = 1.0f;
    std::vector<Column> columns;
    // The columns of a ring row the recording takes, from firstReadColumn
    // on (0 columns: the whole row).
    uint32_t firstReadColumn = 0;
    uint32_t readColumns = 0;
    // Runs of a mixed file are staged in AVX2 registers (wideRowLoopsInUse
    // when the chunk's columns were laid out).
    bool wideStaging = false;
    // Rows since the last voltage sample of a reduced-rate file; runs on
    // across reads and chunks.
    int decimationCounter = 0;
};

#endif
