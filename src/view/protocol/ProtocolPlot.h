#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLPLOT_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLPLOT_H

// The plot of a protocol preview: stimulus curves over time in milliseconds,
// a zoom stack driven by mouse pickers and the wheel, and, while cursor
// management is on, the protocol's time cursors: a left double click adds
// one, a left drag moves one (dragged more than 20 pixels below the plot
// area and released, it is deleted), a right click opens the properties of
// the cursor under the pointer. Every change of the cursors is told through
// the signals, for the cursors manager.
//
// Zoom gestures (cursor management off): a left drag zooms into the rubber
// band (only x for a drag more than ten times wider than high, taking the
// axes' aspect into account, only y for one ten times higher than wide); a
// right click zooms out one step; a right double click goes back to the view
// before the first zoom. The wheel shifts the y axis under the pointer by 5 %
// of its width. With the zoom stack empty, zooming out or resetting returns
// to the automatically fitted view of the drawn data.

#include "protocol/ProtocolRecords.h"
#include "view/Rect4.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <qwt_plot.h>

#include <memory>
#include <vector>

class ConversionScaleDraw;
class ProtocolPlotCursor;
class ProtocolWidget;
class QwtPlotPicker;
class QwtText;
class QwtTextLabel;

class ProtocolPlot : public QwtPlot {
    Q_OBJECT

public:
    // The three texts shown over the canvas: top right (the title), bottom
    // right (the time unit), top left (the stimulus unit).
    ProtocolPlot(const QString& topRightText, const QString& bottomRightText,
        const QString& topLeftText, QWidget* parent = nullptr);
    ~ProtocolPlot() override;

    // The cursors in number order (the cursor at index i has number i + 1).
    const std::vector<std::unique_ptr<ProtocolPlotCursor>>& getCursors() const { return cursors; }
    // The stored form of every cursor, in order.
    std::vector<YAML::Cursor> getYamlCursors() const;
    // Creates the cursors of a loaded protocol (a record whose instance is
    // not drawn yields none), then emits addCursors.
    void addYamlCursors(const std::vector<YAML::Cursor>& records);
    // The protocol whose timing entries the cursors stand on; relocates
    // the cursors on its latest drawing and emits removeCursors.
    void setProtocolWidget(ProtocolWidget* protocolWidget);
    void setCursorsVisible(bool visible);
    void setValueUnitLabel(const QwtText& text);

    // The time prefix shown on the x axis (a UnitPrefix_t; the axis values
    // are in milliseconds).
    int shownTimePrefix() const { return shownTimePrefix_; }
    // The zoom stack's depth.
    int zoomDepth() const { return zoomStack.size(); }
    bool isCursorManagementOn() const { return cursorManagement_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void zoomInRequest(Rect4 rect);
    void zoomOutRequest();
    void zoomResetRequest();
    void addCursors();
    void moveCursors();
    void editCursors();
    // For every old cursor index its new index, or -1 for a deleted cursor.
    void removeCursors(QVector<int> cursorsMap);
    void openCursorBin(bool open);

public slots:
    void onZoomInRequest(Rect4 rect);
    void onHorzZoomInRequest(Rect4 rect);
    void onVertZoomInRequest(Rect4 rect);
    void onVertZoomFullRequest();
    void onZoomOutRequest();
    void onZoomResetRequest();
    void onEnableCursorManagement(bool on);
    void onCursorAddRequest(QPointF p);
    void onCursorMoveRequest(QRectF r);
    void onCursorMoving(QPointF p);
    void onCursorOpenPropertiesRequest(QPointF p);
    void onCursorOpenPropertiesRequest(int cursorIdx);
    void onCursorPropertiesAccepted();
    void onCursorDeleteRequest(int cursorIdx);

protected:
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void drawCanvas(QPainter* painter) override;

    // The first view of the zoom stack, which is emptied; the current view
    // when the stack is empty.
    virtual Rect4 takeZoomBase();
    // Shows on the x axis the prefix that puts a view this wide (ms)
    // between 1 and 1000 units of time.
    virtual void updateTimeAxisUnit(double width);

private slots:
    void onZoomInPickerAppended(QPointF p);
    void onZoomInPickerMoved(QPointF p);
    void onZoomInPickerSelected(QRectF r);
    void onZoomOutPickerSelected(QPointF p);
    void onZoomResetPickerSelected(QPointF p);

private:
    void pushZoom();
    Rect4 popZoom();
    // Shows the x, yLeft and (when shown) yRight intervals of rect.
    void applyView(const Rect4& rect);
    // Back to the fitted view of the data.
    void applyDefaultView();
    // Tick counts from the size, and the labels at their corners.
    void layoutTicksAndLabels(bool replotWhenChanged);
    // Index of the cursor whose marker is within 10 pixels of p's x (the
    // nearest, the first of equals), or -1.
    int findCursorAt(QPointF p) const;
    // Takes a cursor out of use; it is deleted on the next turn of the event
    // loop, or with the plot.
    void retireCursor(std::unique_ptr<ProtocolPlotCursor> cursor);
    // Connects a placed cursor's requests to the plot.
    void connectCursor(ProtocolPlotCursor* cursor);
    int operationMode() const;
    // Re-anchors every cursor on the protocol's latest drawing; the index
    // map of the cursors kept and deleted (empty when nothing is drawn).
    QVector<int> relocateCursors();

    QwtPlotPicker* zoomInPicker = nullptr;
    QwtPlotPicker* zoomOutPicker = nullptr;
    QwtPlotPicker* zoomResetPicker = nullptr;
    int zoomMode = 0; // 0 rectangle, 1 horizontal band, 2 vertical band
    double aspect = 1.0;
    QwtTextLabel* topRightLabel = nullptr;
    QwtTextLabel* bottomRightLabel = nullptr;
    QwtTextLabel* topLeftLabel = nullptr;
    int xMajorTicks = 0;
    int yMajorTicks = 0;
    QPointF dragStart;
    ConversionScaleDraw* timeScaleDraw = nullptr;
    // The x axis is in milliseconds: the time base is 1 ms.
    double timeBaseValue = 1.0;
    int timeBasePrefix = 4;
    QString timeBaseUnit = QStringLiteral("s");
    int shownTimePrefix_ = 4;
    QVector<Rect4> zoomStack;
    std::vector<std::unique_ptr<ProtocolPlotCursor>> cursors;
    std::vector<std::unique_ptr<ProtocolPlotCursor>> retiredCursors;
    QwtPlotPicker* cursorAddPicker = nullptr;
    QwtPlotPicker* cursorPropertiesPicker = nullptr;
    QwtPlotPicker* cursorMovePicker = nullptr;
    bool moving = false;
    bool dragStarted = false;
    int movingIdx = -1;
    bool dragRefused = false;
    double startX = 0.0;
    bool movingLeft = false;
    QPointer<ProtocolWidget> protocolWidget;
    bool cursorsVisible = true;
    bool overBin = false;
    bool cursorManagement_ = false;
};

#endif
