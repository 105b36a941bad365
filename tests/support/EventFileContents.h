#ifndef TAVU_TESTS_SUPPORT_EVENTFILECONTENTS_H
#define TAVU_TESTS_SUPPORT_EVENTFILECONTENTS_H

#include <H5Cpp.h>

#include <cstddef>
#include <string>

namespace tavu_test {

// What an event file holds for one channel, read back through the HDF5
// interface: the length of its baseline, the number of its events and the
// samples of its first event. problem names what could not be read (empty
// when everything was).
struct EventFileContents {
    hsize_t baselineLength = 0;
    std::size_t events = 0;
    hsize_t firstEventSamples = 0;
    std::string problem;

    static EventFileContents read(const std::string& path, int channel)
    {
        EventFileContents contents;
        const std::string group = "/electrophysiology/ch_" + std::to_string(channel);
        try {
            H5::H5File file(path, H5F_ACC_RDONLY);
            H5::DataSet baseline = file.openDataSet(group + "/Baseline/I");
            baseline.getSpace().getSimpleExtentDims(&contents.baselineLength);
            contents.events
                = static_cast<std::size_t>(file.openGroup(group + "/Events").getNumObjs());
            if (contents.events > 0) {
                H5::DataSet first = file.openDataSet(group + "/Events/e_0");
                first.getSpace().getSimpleExtentDims(&contents.firstEventSamples);
            }
        } catch (const H5::Exception& e) {
            contents.problem = path + ": " + e.getDetailMsg();
        }
        return contents;
    }
};

} // namespace tavu_test

#endif
