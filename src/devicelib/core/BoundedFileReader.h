#ifndef TAVU_DEVICELIB_CORE_BOUNDEDFILEREADER_H
#define TAVU_DEVICELIB_CORE_BOUNDEDFILEREADER_H

#include <cstdint>
#include <string>
#include <vector>

// Reads a file that comes from outside the program (a bitstream, a firmware
// image, a calibration file) without trusting what stands at its path.
//
// The file is opened without waiting, so a FIFO with no writer cannot block
// the caller; only a regular file is read (a FIFO, a device such as
// /dev/zero, a folder, also when reached through a symbolic link, is
// refused unread); a file larger than the caller's limit is refused before
// a byte of it is read, and reading stops as soon as a file that grows
// passes the limit. Memory therefore never exceeds the limit, and no call
// waits on anything but the disk.
//
// Every member keeps no state and may run on any thread.
class BoundedFileReader {
public:
    enum Status_t {
        // Read whole (or, for check, a regular file within the limit).
        ReadOk,
        // Does not open: missing, not allowed, a path through a file.
        ReadMissing,
        // Opens, but is not a regular file.
        ReadNotRegularFile,
        // A regular file larger than the limit.
        ReadTooLarge,
        // The read failed part way.
        ReadFailed
    };

    // The largest file the device library takes from its firmware folder
    // (bitstreams, firmware images): 64 MiB, several times the largest
    // configuration image of the FPGAs the amplifiers carry.
    static constexpr uint64_t MaxFirmwareFileBytes = 64u * 1024u * 1024u;

    // Whether path is a regular file of at most maxBytes, opened the same way
    // as for a read; nothing of it is read.
    static Status_t check(const std::string& path, uint64_t maxBytes);
    // The whole file into bytes (emptied first, and left empty unless ReadOk).
    static Status_t read(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);
    static Status_t read(const std::string& path, uint64_t maxBytes, std::string& text);

    // Why a read failed, for a caller that names the reason: the system's
    // error number of a failed open or read (0 otherwise), and the file's
    // type bits (S_IFMT of st_mode) when it is not a regular file.
    struct Failure {
        int error = 0;
        unsigned kind = 0;
    };
    static Status_t read(
        const std::string& path, uint64_t maxBytes, std::string& text, Failure& failure);
};

#endif
