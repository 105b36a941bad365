#ifndef TAVU_ANALYSIS_POWERDENSITYTRANSFORM_H
#define TAVU_ANALYSIS_POWERDENSITYTRANSFORM_H

#include "pipeline/ZeroedBlock.h"

#include <mutex>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct fftw_plan_s;

// How one integration window is cut into transforms: n samples per window,
// h segments of l samples each (l never above the maximum points), bins
// frequency points (l / 2).
struct TransformGeometry {
    int64_t n = 0;
    int64_t h = 1;
    int64_t l = 0;
    int64_t bins = 0;

    // The geometry of a window of windowS seconds at rate rows per second
    // with at most maxPoints samples per segment: n is rate x window rounded
    // half up, h = (n - 1) / maxPoints + 1 and l = n / h (integer divisions).
    static TransformGeometry of(double rate, double windowS, int maxPoints);
};

// The one-sided power density of several channels: the samples of each
// channel are cut into segments of l samples (rectangular, not overlapping),
// each segment goes through a real-to-complex FFT, the squared magnitudes of
// bins 1 .. l / 2 are summed over the h segments of a window and the sum is
// scaled to a density, 2 / ((l h - 1) rate), in the square of the samples'
// unit per hertz. The zero-frequency term is left out.
//
// All arrays are allocated once, at the largest segment (maxPoints), so that
// a new window or rate only changes the geometry, the frequency axis and the
// plan. One plan serves every channel: it is made on one input array that
// stays in the cache, and each channel's segment is copied into that array
// before its transform. The plan is made when the first segment of a
// configuration is complete, not at the configuration: a connection builds
// the transform for a view the user may never start, and FFTW's planner
// brings megabytes of its code into memory the first time it plans. All arrays come from FFTW's allocator, so that the
// plan runs as it would on the channel's own array, with the same result.
// The frequency axis and the finished spectra sit in storage shared
// with the plots that draw them (arrays()), and are written only under the
// lock given to the calls that write them.
//
// FFTW's planner is not thread-safe: the plans of every transform are made
// and destroyed under one process-wide mutex. A replaced plan and the plan
// alive at destruction are destroyed.
class PowerDensityTransform {
public:
    // The arrays the plots draw: the frequency of each bin and, per channel,
    // the density of each bin.
    struct Arrays {
        std::vector<double> frequencies;
        // maxPoints values per channel, in storage.
        std::vector<double*> spectra;
        std::vector<ZeroedBlock> storage;
    };

    PowerDensityTransform(int channels, int maxPoints);
    ~PowerDensityTransform();
    PowerDensityTransform(const PowerDensityTransform&) = delete;
    PowerDensityTransform& operator=(const PowerDensityTransform&) = delete;

    // Takes the geometry of a window at a rate. With at least one bin: starts
    // a new window, rewrites the frequency axis ((k + 1) rate / l for
    // k < bins), drops the plan of the old length (the first complete
    // segment makes the new one), sets the scale, and answers true. With no bin (fewer than two samples per window) only h and l
    // change and no sample is taken until the next configuration; the axis,
    // the plans, the scale and the spectra stay; answers false. lock, when
    // given, is held while the axis is rewritten.
    bool configureTransform(double rate, double windowS, std::mutex* lock = nullptr);

    // Adds rows of channelsNum values whose channel c lies at column
    // firstColumn + c; channels whose entry in enabled is false (or missing)
    // are neither filled nor transformed and keep their last spectrum.
    // Answers the number of windows finished; each finished window writes the
    // spectra of the enabled channels, holding lock when it is given.
    int addRows(const double* rows, std::size_t rowsNum, int channelsNum, int firstColumn,
        const std::vector<bool>& enabled, std::mutex* lock = nullptr);
    // The same for rows of 16-bit codes whose values are each code times
    // resolution (the very product the sample ring's converted plane holds).
    // The codes are kept as they come, a quarter of the bytes of their
    // values, and each channel's segment is converted just before its
    // transform; a segment whose rows do not all come as codes of one
    // resolution is converted as soon as that is known and continues with
    // values. The spectra are those addRows gives for the values.
    int addCodeRows(const int16_t* codes, double resolution, std::size_t rowsNum, int channelsNum,
        int firstColumn, const std::vector<bool>& enabled, std::mutex* lock = nullptr);

    // Rows of codes read where they lie, in memory another thread may
    // rewrite meanwhile (the sample ring's slots), in two steps:
    // stageSharedCodeRows reads them, with relaxed atomic loads only, and
    // takeStagedRows then adds them as addCodeRows adds the same codes,
    // with the same answer. Rows staged and never taken leave no trace: the
    // next staging, or a new configuration, forgets them. rowStride values
    // lie from one row to the next; channel c is at column c. Where the
    // segment being filled is empty or holds codes of the same resolution,
    // at most StageRows rows come and they end at most one segment further,
    // they are spread straight into the segments, past the samples taken;
    // else they are copied first.
    static constexpr int StageRows = 64;
    void stageSharedCodeRows(const int16_t* codes, std::size_t rowStride, double resolution,
        std::size_t rowsNum, int channelsNum, const std::vector<bool>& enabled);
    int takeStagedRows(std::mutex* lock = nullptr);

    int64_t segments() const { return geometry_.h; }
    int64_t segmentLength() const { return geometry_.l; }
    // Frequency points of the present configuration; 0 while nothing is
    // computed.
    int bins() const { return bins_; }
    double scale() const { return scale_; }
    double rate() const { return rate_; }
    int segmentIndex() const { return segmentIndex_; }
    int sampleCount() const { return sampleCount_; }

    std::shared_ptr<Arrays> arrays() const { return arrays_; }

    // Plans alive in the process (all transforms together).
    static int livePlans();

private:
    void destroyPlans();
    // Makes the plan of the present length if there is none; false when
    // FFTW could not make it.
    bool makePlan();
    // addRows (codes null) and addCodeRows.
    int addBlock(const double* rows, const int16_t* codes, double resolution, std::size_t rowsNum,
        int channelsNum, int firstColumn, const std::vector<bool>& enabled, std::mutex* lock);
    // Copies rowsNum rows of codes (stride values apart) of the enabled
    // channels below used into their coded segments from sample at on.
    void spreadCodes(const int16_t* rows, std::size_t stride, std::size_t rowsNum, int used,
        const std::vector<bool>& enabled, int at);
    // The same from rows another thread may rewrite, with relaxed atomic
    // loads; the rows lie on 8-byte boundaries and stride is a multiple of
    // four.
    void spreadSharedCodes(const int16_t* rows, std::size_t stride, std::size_t rowsNum, int used,
        const std::vector<bool>& enabled, int at);
    // Transforms the full segment of the enabled channels below used and
    // adds it to the window; answers 1 when that finished the window, else
    // 0. The next segment starts empty.
    int finishSegment(int used, const std::vector<bool>& enabled, std::mutex* lock);
    // Turns the coded samples of the present segment into values in the
    // inputs; the segment continues with values.
    void decodeSegment(int used, const std::vector<bool>& enabled);
    // Spreads values (rows null: codes times resolution) into the inputs,
    // in blocks that end on multiples of the block in the segment.
    void spreadValues(const double* rows, const int16_t* codes, double resolution,
        std::size_t stride, std::size_t rowsNum, int used, const std::vector<bool>& enabled,
        int at);
    // Copies rowsNum rows (stride values apart) of the enabled channels
    // below used into their inputs from sample at on.
    void spreadRows(const double* rows, std::size_t stride, std::size_t rowsNum, int used,
        const std::vector<bool>& enabled, int at);
    void spreadChannel(const double* rows, std::size_t stride, std::size_t rowsNum, int c,
        const std::vector<bool>& enabled, int at);

    int channels_;
    int maxPoints_;
    TransformGeometry geometry_;
    int bins_ = 0;
    double rate_ = 0.0;
    double scale_ = 1.0;
    int segmentIndex_ = 0;
    int sampleCount_ = 0;
    // Per channel: the segment being filled and the sum of squared
    // magnitudes over the window.
    std::vector<double*> inputs_;
    std::vector<double*> accumulators_;
    // Per channel: the segment being filled, as codes, while every row of
    // the segment so far came as codes of codeResolution_ (coded_).
    std::vector<int16_t*> codeInputs_;
    // What codeInputs_ point into: the channels' segments one after the
    // other, with room for StageRows staged rows past the longest segment
    // and a cache line apart beyond that, so that the same
    // sample of every channel does not fall into the same set of the
    // caches.
    ZeroedBlock codeBlock_;
    bool coded_ = false;
    double codeResolution_ = 0.0;
    // Rows staged by stageSharedCodeRows and not taken yet: spread into the
    // segments past sampleCount_ (stagedDirect_), or copied into
    // stagedCopy_, with their resolution, row width and enabled channels.
    bool staged_ = false;
    bool stagedDirect_ = false;
    std::size_t stagedRows_ = 0;
    double stagedResolution_ = 0.0;
    int stagedColumns_ = 0;
    std::vector<bool> stagedEnabled_;
    std::vector<int16_t> stagedCopy_;
    // Values of a block of codes that join a segment of values.
    std::vector<double> scaled_;
    // What inputs_ and accumulators_ point into.
    std::vector<ZeroedBlock> channelBlocks_;
    // The transform's output (pairs of doubles), shared by the channels: each
    // channel's result is summed up at once after its transform, so one
    // array that stays in the cache serves them all.
    double* output_ = nullptr;
    // The input the plan transforms: each channel's segment is copied into
    // it in turn, so that the transform reads an array in the cache.
    double* hot_ = nullptr;
    // The one plan of all channels (FFTW's fftw_plan), on hot_ and output_;
    // null until the first complete segment of a configuration, and without
    // channels.
    fftw_plan_s* plan_ = nullptr;
    std::shared_ptr<Arrays> arrays_;
};

#endif
