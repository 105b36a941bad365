/*
 * Wraps a dock's content in a frameless area that scrolls only vertically and takes its size hints
 * from the content plus the width of a vertical scroll bar.
 */
#include "view/DockScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// The lowest a dock gets: room for a few lines of its content.
constexpr int MinimumHeight = 80;

} // namespace

DockScrollArea::DockScrollArea(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content);
    // A group shown or hidden changes what the content needs.
    content->installEventFilter(this);
}

QSize DockScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    if (content == nullptr) {
        return QScrollArea::sizeHint();
    }
    const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint());
    return QSize(wanted.width() + verticalScrollBar()->sizeHint().width(), wanted.height());
}

QSize DockScrollArea::minimumSizeHint() const
{
    const QWidget* content = widget();
    if (content == nullptr) {
        return QScrollArea::minimumSizeHint();
    }
    const QSize needed = content->minimumSizeHint();
    // The width is kept whole because the horizontal bar is off. Content that needs 300 pixels of
    // height may shrink to 80, while content that needs 50 keeps 50.
    return QSize(needed.width() + verticalScrollBar()->sizeHint().width(),
        std::min(needed.height(), MinimumHeight));
}

bool DockScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // Layouts cache size hints; this makes the parent layout ask for them again.
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}
