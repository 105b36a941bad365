#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Noise of the voltage readings, in codes.
constexpr float VoltageNoiseCodes = 0.25f;
// The row loops work on blocks of this many channels, so that the compiler
// turns each block into a few vector instructions without a remainder loop.
constexpr std::size_t BlockChannels = 8;
constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
// A wait still to be drawn (see drawEvents).
constexpr uint64_t Undrawn = Never - 1;

// A uniform value in [lo, hi) from 53 random bits.
double uniform(uint64_t bits, double lo, double hi)
{
    return lo + (hi - lo) * static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

std::size_t blocksOf(std::size_t channels)
{
    return (channels + BlockChannels - 1) / BlockChannels * BlockChannels;
}

// The code of a reading: clamped first, then rounded half away from zero.
inline int16_t toCode(float code)
{
    code = std::min(32767.0f, std::max(-32768.0f, code));
    return static_cast<int16_t>(static_cast<int32_t>(code + std::copysign(0.5f, code)));
}

// The decaying parts of a reading (the event current, the membrane's distance
// from its target) become 0 below this: left to decay they would reach
// subnormal numbers, on which the processor is a hundred times slower.
constexpr float Tiny = 1e-20f;

inline float flushTiny(float x)
{
    return std::fabs(x) < Tiny ? 0.0f : x;
}

// The row loops run over blocks of BlockChannels channels, as one vector of eight
// floats where the compiler offers vector types (two SSE2 registers, or one
// AVX2 register in the clone the processor selects at run time), and one
// channel at a time elsewhere. Both compute the same codes. Single
// precision keeps a reading far finer than its noise: a code is at most
// 32768, known to 1/256 of a code.
//
// The clones are chosen by a resolver that the dynamic loader runs while it
// relocates the program, before any sanitizer runtime is ready: under the
// thread checker the instrumented resolver crashes the program at load, so
// that build keeps the default clone only.
#if defined(__GNUC__) && defined(__x86_64__)
#define TAVU_VECTOR_ROWS 1
#if !defined(__clang__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define TAVU_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TAVU_ROW_LOOP
#define TAVU_ROW_LOOP
#endif

#ifdef TAVU_VECTOR_ROWS
// The vectors never cross the boundary of this file, whose functions all see
// the same instruction set: the note about their calling convention under
// AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Floats __attribute__((vector_size(32)));
typedef int32_t Ints __attribute__((vector_size(32)));
typedef int16_t Shorts __attribute__((vector_size(16)));
static_assert(sizeof(Floats) == BlockChannels * sizeof(float), "one vector per block");

inline Floats load(const float* p)
{
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, const Floats& v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Floats splat(float x)
{
    return Floats{x, x, x, x, x, x, x, x};
}

// x, with values nearer 0 than Tiny made 0 (see Tiny).
inline Floats flushTiny(const Floats& x)
{
    return ((x > splat(-Tiny)) & (x < splat(Tiny))) ? splat(0.0f) : x;
}

// toCode on a block, without a branch: the sign of noise about zero is a
// coin toss that a branch would mispredict every other sample.
inline void storeCodes(int16_t* p, const Floats& reading)
{
    Floats code = reading < splat(-32768.0f) ? splat(-32768.0f) : reading;
    code = code > splat(32767.0f) ? splat(32767.0f) : code;
    code += code < splat(0.0f) ? splat(-0.5f) : splat(0.5f);
    const Shorts codes = __builtin_convertvector(__builtin_convertvector(code, Ints), Shorts);
    std::memcpy(p, &codes, sizeof codes);
}
#endif

// Voltage channels: the reading plus noise, in codes.
TAVU_ROW_LOOP void voltageRow(
    std::size_t channels, const float* base, const float* normal, int16_t* codes)
{
#ifdef TAVU_VECTOR_ROWS
    for (std::size_t c = 0; c < channels; c += BlockChannels) {
        storeCodes(codes + c, load(base + c) + load(normal + c) * splat(VoltageNoiseCodes));
    }
#else
    for (std::size_t c = 0; c < channels; ++c) {
        codes[c] = toCode(base[c] + normal[c] * VoltageNoiseCodes);
    }
#endif
}

struct CurrentRow {
    std::size_t channels;
    const float* command;
    const float* target;
    float* membrane;
    const float* membraneFactor;
    const float* accessScale;
    float* event;
    const float* eventFactor;
    const float* kick;
    const float* eventGain;
    const float* noise;
    const float* offset;
    const float* normal;
    float codesPerPicoamp;
    int16_t* codes;
};

// Current channels: the membrane relaxes towards its target, the event
// current decays (and jumps where an event starts), and the reading is the
// current through the access resistance plus the event current (times its
// gain), noise and offset.
// Without events (suspended) the event currents keep their state and read
// as 0.
template <bool Events> TAVU_ROW_LOOP void currentRow(const CurrentRow& r)
{
#ifdef TAVU_VECTOR_ROWS
    const Floats scale = splat(r.codesPerPicoamp);
    for (std::size_t c = 0; c < r.channels; c += BlockChannels) {
        const Floats target = load(r.target + c);
        const Floats m
            = target + flushTiny((load(r.membrane + c) - target) * load(r.membraneFactor + c));
        store(r.membrane + c, m);
        Floats picoamps = (load(r.command + c) - m) * load(r.accessScale + c)
            + load(r.normal + c) * load(r.noise + c) + load(r.offset + c);
        if (Events) {
            const Floats e
                = flushTiny(load(r.event + c) * load(r.eventFactor + c) + load(r.kick + c));
            store(r.event + c, e);
            picoamps += e * load(r.eventGain + c);
        }
        storeCodes(r.codes + c, picoamps * scale);
    }
#else
    for (std::size_t c = 0; c < r.channels; ++c) {
        const float m
            = r.target[c] + flushTiny((r.membrane[c] - r.target[c]) * r.membraneFactor[c]);
        r.membrane[c] = m;
        float picoamps
            = (r.command[c] - m) * r.accessScale[c] + r.normal[c] * r.noise[c] + r.offset[c];
        if (Events) {
            const float e = flushTiny(r.event[c] * r.eventFactor[c] + r.kick[c]);
            r.event[c] = e;
            picoamps += e * r.eventGain[c];
        }
        r.codes[c] = toCode(picoamps * r.codesPerPicoamp);
    }
#endif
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
    const std::size_t v = blocksOf(voltageChannels_);
    const std::size_t i = blocksOf(currentChannels_);
    // Standard normal values (Box-Muller) drawn once, then shifted and
    // scaled to mean 0 and variance 1 exactly: the readings pick them at
    // random, far cheaper than a transform per reading.
    std::vector<double> table(NoiseTableSize);
    for (std::size_t k = 0; k < NoiseTableSize; k += 2) {
        const double u1 = std::max(uniform(draw(), 0.0, 1.0), 1e-12);
        const double u2 = uniform(draw(), 0.0, 1.0);
        const double r = std::sqrt(-2.0 * std::log(u1));
        table[k] = r * std::cos(2.0 * Pi * u2);
        table[k + 1] = r * std::sin(2.0 * Pi * u2);
    }
    double mean = 0.0;
    for (double x : table) {
        mean += x;
    }
    mean /= static_cast<double>(NoiseTableSize);
    double variance = 0.0;
    for (double x : table) {
        variance += (x - mean) * (x - mean);
    }
    const double norm = 1.0 / std::sqrt(variance / static_cast<double>(NoiseTableSize));
    normal_.resize(NoiseTableSize + std::max(v, i));
    for (std::size_t k = 0; k < normal_.size(); ++k) {
        normal_[k] = static_cast<float>((table[k % NoiseTableSize] - mean) * norm);
    }

    voltageCodeBase_.assign(v, 0.0f);
    membraneReading_.assign(v, 0.0f);
    voltageCodes_.assign(v, 0);
    for (std::vector<float>* a : {&command_, &target_, &membrane_, &membraneFactor_, &accessScale_,
             &event_, &eventFactor_, &kick_, &eventGain_, &noise_, &offset_}) {
        a->assign(i, 0.0f);
    }
    currentCodes_.assign(i, 0);
    nextEvent_.assign(currentChannels_, Never);

    cells_.resize(currentChannels_);
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        Cell& cell = cells_[c];
        cell.accessMegaohm = uniform(draw(), 5.0, 15.0);
        cell.leakMegaohm = uniform(draw(), 300.0, 1000.0);
        cell.capacitancePicofarad = uniform(draw(), 15.0, 35.0);
        cell.restingMillivolts = uniform(draw(), -70.0, -50.0);
        cell.noisePicoamps = uniform(draw(), 1.0, 3.0);
        cell.eventRateHz = uniform(draw(), 1.0, 5.0);
        cell.eventPicoamps = -uniform(draw(), 20.0, 60.0);
        cell.eventDecayMicroseconds = uniform(draw(), 2000.0, 6000.0);
        cell.targetMillivolts = steadyMembraneMillivolts(cell, 0.0);
        cell.accessSiemensScale = 1000.0 / cell.accessMegaohm;
        membrane_[c] = static_cast<float>(cell.targetMillivolts);
    }
    setSamplingRate(5000.0);
    refreshCommands();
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
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        updateFactors(cells_[c]);
        refreshChannel(c);
        // The waits are memoryless: drawn anew at the new rate.
        nextEvent_[c] = Undrawn;
    }
    eventsUndrawn_ = currentChannels_ > 0;
}

void SimulatedSignalGenerator::updateFactors(Cell& cell) const
{
    const double parallel
        = cell.accessMegaohm * cell.leakMegaohm / (cell.accessMegaohm + cell.leakMegaohm);
    const double tau = parallel * cell.capacitancePicofarad; // MOhm * pF = us
    cell.membraneFactor = tau > 0.0 ? std::exp(-periodMicroseconds_ / tau) : 0.0;
    const double leakTau = cell.leakMegaohm * cell.capacitancePicofarad;
    cell.leakFactor = leakTau > 0.0 ? std::exp(-periodMicroseconds_ / leakTau) : 0.0;
    cell.eventFactor = cell.eventDecayMicroseconds > 0.0
        ? std::exp(-periodMicroseconds_ / cell.eventDecayMicroseconds)
        : 0.0;
    // At most every other sample.
    cell.eventProbability
        = std::min(0.5, std::max(0.0, cell.eventRateHz * periodMicroseconds_ * 1e-6));
}

void SimulatedSignalGenerator::refreshChannel(uint32_t c)
{
    Cell& cell = cells_[c];
    cell.commandMillivolts = commandMillivolts(c);
    // What the amplifier does to the cell, and what the reading shows
    // besides noise and offsets: in voltage clamp the current through the
    // access resistance and the events; in current clamp the injected
    // current; with the input off nothing (the cell rests on its own).
    double target = cell.restingMillivolts;
    double factor = cell.leakFactor;
    double access = 0.0;
    double eventGain = 0.0;
    double injected = 0.0;
    if (inputOn(c)) {
        if (currentClamp_) {
            injected = cell.commandMillivolts; // pA
            target = cell.restingMillivolts + injected * cell.leakMegaohm * 1e-3; // pA * MOhm = uV
        } else {
            target = steadyMembraneMillivolts(cell, cell.commandMillivolts);
            factor = cell.membraneFactor;
            access = cell.accessSiemensScale;
            eventGain = 1.0;
        }
    }
    cell.targetMillivolts = target;
    command_[c] = static_cast<float>(cell.commandMillivolts);
    target_[c] = static_cast<float>(target);
    membraneFactor_[c] = static_cast<float>(factor);
    accessScale_[c] = static_cast<float>(access);
    eventGain_[c] = static_cast<float>(eventGain);
    eventFactor_[c] = static_cast<float>(cell.eventFactor);
    noise_[c] = static_cast<float>(cell.noisePicoamps);
    offset_[c] = static_cast<float>(
        cell.offsetPicoamps + (c < offsets_.size() ? offsets_[c] : 0.0) + injected);
}

void SimulatedSignalGenerator::refreshCommands()
{
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        refreshChannel(c);
    }
    anyMembraneReading_ = false;
    for (uint32_t c = 0; c < voltageChannels_; ++c) {
        const bool membrane = readsMembrane(c);
        anyMembraneReading_ = anyMembraneReading_ || membrane;
        membraneReading_[c] = membrane ? 1.0f : 0.0f;
        // In current clamp a voltage channel without a membrane to read (its
        // input off) reads 0; in voltage clamp the command it applies.
        const double millivolts = membrane ? static_cast<double>(membrane_[c])
            : currentClamp_                ? 0.0
                                           : commandMillivolts(c);
        voltageCodeBase_[c] = static_cast<float>(millivolts * codesPerMillivolt_);
    }
}

bool SimulatedSignalGenerator::inputOn(uint32_t channel) const
{
    return channel >= inputsOn_.size() || inputsOn_[channel];
}

bool SimulatedSignalGenerator::readsMembrane(uint32_t channel) const
{
    return channel < currentChannels_ && inputOn(channel)
        && (currentClamp_ || voltageReadsMembrane_);
}

void SimulatedSignalGenerator::scheduleEvent(uint32_t c, uint64_t from)
{
    // The number of samples before the next event is geometric: the same
    // as a draw at every sample against the probability, at one draw per
    // event.
    const double p = cells_[c].eventProbability;
    nextEvent_[c] = Never;
    if (!(p > 0.0)) {
        return;
    }
    const double u = 1.0 - uniform(draw(), 0.0, 1.0); // (0, 1]
    const double wait = std::floor(std::log(u) / std::log1p(-p));
    if (wait < 1e18) {
        nextEvent_[c] = from + static_cast<uint64_t>(wait);
    }
}

void SimulatedSignalGenerator::drawEvents()
{
    if (!eventsUndrawn_) {
        return;
    }
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        if (nextEvent_[c] == Undrawn) {
            scheduleEvent(c, sample_);
        }
    }
    eventsUndrawn_ = false;
    findFirstEvent();
}

void SimulatedSignalGenerator::findFirstEvent()
{
    firstEvent_ = Never;
    for (uint64_t at : nextEvent_) {
        firstEvent_ = std::min(firstEvent_, at);
    }
}

void SimulatedSignalGenerator::setCell(uint32_t channel, const SimulatedCell& params)
{
    if (channel >= cells_.size()) {
        return;
    }
    Cell& cell = cells_[channel];
    static_cast<SimulatedCell&>(cell) = params;
    cell.accessSiemensScale = 1000.0 / cell.accessMegaohm;
    event_[channel] = 0.0f;
    showingKnown_ = false;
    updateFactors(cell);
    refreshChannel(channel);
    membrane_[channel] = target_[channel];
    nextEvent_[channel] = Undrawn;
    eventsUndrawn_ = true;
}

void SimulatedSignalGenerator::setCurrentOffsets(const std::vector<double>& picoamps)
{
    offsets_ = picoamps;
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        refreshChannel(c);
    }
}

void SimulatedSignalGenerator::setHoldingVoltages(const std::vector<double>& millivolts)
{
    holding_ = millivolts;
    refreshCommands();
}

void SimulatedSignalGenerator::setStimulusMillivolts(double millivolts)
{
    if (millivolts == stimulus_) {
        return;
    }
    stimulus_ = millivolts;
    refreshCommands();
}

void SimulatedSignalGenerator::setResolutions(double millivoltsPerCode, double picoampsPerCode)
{
    if (millivoltsPerCode > 0.0) {
        codesPerMillivolt_ = 1.0 / millivoltsPerCode;
    }
    if (picoampsPerCode > 0.0) {
        codesPerPicoamp_ = 1.0 / picoampsPerCode;
    }
    refreshCommands();
}

void SimulatedSignalGenerator::setVoltageReadsMembrane(bool membrane)
{
    voltageReadsMembrane_ = membrane;
    refreshCommands();
}

void SimulatedSignalGenerator::setInputsOn(const std::vector<bool>& on)
{
    if (on == inputsOn_) {
        return;
    }
    inputsOn_ = on;
    refreshCommands();
}

void SimulatedSignalGenerator::setStimuliOn(const std::vector<bool>& on)
{
    if (on == stimuliOn_) {
        return;
    }
    stimuliOn_ = on;
    refreshCommands();
}

void SimulatedSignalGenerator::setCurrentClamp(bool currentClamp)
{
    if (currentClamp == currentClamp_) {
        return;
    }
    currentClamp_ = currentClamp;
    refreshCommands();
}

double SimulatedSignalGenerator::commandMillivolts(uint32_t channel) const
{
    if (channel < stimuliOn_.size() && !stimuliOn_[channel]) {
        return 0.0;
    }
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
    if (!inputOn(channel)) {
        return 0.0;
    }
    if (currentClamp_) {
        return commandMillivolts(channel);
    }
    // mV / MOhm = nA
    return 1000.0 * (commandMillivolts(channel) - cell.restingMillivolts)
        / (cell.accessMegaohm + cell.leakMegaohm);
}

void SimulatedSignalGenerator::startEvents()
{
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        if (nextEvent_[c] > sample_) {
            continue;
        }
        if (!eventsSuspended_) {
            // Events vary around the cell's typical size.
            kick_[c] = static_cast<float>(cells_[c].eventPicoamps * uniform(draw(), 0.5, 1.5));
            kicked_ = true;
        }
        scheduleEvent(c, sample_ + 1);
    }
    findFirstEvent();
}

void SimulatedSignalGenerator::next(int16_t* voltages, int16_t* currents)
{
    drawEvents();
    showingKnown_ = false;
    // One draw places both rows of channels in the noise table.
    const uint64_t r = draw();
    const float* voltageNoise = normal_.data() + (r & (NoiseTableSize - 1));
    const float* currentNoise = normal_.data() + ((r >> 32) & (NoiseTableSize - 1));
    if (voltageChannels_ > 0) {
        // A voltage reading of the membrane shows it as the sample before.
        if (anyMembraneReading_) {
            const uint32_t n = std::min(voltageChannels_, currentChannels_);
            const float scale = static_cast<float>(codesPerMillivolt_);
            for (uint32_t c = 0; c < n; ++c) {
                if (membraneReading_[c] != 0.0f) {
                    voltageCodeBase_[c] = membrane_[c] * scale;
                }
            }
        }
        voltageRow(
            voltageCodeBase_.size(), voltageCodeBase_.data(), voltageNoise, voltageCodes_.data());
        std::copy(voltageCodes_.begin(), voltageCodes_.begin() + voltageChannels_, voltages);
    }
    if (currentChannels_ > 0) {
        if (sample_ >= firstEvent_) {
            startEvents();
        }
        const CurrentRow row{command_.size(), command_.data(), target_.data(), membrane_.data(),
            membraneFactor_.data(), accessScale_.data(), event_.data(), eventFactor_.data(),
            kick_.data(), eventGain_.data(), noise_.data(), offset_.data(), currentNoise,
            static_cast<float>(codesPerPicoamp_), currentCodes_.data()};
        if (eventsSuspended_) {
            currentRow<false>(row);
        } else {
            currentRow<true>(row);
        }
        if (kicked_) {
            std::fill(kick_.begin(), kick_.end(), 0.0f);
            kicked_ = false;
        }
        std::copy(currentCodes_.begin(), currentCodes_.begin() + currentChannels_, currents);
    }
    ++sample_;
}

void SimulatedSignalGenerator::next(int16_t* voltages, int16_t* currents, std::size_t samples)
{
    const std::size_t v = voltageChannels_;
    const std::size_t i = currentChannels_;
    // Channel by channel pays where a row leaves most of a block empty; a
    // voltage reading of the membrane follows it sample by sample.
    const bool columns = v < BlockChannels && i < BlockChannels && !anyMembraneReading_;
    drawEvents();
    std::size_t s = 0;
    while (s < samples) {
        int16_t* const voltageRow = v > 0 ? voltages + s * v : nullptr;
        int16_t* const currentRow = i > 0 ? currents + s * i : nullptr;
        std::size_t n = 1;
        if (columns && sample_ < firstEvent_) {
            n = static_cast<std::size_t>(
                std::min<uint64_t>({samples - s, ColumnSamples, firstEvent_ - sample_}));
        }
        if (n > 1) {
            nextColumns(voltageRow, currentRow, n);
        } else {
            next(voltageRow, currentRow);
        }
        s += n;
    }
}

void SimulatedSignalGenerator::nextColumns(int16_t* voltages, int16_t* currents, std::size_t n)
{
    // The same draws and the same arithmetic as n calls of next(), which
    // start no event here: the same codes.
    showingKnown_ = false;
    uint32_t voltageStart[ColumnSamples];
    uint32_t currentStart[ColumnSamples];
    for (std::size_t s = 0; s < n; ++s) {
        const uint64_t r = draw();
        voltageStart[s] = static_cast<uint32_t>(r & (NoiseTableSize - 1));
        currentStart[s] = static_cast<uint32_t>((r >> 32) & (NoiseTableSize - 1));
    }
    const float* normal = normal_.data();
    const std::size_t v = voltageChannels_;
    const std::size_t i = currentChannels_;
    for (std::size_t c = 0; c < v; ++c) {
        const float base = voltageCodeBase_[c];
        for (std::size_t s = 0; s < n; ++s) {
            voltages[s * v + c] = toCode(base + normal[voltageStart[s] + c] * VoltageNoiseCodes);
        }
    }
    const float scale = static_cast<float>(codesPerPicoamp_);
    const bool events = !eventsSuspended_;
    for (std::size_t c = 0; c < i; ++c) {
        const float target = target_[c];
        const float membraneFactor = membraneFactor_[c];
        const float command = command_[c];
        const float accessScale = accessScale_[c];
        const float eventFactor = eventFactor_[c];
        const float eventGain = eventGain_[c];
        const float noise = noise_[c];
        const float offset = offset_[c];
        float m = membrane_[c];
        float e = event_[c];
        for (std::size_t s = 0; s < n; ++s) {
            m = target + flushTiny((m - target) * membraneFactor);
            float picoamps
                = (command - m) * accessScale + normal[currentStart[s] + c] * noise + offset;
            if (events) {
                e = flushTiny(e * eventFactor);
                picoamps += e * eventGain;
            }
            currents[s * i + c] = toCode(picoamps * scale);
        }
        membrane_[c] = m;
        event_[c] = e;
    }
    sample_ += n;
}

bool SimulatedSignalGenerator::eventShows(uint32_t c) const
{
    // Below a tenth of the noise an event is lost in it.
    const double visible = 0.1 * std::max(cells_[c].noisePicoamps, 1e-3);
    return std::fabs(event_[c]) > visible;
}

void SimulatedSignalGenerator::findShowingEvents()
{
    if (showingKnown_) {
        return;
    }
    showing_.clear();
    listed_.assign(currentChannels_, 0);
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        if (eventShows(c)) {
            showing_.push_back(c);
            listed_[c] = 1;
        }
    }
    showingKnown_ = true;
}

bool SimulatedSignalGenerator::eventDue(uint64_t samples)
{
    drawEvents();
    findShowingEvents();
    const bool due = firstEvent_ < sample_ + samples || !showing_.empty();
    if (!due) {
        sample_ += samples;
    }
    return due;
}

void SimulatedSignalGenerator::addEvents(
    uint8_t* currents, std::size_t sampleBytes, std::size_t samples)
{
    drawEvents();
    findShowingEvents();
    const uint64_t first = sample_;
    const uint64_t end = sample_ + samples;
    // The cells whose next event arrives in the stretch join the ones that
    // show one.
    const bool arriving = firstEvent_ < end;
    if (arriving) {
        for (uint32_t c = 0; c < currentChannels_; ++c) {
            if (nextEvent_[c] < end && listed_[c] == 0) {
                showing_.push_back(c);
                listed_[c] = 1;
            }
        }
    }
    const float scale = static_cast<float>(codesPerPicoamp_);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < showing_.size(); ++k) {
        const uint32_t c = showing_[k];
        float e = event_[c];
        const float factor = eventFactor_[c];
        const float gain = eventGain_[c] * scale;
        const double visible = 0.1 * std::max(cells_[c].noisePicoamps, 1e-3);
        uint8_t* word = currents + 2 * static_cast<std::size_t>(c);
        for (uint64_t at = first; at < end; ++at, word += sampleBytes) {
            float kick = 0.0f;
            if (at == nextEvent_[c]) {
                // Events vary around the cell's typical size.
                kick = static_cast<float>(cells_[c].eventPicoamps * uniform(draw(), 0.5, 1.5));
                scheduleEvent(c, at + 1);
            }
            e = flushTiny(e * factor + kick);
            const float added = e * gain;
            if (added != 0.0f) {
                const int32_t code = static_cast<int16_t>((word[0] << 8) | word[1]);
                const int32_t sum
                    = std::min<int32_t>(32767, std::max<int32_t>(-32768, code + toCode(added)));
                word[0] = static_cast<uint8_t>((sum >> 8) & 0xFF);
                word[1] = static_cast<uint8_t>(sum & 0xFF);
            }
            // An event lost in the noise ends here: the rest of a repeated
            // stretch stands for it.
            if (std::fabs(e) <= visible && nextEvent_[c] >= end) {
                e = 0.0f;
                break;
            }
        }
        event_[c] = e;
        if (e != 0.0f) {
            showing_[kept++] = c;
        } else {
            listed_[c] = 0;
        }
    }
    showing_.resize(kept);
    if (arriving) {
        findFirstEvent();
    }
    sample_ = end;
}

void SimulatedSignalGenerator::skip(uint64_t samples)
{
    if (samples == 0) {
        return;
    }
    drawEvents();
    showingKnown_ = false;
    const double n = static_cast<double>(samples);
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        const double target = target_[c];
        membrane_[c] = static_cast<float>(
            target + (membrane_[c] - target) * std::pow(double{membraneFactor_[c]}, n));
        event_[c] = static_cast<float>(event_[c] * std::pow(cells_[c].eventFactor, n));
    }
    // No event arrives in the samples passed over; the next ones are drawn
    // from where the samples go on.
    sample_ += samples;
    for (uint32_t c = 0; c < currentChannels_; ++c) {
        if (nextEvent_[c] < sample_) {
            scheduleEvent(c, sample_);
        }
    }
    findFirstEvent();
}

} // namespace sim
