#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu {
namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Noise of the voltage readings, in codes.
constexpr double kVoltageNoiseCodes = 0.25;

// A uniform value in [lo, hi) from 53 random bits.
double uniform(uint64_t bits, double lo, double hi)
{
    return lo + (hi - lo) * static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace

SimulatedSignalGenerator::SimulatedSignalGenerator(
    uint32_t voltageChannels, uint32_t currentChannels, uint64_t seed)
    : voltageChannels_(voltageChannels)
    , currentChannels_(currentChannels)
    , state_(seed ^ 0x9E3779B97F4A7C15ull)
{
    if (state_ == 0) {
        state_ = 0x2545F4914F6CDD1Dull;
    }
    // Standard normal values (Box-Muller) drawn once; the readings pick them
    // at random, which is far cheaper than a transform per reading.
    for (std::size_t i = 0; i < kNoiseTableSize; i += 2) {
        const double u1 = std::max(uniform(draw(), 0.0, 1.0), 1e-12);
        const double u2 = uniform(draw(), 0.0, 1.0);
        const double r = std::sqrt(-2.0 * std::log(u1));
        noise_[i] = r * std::cos(2.0 * kPi * u2);
        noise_[i + 1] = r * std::sin(2.0 * kPi * u2);
    }
    cells_.resize(currentChannels_);
    for (Cell& cell : cells_) {
        cell.accessMegaohm = uniform(draw(), 5.0, 15.0);
        cell.leakMegaohm = uniform(draw(), 300.0, 1000.0);
        cell.capacitancePicofarad = uniform(draw(), 15.0, 35.0);
        cell.restingMillivolts = uniform(draw(), -70.0, -50.0);
        cell.noisePicoamps = uniform(draw(), 1.0, 3.0);
        cell.eventRateHz = uniform(draw(), 1.0, 5.0);
        cell.eventPicoamps = -uniform(draw(), 20.0, 60.0);
        cell.eventDecayMicroseconds = uniform(draw(), 2000.0, 6000.0);
        cell.targetMillivolts = steadyMembraneMillivolts(cell, 0.0);
        cell.membraneMillivolts = cell.targetMillivolts;
        cell.accessSiemensScale = 1000.0 / cell.accessMegaohm;
    }
    setSamplingRate(5000.0);
}

uint64_t SimulatedSignalGenerator::draw()
{
    // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

void SimulatedSignalGenerator::setSamplingRate(double hz)
{
    if (!(hz > 0.0)) {
        return;
    }
    periodMicroseconds_ = 1e6 / hz;
    for (Cell& cell : cells_) {
        updateFactors(cell);
    }
}

void SimulatedSignalGenerator::updateFactors(Cell& cell) const
{
    const double parallel
        = cell.accessMegaohm * cell.leakMegaohm / (cell.accessMegaohm + cell.leakMegaohm);
    const double tau = parallel * cell.capacitancePicofarad; // MOhm * pF = us
    cell.membraneFactor = tau > 0.0 ? std::exp(-periodMicroseconds_ / tau) : 0.0;
    cell.eventFactor = cell.eventDecayMicroseconds > 0.0
        ? std::exp(-periodMicroseconds_ / cell.eventDecayMicroseconds)
        : 0.0;
    const double p = std::max(0.0, cell.eventRateHz * periodMicroseconds_ * 1e-6);
    cell.eventThreshold = p >= 0.5 ? std::numeric_limits<uint64_t>::max() / 2
                                   : static_cast<uint64_t>(p * 18446744073709551616.0);
}

void SimulatedSignalGenerator::setCell(uint32_t channel, const SimulatedCell& params)
{
    if (channel >= cells_.size()) {
        return;
    }
    Cell& cell = cells_[channel];
    static_cast<SimulatedCell&>(cell) = params;
    cell.accessSiemensScale = 1000.0 / cell.accessMegaohm;
    cell.commandMillivolts = commandMillivolts(channel);
    cell.targetMillivolts = steadyMembraneMillivolts(cell, cell.commandMillivolts);
    cell.membraneMillivolts = cell.targetMillivolts;
    cell.eventCurrent = 0.0;
    updateFactors(cell);
}

void SimulatedSignalGenerator::setCurrentOffsets(const std::vector<double>& picoamps)
{
    offsets_ = picoamps;
}

void SimulatedSignalGenerator::setHoldingVoltages(const std::vector<double>& millivolts)
{
    holding_ = millivolts;
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        Cell& cell = cells_[c];
        cell.commandMillivolts = commandMillivolts(c);
        cell.targetMillivolts = steadyMembraneMillivolts(cell, cell.commandMillivolts);
    }
}

void SimulatedSignalGenerator::setStimulusMillivolts(double millivolts)
{
    if (millivolts == stimulus_) {
        return;
    }
    stimulus_ = millivolts;
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        Cell& cell = cells_[c];
        cell.commandMillivolts = commandMillivolts(c);
        cell.targetMillivolts = steadyMembraneMillivolts(cell, cell.commandMillivolts);
    }
}

void SimulatedSignalGenerator::setResolutions(double millivoltsPerCode, double picoampsPerCode)
{
    if (millivoltsPerCode > 0.0) {
        codesPerMillivolt_ = 1.0 / millivoltsPerCode;
    }
    if (picoampsPerCode > 0.0) {
        codesPerPicoamp_ = 1.0 / picoampsPerCode;
    }
}

void SimulatedSignalGenerator::setVoltageReadsMembrane(bool membrane)
{
    voltageReadsMembrane_ = membrane;
}

double SimulatedSignalGenerator::commandMillivolts(uint32_t channel) const
{
    return (channel < holding_.size() ? holding_[channel] : 0.0) + stimulus_;
}

double SimulatedSignalGenerator::steadyMembraneMillivolts(const Cell& cell, double command) const
{
    const double gs = 1.0 / cell.accessMegaohm;
    const double gm = 1.0 / cell.leakMegaohm;
    return (command * gs + cell.restingMillivolts * gm) / (gs + gm);
}

double SimulatedSignalGenerator::steadyCurrentPicoamps(uint32_t channel) const
{
    if (channel >= cells_.size()) {
        return 0.0;
    }
    const Cell& cell = cells_[channel];
    // mV / MOhm = nA
    return 1000.0 * (commandMillivolts(channel) - cell.restingMillivolts)
        / (cell.accessMegaohm + cell.leakMegaohm);
}

int16_t SimulatedSignalGenerator::toCode(double value, double codesPerUnit)
{
    // Clamped first, then rounded half away from zero.
    // Without a branch: the sign of noise about zero is a coin toss that a
    // branch would mispredict every other sample.
    const double code = std::min(32767.0, std::max(-32768.0, value * codesPerUnit));
    return static_cast<int16_t>(code + std::copysign(0.5, code));
}

void SimulatedSignalGenerator::next(int16_t* voltages, int16_t* currents)
{
    const double voltageScale = codesPerMillivolt_;
    const double currentScale = codesPerPicoamp_;
    for (uint32_t c = 0; c < voltageChannels_; ++c) {
        // The noise is given in codes.
        const double n = noise_[draw() % kNoiseTableSize] * kVoltageNoiseCodes;
        const double millivolts = voltageReadsMembrane_ && c < currentChannels_
            ? cells_[c].membraneMillivolts
            : commandMillivolts(c);
        voltages[c] = toCode(millivolts * voltageScale + n, 1.0);
    }
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        Cell& cell = cells_[c];
        const double command = cell.commandMillivolts;
        const double target = cell.targetMillivolts;
        cell.membraneMillivolts = target + (cell.membraneMillivolts - target) * cell.membraneFactor;
        const uint64_t r = draw();
        double event = 0.0;
        if (!eventsSuspended_) {
            cell.eventCurrent *= cell.eventFactor;
            if (r < cell.eventThreshold) {
                // Events vary around the cell's typical size.
                cell.eventCurrent += cell.eventPicoamps * uniform(draw(), 0.5, 1.5);
            }
            event = cell.eventCurrent;
        }
        const double membrane = (command - cell.membraneMillivolts) * cell.accessSiemensScale;
        const double n = noise_[(r >> 7) % kNoiseTableSize] * cell.noisePicoamps;
        const double offset = cell.offsetPicoamps + (c < offsets_.size() ? offsets_[c] : 0.0);
        currents[c] = toCode(membrane + event + n + offset, currentScale);
    }
}

bool SimulatedSignalGenerator::eventDue(uint64_t samples)
{
    bool due = false;
    for (Cell& cell : cells_) {
        // Below a tenth of the noise an event is lost in it.
        const double visible = 0.1 * std::max(cell.noisePicoamps, 1e-3);
        if (std::fabs(cell.eventCurrent) > visible) {
            due = true;
            continue;
        }
        const double p = std::max(0.0, cell.eventRateHz * periodMicroseconds_ * 1e-6 * samples);
        if (p > 0.0 && uniform(draw(), 0.0, 1.0) < p) {
            cell.eventCurrent += cell.eventPicoamps * uniform(draw(), 0.5, 1.5);
            due = true;
        }
    }
    return due;
}

void SimulatedSignalGenerator::skip(uint64_t samples)
{
    if (samples == 0) {
        return;
    }
    const double n = static_cast<double>(samples);
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        Cell& cell = cells_[c];
        const double target = cell.targetMillivolts;
        cell.membraneMillivolts
            = target + (cell.membraneMillivolts - target) * std::pow(cell.membraneFactor, n);
        cell.eventCurrent *= std::pow(cell.eventFactor, n);
    }
}

} // namespace sim
} // namespace tavu
