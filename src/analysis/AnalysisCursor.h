#ifndef TAVU_ANALYSIS_ANALYSISCURSOR_H
#define TAVU_ANALYSIS_ANALYSISCURSOR_H

// A protocol cursor resolved for the analyses of one protocol: the expanded
// segment it stands on, the repetition and sweep chosen for it, and its offset
// inside the segment (in seconds) for every instance it stands for. The
// subclasses differ in which instances they match and which stored sample
// position they answer with:
//
//   kind  class                                   matches on                  answers
//   0     AnalysisGapFreeCursor                   item, repetition            position 0
//   1     AnalysisGapFreeAllRepsCursor            item                        position [repetition]
//   2     AnalysisGapFreeInfRepsCursor            item, repetition            position 0
//   3     AnalysisGapFreeInfAllRepsCursor         item                        position 0
//   4     AnalysisEpisodicCursor                  item, repetition, sweep     position 0
//   5     AnalysisEpisodicAllRepsCursor           item, sweep                 position 0
//   6     AnalysisEpisodicAllSweepsCursor         item, repetition            position [sweep]
//   7     AnalysisEpisodicAllRepsAllSweepsCursor  item                        position [sweep]
//
// Gap-free protocols use kinds 0-3, episodic protocols kinds 4-7.

#include <cstddef>
#include <cstdint>
#include <vector>

class AnalysisCursor {
public:
    explicit AnalysisCursor(int32_t kind);
    // Copies kind, item, repetition, sweep and times; the sample positions are
    // not copied but start again at 0, one per time.
    AnalysisCursor(const AnalysisCursor& other);
    virtual ~AnalysisCursor();

    // Whether the cursor stands on this instance of a segment.
    virtual bool matches(int item, int repetition, int sweep) const = 0;
    // The stored sample position for this instance; 0 for a repetition or
    // sweep outside the stored positions.
    virtual uint32_t getSampleIdx(int repetition, int sweep) const = 0;

    // Stores the offsets and sizes the sample positions to match, each 0.
    void setTimes(const std::vector<double>& times);
    const std::vector<double>& getTimes() const { return times_; }

    // Sample positions, one per time; set by whoever places the cursor on the
    // sample stream. An index outside the positions is ignored.
    void setSampleIdx(std::size_t index, uint32_t sampleIdx);
    const std::vector<uint32_t>& getSampleIdxs() const { return sampleIdxs_; }

    int32_t kind;
    int32_t item = 0; // index of the expanded segment
    int32_t repetition = 0; // chosen repetition, from 0
    int32_t sweep = 0; // chosen sweep, from 0

protected:
    AnalysisCursor& operator=(const AnalysisCursor& other) = default;

    // Position `index`, or 0 when there is none.
    uint32_t sampleIdxAt(int index) const;

private:
    std::vector<double> times_; // seconds from the start of the segment
    std::vector<uint32_t> sampleIdxs_;
};

#endif
