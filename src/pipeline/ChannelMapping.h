#ifndef TAVU_PIPELINE_CHANNELMAPPING_H
#define TAVU_PIPELINE_CHANNELMAPPING_H

#include <string>

namespace YAML {

// How the views show one channel: its display name, two position values
// carried with the entry, and whether the channel is shown at all. The
// mapping holds one entry per current channel; entry i describes channel i.
struct ChannelMapping {
    // Channel index, from 0.
    int index = 0;
    // Display name ("1", "2", ... by default).
    std::string name;
    // Position values kept with the entry; no view reads them.
    double x = 0.0;
    double y = 0.0;
    bool visible = true;
};

} // namespace YAML

#endif
