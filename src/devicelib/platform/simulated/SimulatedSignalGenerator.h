#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H

#include <array>
#include <cstdint>
#include <vector>

namespace tavu {
namespace sim {

// What hangs on a current channel: a cell in whole-cell configuration (see
// SimulatedSignalGenerator), with its noise and spontaneous events, plus a
// constant current that the amplifier's input adds to every reading.
// A test sets one where it needs a channel that behaves exactly so: a quiet
// cell (no events, little noise), an open input (a huge access resistance:
// the current no longer follows the command) or a saturated input (an
// offset beyond the reading range).
struct SimulatedCell {
    double accessMegaohm = 10.0;
    double leakMegaohm = 500.0;
    double capacitancePicofarad = 20.0;
    double restingMillivolts = -60.0;
    // Standard deviation of the Gaussian noise of a reading; 0: none.
    double noisePicoamps = 2.0;
    // Spontaneous inward events; a rate of 0: none.
    double eventRateHz = 2.0;
    double eventPicoamps = -30.0; // typical size; each event 0.5-1.5 times it
    double eventDecayMicroseconds = 4000.0;
    double offsetPicoamps = 0.0;
};

// Plausible readings for a simulated amplifier, one sample of every channel
// at a time, as 16-bit codes.
//
// Channel c is held at its command voltage (the holding voltage written to
// the board, plus the stimulus of a running protocol). Voltage channel c reads that voltage with a little noise.
// Current channel c measures a cell in whole-cell configuration: the
// amplifier drives the membrane through the access resistance Rs; the
// membrane is a capacitance Cm in parallel with a leak resistance Rm towards
// a resting potential E. A change of the command voltage therefore gives a
// capacitive transient that decays with Rs*Cm (in parallel with Rm) on top
// of the steady leak current (V - E) / (Rs + Rm). Spontaneous inward events
// (a jump that decays exponentially) arrive at random at a few per second,
// and every reading carries Gaussian noise. Each channel draws its own cell
// from the seed, so the same seed always gives the same traces, unless a
// cell is set for it. The board's digital current offsets are added to the
// readings of their channels.
class SimulatedSignalGenerator {
public:
    SimulatedSignalGenerator(uint32_t voltageChannels, uint32_t currentChannels, uint64_t seed);

    // The time between two samples follows the rate; the membrane keeps its
    // state across a change.
    void setSamplingRate(double hz);
    // Command voltage (mV) of channel c = entry c; channels beyond the list
    // are held at 0 mV.
    void setHoldingVoltages(const std::vector<double>& millivolts);
    // A stimulus (mV) added to the command of every channel, as a running
    // protocol adds its level to the holding voltages; 0 at first.
    void setStimulusMillivolts(double millivolts);
    // Code sizes of the readings: mV per code and pA per code.
    void setResolutions(double millivoltsPerCode, double picoampsPerCode);
    // false (the default): voltage channel c reads its command voltage, as
    // in voltage clamp. true: it reads the membrane potential of the cell on
    // current channel c, as an amplifier reading the cell in current clamp.
    void setVoltageReadsMembrane(bool membrane);
    // Puts cell on current channel c in place of the one drawn from the
    // seed; its membrane starts settled at the present command.
    void setCell(uint32_t channel, const SimulatedCell& cell);
    // The board's current offsets (pA), added to the readings of current
    // channel c = entry c; channels beyond the list get none.
    void setCurrentOffsets(const std::vector<double>& picoamps);

    // Writes the next sample: one code per voltage channel, then one per
    // current channel (either pointer may be null when its count is 0).
    void next(int16_t* voltages, int16_t* currents);
    // Lets n samples pass without producing them.
    void skip(uint64_t samples);

    // While suspended no event arrives and the event currents read as 0;
    // they keep their state. For a stretch that is generated once and then
    // repeated: an event in it would come back with every repetition.
    void setEventsSuspended(bool suspended) { eventsSuspended_ = suspended; }
    // Whether the next n samples must be generated one by one to show an
    // event: one of a cell still decaying above a tenth of its noise, or
    // one that arrives now (drawn at the cell's rate for n samples; it
    // starts with the next sample). Without an event due they may come from
    // a repeated stretch.
    bool eventDue(uint64_t samples);

    uint32_t voltageChannels() const { return voltageChannels_; }
    uint32_t currentChannels() const { return currentChannels_; }

    // The steady current (pA) of current channel c at its command voltage,
    // without events or noise.
    double steadyCurrentPicoamps(uint32_t channel) const;

private:
    struct Cell : SimulatedCell {
        // State and per-sample factors.
        double accessSiemensScale = 100.0; // pA per mV across the access resistance
        double commandMillivolts = 0.0;
        double targetMillivolts = 0.0; // where the membrane settles at the command
        double membraneMillivolts = 0.0;
        double membraneFactor = 0.0; // exp(-dt / tau)
        double eventCurrent = 0.0;
        double eventFactor = 0.0; // exp(-dt / event decay)
        uint64_t eventThreshold = 0; // an event when a draw is below it
    };

    uint64_t draw();
    // The per-sample factors of a cell at the present period.
    void updateFactors(Cell& cell) const;
    double commandMillivolts(uint32_t channel) const;
    double steadyMembraneMillivolts(const Cell& cell, double command) const;
    static int16_t toCode(double value, double codesPerUnit);

    uint32_t voltageChannels_;
    uint32_t currentChannels_;
    uint64_t state_;
    double periodMicroseconds_ = 200.0;
    bool eventsSuspended_ = false;
    // The readings' resolutions as codes per unit, divided once: next()
    // runs for every sample.
    double codesPerMillivolt_ = 1.0 / 0.125;
    double codesPerPicoamp_ = 1.0;
    std::vector<double> holding_;
    double stimulus_ = 0.0;
    bool voltageReadsMembrane_ = false;
    std::vector<double> offsets_;
    std::vector<Cell> cells_;
    static constexpr std::size_t kNoiseTableSize = 4096;
    std::array<double, kNoiseTableSize> noise_{};
};

} // namespace sim
} // namespace tavu

#endif
