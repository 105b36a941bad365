#ifndef TAVU_PIPELINE_ABFFILE_H
#define TAVU_PIPELINE_ABFFILE_H

// One ABF2 recording file being written.
//
// The file is a sequence of 512-byte blocks. Block 0 holds the file
// information with a descriptor (block index, bytes per entry, number of
// entries) for every section; the sections this writer fills sit at fixed
// blocks: protocol 1, ADC entries 2, DAC entries 3 to 6, stats region 7,
// strings 8, scope configuration 9 and 10, samples from block 11 (byte 5,632)
// on. Every multi-byte value is little-endian and every byte not set is 0.
//
// The whole header is kept in memory as byte images of its sections and
// written section by section. Three kinds of file are written:
//   - a current file: the 16-bit current samples of one channel;
//   - a mixed file: per sample time the current value, then the voltage value
//     of the same channel (two ADC entries scanned together);
//   - a voltage file: the voltage of one channel at a reduced rate.
//
// Use by a recorder:
//   openFile(name, QIODevice::WriteOnly | QIODevice::Truncate)  == Ok
//   writeHeaders(settings)           the file is readable from here on (0 samples)
//                                    (or buildHeaders(settings): written with
//                                    the first samples, or writeKeptHeaders())
//   appendData(samples, 2, count)    as samples arrive
//   writeFileInfo()                  now and then: publishes the sample count
//                                    written so far, so that a file left by a
//                                    crash reads up to the last refresh
//                                    (writeSampleCount() writes the count alone)
//   addTag(getDataEntries(), comment)   where something is to be marked
//   writeTagSection(); writeFileInfo(); writeProtocolSection(); closeFile()
//                                    at the end (writeFileInfoAndProtocol()
//                                    writes the middle two at once)
// Every write answers WriteFailed when the underlying file refuses it (full
// disk, size limit, lost device); errorString() then tells why. Writes go
// straight to the operating system (no buffer in this process), so a failure
// shows at the call that caused it and nothing is held back at a crash (but
// headers kept by buildHeaders until they are written).

#include "devicelib/core/Measurement.h"

#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class AbfFile {
public:
    // Answers of the operations.
    enum Result : int {
        Ok = 1,
        NoBlock = 2, // the section has no block yet (headers not built)
        StringsFull = 0, // no room left in the strings block for another string
        NoName = -1, // openFile without a file name
        NotOpen = -2, // no open file, or the open failed
        WriteFailed = -3, // the operating system refused a seek or a write
    };

    // Which of the three kinds of file the header describes.
    enum class Variant {
        Current, // one ADC entry: the channel's current
        Mixed, // two ADC entries: the channel's current, then its voltage
        Voltage, // one ADC entry: the channel's voltage, at a reduced rate
    };

    // What the header of one file depends on.
    struct HeaderSettings {
        Variant variant = Variant::Current;
        int channel = 0; // channel index, counted from 0
        RangedMeasurement_t currentRange; // its step is the current resolution
        RangedMeasurement_t voltageRange; // its step is the voltage resolution
        double sampleInterval = 0.0; // µs between two samples of this file
        double samplingRate = 0.0; // effective sampling rate in Hz
        QString programName = QStringLiteral("TAVU");
        // The version of the program that writes the file, "major.minor.build"
        // (the recorder passes the program's own); none gives 0.0.0.
        QString programVersion;
    };

    // Fixed layout.
    static constexpr int blockSize = 512;
    static constexpr int fileInfoSize = 512;
    static constexpr int protocolSize = 512;
    static constexpr int adcEntrySize = 128;
    static constexpr int adcEntries = 16;
    static constexpr int dacEntrySize = 256;
    static constexpr int dacEntries = 8;
    static constexpr int statsRegionSize = 128;
    static constexpr int stringsBlockSize = 512;
    static constexpr int stringsHeaderSize = 44;
    static constexpr int scopeSize = 769;
    static constexpr int tagSize = 64;
    // Characters of a tag's comment (its field holds them without an end
    // byte when full).
    static constexpr int tagCommentSize = 56;

    AbfFile();
    ~AbfFile();
    AbfFile(const AbfFile&) = delete;
    AbfFile& operator=(const AbfFile&) = delete;

    // Takes name when it is not empty (NoName when there is then no name),
    // opens the file with mode (NotOpen, and the name is cleared, when that
    // fails) and reserves blocks 0 to 3 with zeros (WriteFailed, the file
    // closed, when that fails). Ok otherwise.
    int openFile(const QString& name, QIODevice::OpenMode mode);
    // NotOpen when no file is open; closes it and answers Ok. The destructor
    // closes an open file.
    int closeFile();
    bool isOpen() const;
    QString getFileName() const;
    // The operating system's reason for the last failed open, seek or write.
    QString errorString() const;

    // Builds the whole header of the given kind of file (file information with
    // date, time (local, in the time zone the process last read: see
    // ::tzset), a new GUID and the creator, protocol, ADC, DAC, stats region,
    // strings, scope; no samples) and writes every section of it, the file
    // information and the protocol included. Ok, NotOpen or WriteFailed.
    int writeHeaders(const HeaderSettings& settings);
    // Builds the same headers as writeHeaders but keeps them (NotOpen or
    // Ok): the next appendData writes them and its samples in one write,
    // and any other write of the file, or closing it, writes them first.
    // For a writer of many files whose samples follow at once: a file
    // whose headers are kept reads as no recording until they are written.
    int buildHeaders(const HeaderSettings& settings);
    // Writes headers that buildHeaders kept; Ok when none are kept.
    // NotOpen or WriteFailed (they stay kept).
    int writeKeptHeaders();

    // Appends count values of bytesPerSample bytes each after those already
    // written and adds them to the data section's entries. NotOpen; NoBlock
    // before the headers are built; WriteFailed (the entry count unchanged).
    int appendData(const void* samples, int bytesPerSample, int64_t count);
    // Asks the processor for the parts of this object that appendData
    // reads, so that a writer of many files can have the next file's come
    // while it writes another.
    void askForAppend() const;
    // Values written so far (entries of the data section).
    int64_t getDataEntries() const;
    // The byte of the file where appendData puts the next values of
    // bytesPerSample bytes each; 0 before the headers are built.
    int64_t nextDataByte(int bytesPerSample) const;

    // Keeps a comment tag at position, a count of data values (entries of
    // the data section: in a mixed file two per sample time), which is how
    // the format times a tag when its synch time unit is 0. The comment is
    // cut to 55 characters. Tags are written by writeTagSection.
    void addTag(int64_t position, const QString& comment);
    int getTagsCount() const;
    // Writes the tags kept so far into the blocks after the samples and
    // points the tag section at them; with no tag the section stays empty.
    // Called once the last samples are in: samples appended later would
    // overwrite the tags. NotOpen, WriteFailed or Ok.
    int writeTagSection();

    // Appends a zero-ended string to the strings block, cut so that it and its
    // zero byte fit into the block; StringsFull when not even the zero byte
    // fits. Ok otherwise.
    int appendString(const QString& text);
    // Index of the last string (strings count from 1).
    int getStringsCount() const;
    // Bytes used in the strings block, its header included.
    int getStringsBytes() const;

    // Write one section at its block: NotOpen; NoBlock when the section has
    // no block; WriteFailed; Ok. writeFileInfo also serves to publish the
    // present sample count while recording.
    int writeFileInfo();
    // Publishes the present sample count as writeFileInfo does, writing only
    // the count into the file information on disk: the rest of it is as
    // the last write of the headers or of the file information left it
    // (nothing else there changes while samples are appended). Headers
    // still kept are written whole instead. NotOpen; NoBlock before the
    // headers are built; WriteFailed; Ok.
    int writeSampleCount();
    int writeProtocolSection();
    // writeFileInfo, then writeProtocolSection, with the same answers; one
    // write of both when the protocol sits right after the file information
    // (as writeHeaders places it).
    int writeFileInfoAndProtocol();
    int writeAdcSection();
    int writeDacSection();
    int writeStatsRegionSection();
    int writeStringsSection();
    int writeScopeSection();

    // Default values of the records that do not depend on the recording.
    void initFileInfo();
    void initProtocolDefaults();
    void initAdcDefaults(int entry);
    void initDacDefaults(int entry);
    void initStatsRegionDefaults();
    void initScopeDefaults();
    void initStrings();

private:
    // A section descriptor inside the file information.
    struct Section {
        uint32_t blockIndex = 0;
        uint32_t bytes = 0;
        int64_t entries = 0;
    };

    // Offsets of the descriptors in the file information.
    static constexpr int protocolSectionAt = 76;
    static constexpr int adcSectionAt = 92;
    static constexpr int dacSectionAt = 108;
    static constexpr int statsRegionSectionAt = 188;
    static constexpr int stringsSectionAt = 220;
    static constexpr int dataSectionAt = 236;
    static constexpr int tagSectionAt = 252;
    static constexpr int scopeSectionAt = 268;
    // Blocks before the samples: the whole header.
    static constexpr int headerBlocks = 11;

    Section section(int at) const;
    void setSection(int at, uint32_t blockIndex, uint32_t bytes, int64_t entries);
    void setEntries(int at, int64_t entries);

    // Writes size bytes at byte position pos of the file (a positioned
    // write where the system has one: no seek, the file position unused).
    int writeAt(qint64 pos, const void* data, qint64 size);
    // Writes two parts, one after the other, from byte position pos (one
    // positioned write where the system has one).
    int writeAt(
        qint64 pos, const void* first, qint64 firstSize, const void* second, qint64 secondSize);
    // Puts the count, longest string and bytes used into the strings header.
    void fillStringsHeader();
    // The steps of writeHeaders. Each fill puts its section's values into
    // its image and its descriptor at block, which it moves past the
    // section.
    //
    // The string indexes of the file's signals: its own signal's name and
    // unit, then the voltage's (the same in a voltage file).
    struct SignalStrings {
        int firstName = 0;
        int firstUnit = 0;
        int voltageName = 0;
        int voltageUnit = 0;
    };
    // Start date and time, GUID and creator.
    void fillFileInfo(const HeaderSettings& settings);
    void fillProtocol(const HeaderSettings& settings, uint32_t& block);
    // Appends the title and the names and units of the signals.
    SignalStrings appendSignalStrings(const HeaderSettings& settings);
    void fillAdcSection(
        const HeaderSettings& settings, const SignalStrings& names, uint32_t& block);
    void fillDacSection(const SignalStrings& names, uint32_t& block);
    void fillScope(const HeaderSettings& settings, uint32_t& block);
    // Writes the file information and every section at its block in one
    // write, followed, when sampleBytes is not 0, by the first samples at
    // the data block (in the same write when the image reaches it).
    int writeHeaderImage(const void* samples, qint64 sampleBytes);
    // Writes the section described at descriptorAt from image.
    int writeSection(int descriptorAt, const uint8_t* image, qint64 size);

    QFile file;
    // The open file's descriptor, -1 when none is open: kept here so that
    // the writes of hundreds of files do not each go through the QFile.
    int handle = -1;
    QString fileName;
    QString lastError;
    int stringsBytes = stringsHeaderSize;
    int longestString = 0;
    // Headers built and not yet written (buildHeaders).
    bool headersKept = false;
    int stringsCount = 0;

    std::array<uint8_t, fileInfoSize> fileInfo{};
    std::array<uint8_t, protocolSize> protocol{};
    std::array<uint8_t, adcEntrySize * adcEntries> adc{};
    std::array<uint8_t, dacEntrySize * dacEntries> dac{};
    std::array<uint8_t, statsRegionSize> statsRegion{};
    std::array<uint8_t, scopeSize> scope{};
    std::array<uint8_t, stringsBlockSize> strings{};
    std::vector<std::array<uint8_t, tagSize>> tags;
};

#endif
