#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSIGNALGENERATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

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
    // The amplifier's input switch of channel c = entry c (channels beyond
    // the list: on). An input that is off reads the open-input level: its
    // current channel only noise and the board's offset, its voltage channel
    // the command in voltage clamp and 0 (with noise) in current clamp; the
    // cell behind it is left alone and drifts to its resting potential.
    void setInputsOn(const std::vector<bool>& on);
    // The stimulus switch of channel c = entry c (channels beyond the list:
    // on). With it off the channel applies neither its holding value nor
    // the stimulus of a protocol: the cell sees 0 (0 mV in voltage clamp,
    // no current in current clamp).
    void setStimuliOn(const std::vector<bool>& on);
    // Current clamp: the command of every channel (its holding value plus
    // the stimulus) is then a current in pA that the amplifier injects into
    // the cell; the membrane follows it, V = E + I * Rm with the time
    // constant Rm * Cm; voltage channel c reads the membrane potential of
    // cell c, current channel c the injected current. Spontaneous events do
    // not show in current clamp. false (the default): voltage clamp.
    void setCurrentClamp(bool currentClamp);
    bool currentClamp() const { return currentClamp_; }
    // Puts cell on current channel c in place of the one drawn from the
    // seed; its membrane starts settled at the present command.
    void setCell(uint32_t channel, const SimulatedCell& cell);
    // The board's current offsets (pA), added to the readings of current
    // channel c = entry c; channels beyond the list get none.
    void setCurrentOffsets(const std::vector<double>& picoamps);

    // Writes the next sample: one code per voltage channel, then one per
    // current channel (either pointer may be null when its count is 0).
    void next(int16_t* voltages, int16_t* currents);
    // Writes the next n samples as n calls of next() would, sample after
    // sample (voltages[s * voltage channels + c] and likewise currents). A
    // board of a few channels is generated channel by channel over the
    // samples between two events, far faster than sample by sample.
    void next(int16_t* voltages, int16_t* currents, std::size_t samples);
    // Lets n samples pass without producing them.
    void skip(uint64_t samples);

    // While suspended no event arrives and the event currents read as 0;
    // they keep their state. For a stretch that is generated once and then
    // repeated: an event in it would come back with every repetition.
    void setEventsSuspended(bool suspended) { eventsSuspended_ = suspended; }
    // Whether the next n samples must be generated one by one to show an
    // event: one of a cell still decaying above a tenth of its noise, or
    // one that arrives within them (each cell draws the wait for its next
    // event at its rate). Without an event due the n samples count as
    // passed: a repeated stretch stands for them.
    bool eventDue(uint64_t samples);
    // For n samples whose readings were generated with the events suspended
    // (a repeated stretch) and for which eventDue answered true: adds to
    // their current codes what the events add, as next() would have them
    // (events start at the same samples, jump and decay alike; a code is
    // the stretch's code plus the event current in codes, rounded, so it may
    // differ by one from a reading made with the event), and lets the n
    // samples pass. The codes are big-endian 16-bit words as a frame carries
    // them: current channel c of sample s at currents + s * sampleBytes +
    // 2 * c. Only the channels with an event showing are touched.
    void addEvents(uint8_t* currents, std::size_t sampleBytes, std::size_t samples);

    uint32_t voltageChannels() const { return voltageChannels_; }
    uint32_t currentChannels() const { return currentChannels_; }

    // The steady current (pA) of current channel c at its command, without
    // events, noise or offsets: in current clamp the injected current, with
    // the input off 0.
    double steadyCurrentPicoamps(uint32_t channel) const;

private:
    struct Cell : SimulatedCell {
        // Per-sample factors and the steady state at the present command.
        double accessSiemensScale = 100.0; // pA per mV across the access resistance
        double commandMillivolts = 0.0;
        double targetMillivolts = 0.0; // where the membrane settles at the command
        double membraneFactor = 0.0; // exp(-dt / tau) through the access resistance
        double leakFactor = 0.0; // exp(-dt / (Rm * Cm)): the membrane left to itself
        double eventFactor = 0.0; // exp(-dt / event decay)
        double eventProbability = 0.0; // of an event arriving at a sample
    };

    uint64_t draw();
    // The per-sample factors of a cell at the present period.
    void updateFactors(Cell& cell) const;
    // The command of channel c: its holding value plus the stimulus, 0 with
    // its stimulus switch off (mV in voltage clamp, pA in current clamp).
    double commandMillivolts(uint32_t channel) const;
    bool inputOn(uint32_t channel) const;
    // Whether voltage channel c reads the membrane of cell c.
    bool readsMembrane(uint32_t channel) const;
    double steadyMembraneMillivolts(const Cell& cell, double command) const;
    // Copies what the row loops read of cell c (its factors, command,
    // noise and offset) into their arrays.
    void refreshChannel(uint32_t c);
    // The command of every channel after a change of holding, stimulus or
    // resolution.
    void refreshCommands();
    // Draws the sample of the next event of cell c, the earliest at sample
    // `from`.
    void scheduleEvent(uint32_t c, uint64_t from);
    // Draws the waits that a change of rate or cell left to draw; before
    // anything reads the waits, so that the draws come in the same order
    // however many settings changed before.
    void drawEvents();
    void findFirstEvent();
    // The events that arrive with sample_: their jumps go to kick_.
    void startEvents();
    // n samples (at most ColumnSamples) without an event starting in them,
    // channel by channel.
    void nextColumns(int16_t* voltages, int16_t* currents, std::size_t n);
    // Whether the event current of cell c shows above its noise.
    bool eventShows(uint32_t c) const;
    // The list of the cells whose event shows, found again after the
    // events moved on in any other way than through addEvents.
    void findShowingEvents();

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
    bool currentClamp_ = false;
    std::vector<bool> inputsOn_;
    std::vector<bool> stimuliOn_;
    // Whether any voltage channel reads its membrane (see readsMembrane).
    bool anyMembraneReading_ = false;
    std::vector<double> offsets_;
    std::vector<Cell> cells_;

    // Samples generated or passed since construction, and the sample at
    // which each cell's next event arrives (the earliest in firstEvent_).
    uint64_t sample_ = 0;
    std::vector<uint64_t> nextEvent_;
    uint64_t firstEvent_ = 0;
    bool eventsUndrawn_ = false;
    // The cells whose event shows (listed_[c] 1 for those), while
    // showingKnown_: what eventDue and addEvents look at, so that a board of
    // hundreds of cells does not go through all of them for every frame.
    std::vector<uint32_t> showing_;
    std::vector<uint8_t> listed_;
    bool showingKnown_ = false;

    // What next() reads and writes for every channel, as plain arrays of
    // a whole number of blocks (see SimulatedSignalGenerator.cpp); the
    // lanes beyond the channels hold zeros and their codes are not used.
    // Voltage channels: the reading without noise, in codes, and for a
    // channel that reads its membrane 1 in membraneReading_ (0 otherwise).
    std::vector<float> voltageCodeBase_;
    std::vector<float> membraneReading_;
    std::vector<int16_t> voltageCodes_;
    // Current channels: the membrane model and the event currents (pA),
    // the jumps of the events that start with this sample, the share of the
    // event current that the reading shows (1, or 0 where it cannot show),
    // the noise (pA) and the constant offset (pA).
    std::vector<float> command_;
    std::vector<float> target_;
    std::vector<float> membrane_;
    std::vector<float> membraneFactor_;
    std::vector<float> accessScale_;
    std::vector<float> event_;
    std::vector<float> eventFactor_;
    std::vector<float> kick_;
    std::vector<float> eventGain_;
    std::vector<float> noise_;
    std::vector<float> offset_;
    std::vector<int16_t> currentCodes_;
    bool kicked_ = false;

    // Standard normal values drawn once, with mean 0 and variance 1 exactly,
    // followed by a copy of their first entries so that a row of channels
    // reads them from any start without wrapping. Each sample starts at a
    // random place; channel c reads the value c places further on.
    static constexpr std::size_t NoiseTableSize = 1u << 14;
    // The most samples nextColumns makes at once.
    static constexpr std::size_t ColumnSamples = 256;
    std::vector<float> normal_;
};

} // namespace sim

#endif
