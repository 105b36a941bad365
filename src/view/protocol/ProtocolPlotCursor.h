#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLPLOTCURSOR_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLPLOTCURSOR_H

// What the protocol plot needs of a time cursor: placing it on a drawn
// segment instance, re-anchoring it after the protocol changed, its stored
// settings, its number, its marker and its property dialog.
//
// The protocol cursor implements it. The plot makes its cursors through the
// factory installed here, which the part of the application that provides
// the cursor sets once; with no factory installed no cursor is made.

#include "protocol/ProtocolRecords.h"

#include <QObject>

#include <functional>
#include <memory>

class QwtPlot;
struct ProtocolTimingEntry;

class ProtocolPlotCursor : public QObject {
    Q_OBJECT

public:
    // A cursor with its marker attached to plot at x (ms), numbered number
    // (its place in the plot's list + 1).
    using Factory
        = std::function<std::unique_ptr<ProtocolPlotCursor>(QwtPlot* plot, double x, int number)>;

    ~ProtocolPlotCursor() override;

    // Installs the factory; answers the one it replaces (empty: none).
    static Factory setFactory(Factory factory);
    // A new cursor from the installed factory; null when none is installed.
    static std::unique_ptr<ProtocolPlotCursor> create(QwtPlot* plot, double x, int number);

    // Anchors the cursor offset ms after the start of entry; mode 0 gap
    // free, 1 episodic.
    virtual void placeOnEntry(const ProtocolTimingEntry* entry, double offset, int mode) = 0;
    // Re-anchors it on the same instance of a new drawing, reached from
    // entry; false when that instance is gone.
    virtual bool relocate(const ProtocolTimingEntry* entry, int mode) = 0;
    virtual void setNumber(int number) = 0;
    virtual YAML::Cursor getSettings() const = 0;
    virtual void setSettings(const YAML::Cursor& settings) = 0;
    // The chosen repetition and sweep, from 0.
    virtual int getRepetitionIdx() const = 0;
    virtual int getSweepIdx() const = 0;
    // Where the marker stands (ms); moving it leaves the anchor alone.
    virtual double getXValue() const = 0;
    virtual void setXValue(double x) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void openPropertyDialog() = 0;

signals:
    void cursorOpenPropertiesRequest(int cursorIdx);
    void cursorDeleteRequest(int cursorIdx);
    void propertiesAccepted();

protected:
    ProtocolPlotCursor() = default;
};

#endif
