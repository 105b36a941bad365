#include "analysis/PowerDensityTransform.h"

#include <mutex>

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace tavu {

namespace {

// FFTW's planner keeps global state: every plan of the process is made and
// destroyed under this one lock.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int> plansAlive{0};

// Squared magnitudes of bins complex values x (pairs of doubles) into acc:
// stored when first, else added. The bins go in groups of a fixed count,
// which the compiler turns into vector instructions; every value is
// computed as in a plain loop.
void addPower(const double* x, double* acc, int bins, bool first)
{
    constexpr int Group = 8;
    int k = 0;
    if (first) {
        for (; k + Group <= bins; k += Group) {
            for (int j = k; j < k + Group; ++j) {
                acc[j] = x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1];
            }
        }
        for (; k < bins; ++k) {
            acc[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        }
        return;
    }
    for (; k + Group <= bins; k += Group) {
        for (int j = k; j < k + Group; ++j) {
            acc[j] += x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1];
        }
    }
    for (; k < bins; ++k) {
        acc[k] += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    }
}

} // namespace

TransformGeometry TransformGeometry::of(double rate, double windowS, int maxPoints)
{
    TransformGeometry g;
    const double samples = std::floor(rate * windowS + 0.5);
    // A rate or window that is not a positive number gives no sample; a
    // window beyond any device's memory is capped.
    g.n = samples >= 1.0 ? static_cast<int64_t>(std::min(samples, 1e15)) : 0;
    const int64_t m = std::max(maxPoints, 1);
    g.h = g.n > 0 ? (g.n - 1) / m + 1 : 1;
    g.l = g.n / g.h;
    g.bins = g.l / 2;
    return g;
}

PowerDensityTransform::PowerDensityTransform(int channels, int maxPoints)
    : channels_(std::max(channels, 0))
    , maxPoints_(std::max(maxPoints, 2))
    , arrays_(std::make_shared<Arrays>())
{
    const std::size_t points = static_cast<std::size_t>(maxPoints_);
    arrays_->frequencies.assign(points / 2, 0.0);
    arrays_->spectra.assign(static_cast<std::size_t>(channels_), std::vector<double>(points, 0.0));
    accumulators_.assign(static_cast<std::size_t>(channels_), std::vector<double>(points, 0.0));
    plans_.assign(static_cast<std::size_t>(channels_), nullptr);
    for (int c = 0; c < channels_; ++c) {
        double* in = fftw_alloc_real(points);
        std::fill(in, in + points, 0.0);
        inputs_.push_back(in);
    }
    fftw_complex* out = fftw_alloc_complex(points);
    std::fill(&out[0][0], &out[0][0] + 2 * points, 0.0);
    output_ = &out[0][0];
}

PowerDensityTransform::~PowerDensityTransform()
{
    destroyPlans();
    for (double* in : inputs_) {
        fftw_free(in);
    }
    fftw_free(output_);
}

int PowerDensityTransform::livePlans()
{
    return plansAlive.load();
}

void PowerDensityTransform::destroyPlans()
{
    std::lock_guard<std::mutex> planner(plannerMutex());
    for (fftw_plan_s*& plan : plans_) {
        if (plan != nullptr) {
            fftw_destroy_plan(plan);
            plan = nullptr;
            --plansAlive;
        }
    }
}

bool PowerDensityTransform::configureTransform(double rate, double windowS, std::mutex* lock)
{
    const TransformGeometry next = TransformGeometry::of(rate, windowS, maxPoints_);
    geometry_ = next;
    if (next.bins <= 0) {
        // Fewer than two samples per window: nothing is computed until the
        // next configuration; what the plots show stays.
        bins_ = 0;
        return false;
    }
    rate_ = rate;
    bins_ = static_cast<int>(next.bins);
    segmentIndex_ = 0;
    sampleCount_ = 0;
    {
        std::unique_lock<std::mutex> locker;
        if (lock != nullptr) {
            locker = std::unique_lock<std::mutex>(*lock);
        }
        for (int k = 0; k < bins_; ++k) {
            arrays_->frequencies[static_cast<std::size_t>(k)]
                = static_cast<double>(k + 1) * rate / static_cast<double>(next.l);
        }
    }
    destroyPlans();
    {
        std::lock_guard<std::mutex> planner(plannerMutex());
        for (int c = 0; c < channels_; ++c) {
            plans_[static_cast<std::size_t>(c)] = fftw_plan_dft_r2c_1d(static_cast<int>(next.l),
                inputs_[static_cast<std::size_t>(c)], reinterpret_cast<fftw_complex*>(output_),
                FFTW_ESTIMATE);
            ++plansAlive;
        }
    }
    scale_ = 2.0 / ((static_cast<double>(next.l) * static_cast<double>(next.h) - 1.0) * rate);
    return true;
}

int PowerDensityTransform::addRows(const double* rows, std::size_t rowsNum, int channelsNum,
    int firstColumn, const std::vector<bool>& enabled, std::mutex* lock)
{
    if (bins_ <= 0 || channelsNum <= 0) {
        return 0;
    }
    const std::size_t stride = static_cast<std::size_t>(channelsNum);
    const int used
        = std::min({channels_, static_cast<int>(enabled.size()), channelsNum - firstColumn});
    const int length = static_cast<int>(geometry_.l);
    int finished = 0;
    std::size_t row = 0;
    while (row < rowsNum) {
        // Up to the end of the segment, in blocks of rows small enough to stay in the cache, scattered into
        // the inputs: the rows are read in order and each input is written
        // along its array.
        const std::size_t take
            = std::min(rowsNum - row, static_cast<std::size_t>(length - sampleCount_));
        constexpr std::size_t blockRows = 32;
        for (std::size_t block = 0; block < take; block += blockRows) {
            const std::size_t blockEnd = std::min(take, block + blockRows);
            const double* first
                = rows + (row + block) * stride + static_cast<std::size_t>(firstColumn);
            for (int c = 0; c < used; ++c) {
                if (!enabled[static_cast<std::size_t>(c)]) {
                    continue;
                }
                double* in = inputs_[static_cast<std::size_t>(c)] + sampleCount_;
                const double* value = first + static_cast<std::size_t>(c);
                for (std::size_t r = block; r < blockEnd; ++r, value += stride) {
                    in[r] = *value;
                }
            }
        }
        row += take;
        sampleCount_ += static_cast<int>(take);
        if (sampleCount_ < length) {
            break;
        }
        for (int c = 0; c < used; ++c) {
            if (!enabled[static_cast<std::size_t>(c)]) {
                continue;
            }
            fftw_execute(plans_[static_cast<std::size_t>(c)]);
            addPower(output_ + 2, accumulators_[static_cast<std::size_t>(c)].data(), bins_,
                segmentIndex_ == 0);
        }
        ++segmentIndex_;
        sampleCount_ = 0;
        if (segmentIndex_ >= geometry_.h) {
            std::unique_lock<std::mutex> locker;
            if (lock != nullptr) {
                locker = std::unique_lock<std::mutex>(*lock);
            }
            for (int c = 0; c < used; ++c) {
                if (!enabled[static_cast<std::size_t>(c)]) {
                    continue;
                }
                const double* acc = accumulators_[static_cast<std::size_t>(c)].data();
                double* spectrum = arrays_->spectra[static_cast<std::size_t>(c)].data();
                for (int k = 0; k < bins_; ++k) {
                    spectrum[k] = acc[k] * scale_;
                }
            }
            segmentIndex_ = 0;
            ++finished;
        }
    }
    return finished;
}

} // namespace tavu
