#ifndef TAVU_DEVICELIB_CORE_OPTIONLIST_H
#define TAVU_DEVICELIB_CORE_OPTIONLIST_H

#include "devicelib/core/ErrorCodes.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One list of options a device offers (its signal ranges, filters, sampling
// rates or clamping modalities) with the index selected on the device and
// the index the model names as default. The model fills the list; the
// device's commands select an entry after they checked its index.
//
// The copies the application asks for answer alike for every list: a list
// the model left empty answers ErrorFeatureNotImplemented with the output
// untouched, which the application reads as the absence of the feature; an
// entry asked by an index at or beyond the list answers ErrorValueOutOfRange
// with the output untouched.
//
// It has no lock of its own: the lists and their selections change on the
// application's command thread; where another thread reads a selection the
// device guards both sides with its own lock.
template <typename T> class OptionList {
public:
    using Entries = std::vector<T>;

    // Replaces the entries; the count of offered options follows them.
    void assign(Entries entries)
    {
        entries_ = std::move(entries);
        count_ = static_cast<uint32_t>(entries_.size());
    }
    // Adds an entry at the end; the count follows.
    void append(T entry)
    {
        entries_.push_back(std::move(entry));
        count_ = static_cast<uint32_t>(entries_.size());
    }
    // Replaces the entry of index idx, which must exist.
    void setEntry(std::size_t idx, T entry) { entries_.at(idx) = std::move(entry); }
    // The count of offered options, for a list that keeps entries it does
    // not offer (a placeholder the readers still see).
    void setCount(uint32_t count) { count_ = count; }
    // The selected index, stored as given: the commands check it first.
    void select(uint32_t idx) { selectedIdx_ = idx; }
    void setDefaultIdx(uint16_t idx) { defaultIdx_ = idx; }

    const Entries& entries() const { return entries_; }
    uint32_t count() const { return count_; }
    uint32_t selectedIdx() const { return selectedIdx_; }
    uint16_t defaultIdx() const { return defaultIdx_; }

    // The whole list.
    ErrorCodes_t copyEntries(Entries& out) const
    {
        if (entries_.empty()) {
            return ErrorFeatureNotImplemented;
        }
        out = entries_;
        return Success;
    }
    // The whole list and the default index.
    ErrorCodes_t copyEntries(Entries& out, uint16_t& defaultIdx) const
    {
        const ErrorCodes_t result = copyEntries(out);
        if (result == Success) {
            defaultIdx = defaultIdx_;
        }
        return result;
    }
    // The entry of index idx.
    ErrorCodes_t copyEntry(std::size_t idx, T& out) const
    {
        if (entries_.empty()) {
            return ErrorFeatureNotImplemented;
        }
        if (idx >= entries_.size()) {
            return ErrorValueOutOfRange;
        }
        out = entries_[idx];
        return Success;
    }
    // The selected entry.
    ErrorCodes_t copySelected(T& out) const { return copyEntry(selectedIdx_, out); }
    // The selected index, whether or not it names an entry.
    ErrorCodes_t copySelectedIdx(uint32_t& out) const
    {
        if (entries_.empty()) {
            return ErrorFeatureNotImplemented;
        }
        out = selectedIdx_;
        return Success;
    }

private:
    Entries entries_;
    uint32_t count_ = 0;
    uint32_t selectedIdx_ = 0;
    uint16_t defaultIdx_ = 0;
};

#endif
