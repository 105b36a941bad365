#ifndef TAVU_DEVICELIB_CORE_SAMPLECONVERSION_H
#define TAVU_DEVICELIB_CORE_SAMPLECONVERSION_H

// Row-wide loops of the received-sample conversion: byte order, offsets,
// the first-order data filter, rounding and saturation. Each loop runs over
// plain arrays of one row (or one run of words), so that the compiler turns
// it into vector code; the widest instruction set the processor offers is
// chosen when the program starts (a default build runs on any x86-64).
//
// The results are those of one sample at a time to the last bit: the filter
// step computes num[0] * x + num[1] * p - den[1] * q in that order and
// without fused multiply-adds, and a filter output becomes a sample as
// std::lround would make it (halves away from zero), held at the 16-bit
// limits, NaN reading 0.

#include <array>
#include <cstddef>
#include <cstdint>

// wordsNum big-endian 16-bit words from contiguous bytes.
void copyBigEndianRun(const uint8_t* src, int16_t* dst, std::size_t wordsNum);

// values[k] - offsets[k] for k < n, held at the 16-bit limits, in place.
void subtractOffsetsSaturating(int16_t* values, const int16_t* offsets, std::size_t n);

// The two loops below read or write a ring that another thread may be
// rewriting at the same time: every access to the shared side is a relaxed
// atomic load or store (aligned eight-byte words where the values sit so,
// single values elsewhere), as RelaxedAccess.h's relaxedLoadAll and
// relaxedStoreAll make them; the private side is a plain array.

// wordsNum big-endian 16-bit words from contiguous bytes (private) into the
// shared values dst: copyBigEndianRun and relaxedStoreAll in one pass.
void storeBigEndianRunShared(const uint8_t* src, int16_t* dst, std::size_t wordsNum);

// n shared values from src into dst; the first offsetsNum of them (at most
// n) less offsets[k], held at the 16-bit limits: relaxedLoadAll and
// subtractOffsetsSaturating in one pass.
void loadSubtractingOffsets(int16_t* dst, const int16_t* src, std::size_t n, const int16_t* offsets,
    std::size_t offsetsNum);

// rows rows of channels values each from in (private) into the shared
// doubles out, row after row: the first firstNum values of a row times
// firstScale, the others times restScale, each value as a double times its
// scale (one multiplication, the same result as one value at a time). Every
// store to out is one relaxed atomic store of a double.
void storeScaledRowsShared(const int16_t* in, double* out, std::size_t rows, std::size_t channels,
    std::size_t firstNum, double firstScale, double restScale);
// The same for a ring that readers take little from soon after it is
// written: the whole cache lines among the doubles are streamed to memory
// (written without being fetched first, and not kept in the caches), each
// double stored whole; the values before the first whole line and after
// the last one are stored as above. The streamed stores are complete before
// any store the caller makes after the call.
void streamScaledRowsShared(const int16_t* in, double* out, std::size_t rows, std::size_t channels,
    std::size_t firstNum, double firstScale, double restScale);

// rows rows of channels values each from in (private) both into the shared
// values raw, each as it is, and into the shared doubles out, as
// streamScaledRowsShared converts them, in one pass over in: the same
// values as relaxedStoreAll into raw and streamScaledRowsShared into out.
// Where out lies as raw does (out 32-byte aligned at the first eight-byte
// word of raw, as slot s of both planes of a ring lies at s times the row's
// values), the whole cache lines among the doubles are streamed however
// the rows fall on them, every other value stored as one relaxed atomic
// store; the streamed stores are complete before any store the caller
// makes after the call.
void streamRawAndScaledRowsShared(const int16_t* in, int16_t* raw, double* out, std::size_t rows,
    std::size_t channels, std::size_t firstNum, double firstScale, double restScale);

// rows rows of rowValues shared values each, lying one after the other from
// src, into dst: loadSubtractingOffsets of every row (the first offsetsNum
// values of each row less offsets[k]), in one pass over the run however
// short the rows are.
void loadRowsSubtractingOffsets(int16_t* dst, const int16_t* src, std::size_t rows,
    std::size_t rowValues, const int16_t* offsets, std::size_t offsetsNum);

// One filter step of n channels for one row: channel k takes input x[k],
// its histories xHistory[k] and yHistory[k] at position 1 - position (the
// previous row) and stores its input and output at position; out[k] is the
// output as a sample.
void filterRow(const int16_t* x, std::size_t n, const double num[2], const double den[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out);

// rows rows of the filter step, one after the other, as rows calls of
// filterRow would make them: row r takes its n inputs from x + r * xStride,
// runs at history position (position + r) % 2 and puts its samples at
// out + r * outStride. out may be x, with the same stride. After the call
// each channel's histories hold the last row's pair at its position and the
// pair of the row before it (or what they held, for one row) at the other,
// the layout filterRow leaves.
void filterRows(const int16_t* x, std::size_t xStride, std::size_t rows, std::size_t n,
    const double num[2], const double den[2], std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, int16_t* out, std::size_t outStride);

// One row of interleaved offset-binary words (voltage, current, voltage,
// ...; pairsNum pairs): voltage j is words[2j] - 32768 + vCorrections[j],
// current j is words[2j + 1] - 32768 + iCorrections[j]. Each passes its
// filter when the filter flag is set (voltage j on history row j, current
// j on history row pairsNum + j, at position as filterRow) and goes out as
// a sample: the voltages to out[0 .. pairsNum), the currents to
// out[pairsNum .. 2 pairsNum).
void convertOffsetBinaryPairs(const uint16_t* words, std::size_t pairsNum,
    const double* vCorrections, const double* iCorrections, bool filterV, bool filterI,
    const double vNum[2], const double vDen[2], const double iNum[2], const double iDen[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out);

// Whether the loops may run their AVX2 build where the processor has it
// (the default). The tests turn it off to check the plain x86-64 build on
// the same processor.
void allowWideRowLoops(bool allowed);

// Whether the loops run their AVX2 build: the processor has it and
// allowWideRowLoops has not turned it off. Other row loops of the program
// follow the same switch.
bool wideRowLoopsInUse();

#endif
