#ifndef TAVU_TESTS_SUPPORT_ATTACHEDSIMULATEDBOARD_H
#define TAVU_TESTS_SUPPORT_ATTACHEDSIMULATEDBOARD_H

#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "support/TestDataDir.h"
#include "support/TestFolders.h"

#include <filesystem>
#include <string>

namespace tavu_test {

// One simulated board attached for a test, the only one, from a temporary
// working folder whose FW/ holds the firmware file the board loads (copied
// from the repository's FW folder). Every board is detached when the object
// ends.
class AttachedSimulatedBoard {
public:
    // firmware: a file name of the repository's FW folder; empty for a board
    // that loads none.
    AttachedSimulatedBoard(const std::string& serial, const std::string& firmware)
        : inFolder_(folder_.path())
    {
        if (!firmware.empty()) {
            const std::filesystem::path repositoryFirmware
                = std::filesystem::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW";
            std::filesystem::create_directories("FW");
            std::filesystem::copy_file(
                repositoryFirmware / firmware, std::filesystem::path("FW") / firmware);
        }
        auto& registry = sim::SimulatedDeviceRegistry::global();
        registry.clear();
        attached_ = registry.attachSerials({serial}).empty();
    }
    ~AttachedSimulatedBoard() { sim::SimulatedDeviceRegistry::global().clear(); }

    AttachedSimulatedBoard(const AttachedSimulatedBoard&) = delete;
    AttachedSimulatedBoard& operator=(const AttachedSimulatedBoard&) = delete;

    // False when the serial names no simulated board.
    bool attached() const { return attached_; }

private:
    TempFolder folder_;
    ScopedWorkingFolder inFolder_;
    bool attached_ = false;
};

} // namespace tavu_test

#endif
