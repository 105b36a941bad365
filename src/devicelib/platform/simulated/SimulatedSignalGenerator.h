#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H

#include <array>
#include <cstdint>
#include <vector>

namespace tavu {
namespace sim {

// Plausible readings for a simulated amplifier, one sample of every channel
// at a time, as 16-bit codes.
//
// Channel c is held at its command voltage (the holding voltage written to
// the board). Voltage channel c reads that voltage with a little noise.
// Current channel c measures a cell in whole-cell configuration: the
// amplifier drives the membrane through the access resistance Rs; the
// membrane is a capacitance Cm in parallel with a leak resistance Rm towards
// a resting potential E. A change of the command voltage therefore gives a
// capacitive transient that decays with Rs*Cm (in parallel with Rm) on top
// of the steady leak current (V - E) / (Rs + Rm). Spontaneous inward events
// (a jump that decays exponentially) arrive at random at a few per second,
// and every reading carries Gaussian noise. Each channel draws its own cell
// from the seed, so the same seed always gives the same traces.
class SimulatedSignalGenerator {
public:
    SimulatedSignalGenerator(uint32_t voltageChannels, uint32_t currentChannels, uint64_t seed);

    // The time between two samples follows the rate; the membrane keeps its
    // state across a change.
    void setSamplingRate(double hz);
    // Command voltage (mV) of channel c = entry c; channels beyond the list
    // are held at 0 mV.
    void setHoldingVoltages(const std::vector<double>& millivolts);
    // Code sizes of the readings: mV per code and pA per code.
    void setResolutions(double millivoltsPerCode, double picoampsPerCode);

    // Writes the next sample: one code per voltage channel, then one per
    // current channel (either pointer may be null when its count is 0).
    void next(int16_t* voltages, int16_t* currents);
    // Lets n samples pass without producing them.
    void skip(uint64_t samples);

    uint32_t voltageChannels() const { return voltageChannels_; }
    uint32_t currentChannels() const { return currentChannels_; }

    // The steady current (pA) of current channel c at its command voltage,
    // without events or noise.
    double steadyCurrentPicoamps(uint32_t channel) const;

private:
    struct Cell {
        double accessMegaohm = 10.0;
        double leakMegaohm = 500.0;
        double capacitancePicofarad = 20.0;
        double restingMillivolts = -60.0;
        double noisePicoamps = 2.0;
        double eventRateHz = 2.0;
        double eventPicoamps = -30.0;       // typical size; each event 0.5-1.5 times it
        double eventDecayMicroseconds = 4000.0;
        // State and per-sample factors.
        double accessSiemensScale = 100.0; // pA per mV across the access resistance
        double commandMillivolts = 0.0;
        double targetMillivolts = 0.0;   // where the membrane settles at the command
        double membraneMillivolts = 0.0;
        double membraneFactor = 0.0; // exp(-dt / tau)
        double eventCurrent = 0.0;
        double eventFactor = 0.0;    // exp(-dt / event decay)
        uint64_t eventThreshold = 0; // an event when a draw is below it
    };

    uint64_t draw();
    double commandMillivolts(uint32_t channel) const;
    double steadyMembraneMillivolts(const Cell& cell, double command) const;
    static int16_t toCode(double value, double codesPerUnit);

    uint32_t voltageChannels_;
    uint32_t currentChannels_;
    uint64_t state_;
    double periodMicroseconds_ = 200.0;
    double millivoltsPerCode_ = 0.125;
    double picoampsPerCode_ = 1.0;
    std::vector<double> holding_;
    std::vector<Cell> cells_;
    static constexpr std::size_t kNoiseTableSize = 4096;
    std::array<double, kNoiseTableSize> noise_{};
};

} // namespace sim
} // namespace tavu

#endif
