#ifndef TAVU_VIEW_RECT4_H
#define TAVU_VIEW_RECT4_H

#include <QMetaType>
#include <QRectF>

#include <qwt_interval.h>

#include <array>

class QwtPlot;

// The intervals of the four axes of one plot, in Qwt's axis order: yLeft,
// yRight, xBottom, xTop. Every zoom request and every zoom-stack entry is one
// of these. A plain value of four intervals, cheap to copy; every interval
// includes both borders.
class Rect4 {
public:
    // Axis indexes, the same numbers as QwtPlot::Axis.
    static constexpr int YLeft = 0;
    static constexpr int YRight = 1;
    static constexpr int XBottom = 2;
    static constexpr int XTop = 3;
    static constexpr int AxesNum = 4;

    // Four intervals [0, 1000].
    Rect4();

    // The plot's current interval of each axis.
    static Rect4 fromPlot(const QwtPlot& plot);
    // A rectangle in plot coordinates: yLeft [y, y + height], xBottom
    // [x, x + width], yRight and xTop [0, 1000].
    static Rect4 fromRect(const QRectF& r);

    // Axis index 0 to 3.
    QwtInterval& operator[](int axis) { return intervals_[axis]; }
    const QwtInterval& operator[](int axis) const { return intervals_[axis]; }

    // True when every end of every interval is a finite number.
    bool isFinite() const;

    bool operator==(const Rect4& other) const { return intervals_ == other.intervals_; }
    bool operator!=(const Rect4& other) const { return !(*this == other); }

private:
    std::array<QwtInterval, AxesNum> intervals_;
};

Q_DECLARE_METATYPE(Rect4)

#endif
