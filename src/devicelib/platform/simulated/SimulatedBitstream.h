#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDBITSTREAM_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDBITSTREAM_H

#include <string>

namespace sim {

// The placeholder bitstream files the simulated Opal Kelly modules load. A
// file is a bitstream when its first line is exactly Marker; a line
// "design=NAME" may name the design it holds, otherwise the design is the
// file's own name. A simulated module whose model names a bitstream runs
// (answers on the library's interface) only with that design loaded. The
// files in the firmware folder FW/ are of this form, for example
//
//     TAVU simulated FPGA bitstream
//     design=Harvel_V04.bit
class SimulatedBitstream {
public:
    static constexpr const char* Marker = "TAVU simulated FPGA bitstream";

    enum class Status {
        Ok,
        Unreadable, // missing, a folder, or not readable
        NotABitstream
    };

    // Reads the file at path; on Ok, design holds the design's name.
    static Status read(const std::string& path, std::string& design);

    // The content of a placeholder file for a design.
    static std::string content(const std::string& design);
    // Writes a placeholder file; answers whether it was written.
    static bool write(const std::string& path, const std::string& design);
};

} // namespace sim

#endif
