#ifndef TAVU_CONTROLLERS_DEVICECONTROLENABLING_H
#define TAVU_CONTROLLERS_DEVICECONTROLENABLING_H

#include <cstddef>
#include <optional>

// Which controls of the device-controls dock a recording and a running
// protocol lock. A recording locks the ranges, the sampling rate and the
// downsampling ratio; a running protocol locks the stimulus ranges (the
// voltage-clamp voltage ranges and the current-clamp current ranges). A
// group of one entry, disabled when it is built, stays so for the readout
// ranges and the sampling rate; the stimulus ranges follow only the two
// flags. Filters, modality and custom controls are never locked.
class DeviceControlEnabling {
public:
    // Entries of the lists whose groups the rules lock.
    struct Counts {
        std::size_t vcCurrentRanges = 0;
        std::size_t ccVoltageRanges = 0;
        std::size_t samplingRates = 0;
        // Not consulted: the stimulus ranges follow the flags only. Kept to
        // give the state of the groups as the dock builds them.
        std::size_t vcVoltageRanges = 0;
        std::size_t ccCurrentRanges = 0;
    };
    // Enabled states of the controls; a change holds only the controls it
    // sets.
    template <typename T> struct Controls {
        T vcCurrentRanges;
        T vcVoltageRanges;
        T ccCurrentRanges;
        T ccVoltageRanges;
        T samplingRates;
        // The downsampling spin box.
        T downsampling;
    };
    using States = Controls<bool>;
    using Change = Controls<std::optional<bool>>;

    explicit DeviceControlEnabling(Counts counts);

    Change setRecording(bool recording);
    Change setProtocolRunning(bool running);

    // The controls as they stand after the changes so far; at first as the
    // dock builds them (a group of one entry disabled).
    const States& states() const { return states_; }

private:
    void apply(const Change& change);

    Counts counts_;
    bool recording_ = false;
    bool protocolRunning_ = false;
    States states_;
};

#endif
