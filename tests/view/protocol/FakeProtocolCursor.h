#ifndef TAVU_TESTS_VIEW_PROTOCOL_FAKEPROTOCOLCURSOR_H
#define TAVU_TESTS_VIEW_PROTOCOL_FAKEPROTOCOLCURSOR_H

// A stand-in for the protocol cursor: a marker position, the entry it was
// placed on, its number and settings, and counters of what the plot asked
// of it. FakeCursorFactory installs it for the plots of a test and keeps
// track of the cursors alive.

#include "protocol/ProtocolTimingEntry.h"
#include "view/protocol/ProtocolPlotCursor.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace tavu_test {

class FakeProtocolCursor : public ProtocolPlotCursor {
public:
    FakeProtocolCursor(double x, int number)
        : x(x)
        , number(number)
    { }

    void placeOnEntry(
        const ProtocolTimingEntry* placedOn, double placedOffset, int placedMode) override
    {
        entry = placedOn;
        offset = placedOffset;
        mode = placedMode;
        if (entry != nullptr) {
            x = entry->start + placedOffset;
        }
    }
    // Finds the entry of its item, repetition and sweep in the new drawing.
    bool relocate(const ProtocolTimingEntry* handle, int placedMode) override
    {
        ++relocations;
        const ProtocolTimingEntry* found
            = handle != nullptr ? handle->find(settings.itemIdx, repetitionIdx, sweepIdx) : nullptr;
        if (found == nullptr || refuseRelocation) {
            entry = nullptr;
            return false;
        }
        placeOnEntry(found, offset, placedMode);
        return true;
    }
    void setNumber(int n) override { number = n; }
    YAML::Cursor getSettings() const override
    {
        YAML::Cursor s = settings;
        s.xValue = x;
        return s;
    }
    void setSettings(const YAML::Cursor& s) override
    {
        settings = s;
        repetitionIdx = s.repetitionIdx;
        sweepIdx = s.sweepIdx;
    }
    int getRepetitionIdx() const override { return repetitionIdx; }
    int getSweepIdx() const override { return sweepIdx; }
    double getXValue() const override { return x; }
    void setXValue(double newX) override { x = newX; }
    void setVisible(bool on) override { visible = on; }
    void openPropertyDialog() override { ++dialogsOpened; }

    double x;
    int number;
    const ProtocolTimingEntry* entry = nullptr;
    double offset = 0.0;
    int mode = -1;
    int repetitionIdx = 0;
    int sweepIdx = 0;
    YAML::Cursor settings;
    bool visible = true;
    int dialogsOpened = 0;
    int relocations = 0;
    bool refuseRelocation = false;
};

class FakeCursorFactory {
public:
    FakeCursorFactory()
    {
        previous_ = ProtocolPlotCursor::setFactory([this](QwtPlot*, double x, int number) {
            auto cursor = std::make_unique<FakeProtocolCursor>(x, number);
            made.push_back(cursor.get());
            return cursor;
        });
    }
    ~FakeCursorFactory() { ProtocolPlotCursor::setFactory(previous_); }
    FakeCursorFactory(const FakeCursorFactory&) = delete;
    FakeCursorFactory& operator=(const FakeCursorFactory&) = delete;

    // Every cursor made, in order; null once deleted.
    std::vector<QPointer<FakeProtocolCursor>> made;

private:
    ProtocolPlotCursor::Factory previous_;
};

} // namespace tavu_test

#endif
