#ifndef TAVU_DEVICELIB_CORE_CALIBRATIONSTORE_H
#define TAVU_DEVICELIB_CORE_CALIBRATIONSTORE_H

#include "devicelib/core/CalibrationParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where a device's calibration was read from: the base name of every
// board's files, per file whether it was read whole, the device's folder
// and its mapping file. Empty for a device that reads no files.
struct CalibrationFiles_t {
    std::vector<std::string> fileNames;
    std::vector<std::vector<bool>> okFlags;
    std::string folderPath;
    std::string mappingFilePath;
};

// The calibration of one device: the tables in force (what the commands
// encode and the application reads), the tables as they were loaded (the
// offset-recalibration reset restores from them), and how the loading went.
//
// The store keeps no lock of its own: the device that holds it guards it
// (see the declaration of the device's member). It is filled while the
// device connects, before its threads run; the commands then change the
// tables in force.
class CalibrationStore {
public:
    using Table = std::vector<std::vector<Measurement_t>>;

    // The tables in force. The commands change single entries through the
    // reference, under the device's locks.
    CalibrationParams_t& params() { return params_; }
    const CalibrationParams_t& params() const { return params_; }
    // The tables as loaded.
    CalibrationParams_t& loadedParams() { return loaded_; }
    const CalibrationParams_t& loadedParams() const { return loaded_; }

    // A whole load: every table, in force and as loaded, the loading's code
    // and its files.
    void setLoaded(CalibrationParams_t params, ErrorCodes_t error, CalibrationFiles_t files);
    // One table loaded, in force and as loaded; the other tables and the
    // loading state stay as they are.
    void setLoadedTable(Table CalibrationParams_t::*table, Table values);

    // The code of the last load: ErrorCalibrationNotLoadedYet until one ran,
    // else what it answered (Success when every file was read).
    ErrorCodes_t loadingError() const { return loadingError_; }
    void setLoadingError(ErrorCodes_t error) { loadingError_ = error; }
    const CalibrationFiles_t& files() const { return files_; }

    // Copies into to every table in force that is not empty, except the
    // access-resistance and shunt tables; the tables of to that are not
    // copied stay as they are.
    void copyTablesInto(CalibrationParams_t& to) const;
    // Takes from from every table that is not empty there and empty in
    // force, except the access-resistance and shunt tables (the taken
    // tables of from are left moved from). A value that is not a finite
    // number in a table that would be taken refuses the whole set:
    // ErrorValueOutOfRange, nothing taken. Else Success.
    ErrorCodes_t takeEmptyTables(CalibrationParams_t& from);

    // A channel's voltage-clamp current offset for a range, in force or as
    // loaded, or the neutral 0 A where the table has no entry for it.
    Measurement_t vcCurrentOffset(uint32_t rangeIdx, std::size_t channel) const;
    Measurement_t loadedVcCurrentOffset(uint32_t rangeIdx, std::size_t channel) const;

private:
    CalibrationParams_t params_;
    CalibrationParams_t loaded_;
    ErrorCodes_t loadingError_ = ErrorCalibrationNotLoadedYet;
    CalibrationFiles_t files_;
};

#endif
