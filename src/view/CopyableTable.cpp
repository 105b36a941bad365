/*
 * Turns a Ctrl+C seen through an event filter into clipboard text. The filter calls copySelection,
 * which walks the first selected range row by row and hands the cells to writeCell, all writing to
 * one stream whose locale decides how numbers look. The size hint is worked out separately from
 * the current header and column widths.
 */
#include "view/CopyableTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTextStream>

namespace {

// The cell's words separated by single spaces, each number re-written in the
// stream's locale; nothing for a cell without item.
void writeCell(QTextStream& out, const QTableWidgetItem* item)
{
    if (item == nullptr) {
        return;
    }
    // Splitting keeps a number apart from its unit: in a locale with a decimal comma, "1.5 nA"
    // becomes "1,5 nA".
    const QStringList parts = item->text().split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out << ' ';
        }
        bool isNumber = false;
        // QString reads numbers in the C locale.
        const double value = parts[i].toDouble(&isNumber);
        if (isNumber) {
            out << value;
        } else {
            out << parts[i];
        }
    }
}

} // namespace

CopyableTable::CopyableTable(QWidget* parent)
    : QTableWidget(parent)
{
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

bool CopyableTable::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            copySelection();
        }
    }
    return QObject::eventFilter(watched, event);
}

void CopyableTable::copySelection()
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty()) {
        return;
    }
    const QTableWidgetSelectionRange& range = ranges.first();
    QString text;
    QTextStream out(&text);
    // Six significant digits (the stream's default precision) in the user's
    // notation.
    out.setLocale(QLocale());
    for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
        // Stops before the last column, which is written after the loop so that no tab precedes
        // the line feed; a range of one column skips the loop.
        for (int column = range.leftColumn(); column < range.rightColumn(); ++column) {
            writeCell(out, item(row, column));
            out << '\t';
        }
        writeCell(out, item(row, range.rightColumn()));
        out << '\n';
    }
    out.flush();
    QApplication::clipboard()->setText(text);
}

QSize CopyableTable::sizeHint() const
{
    QSize hint = QTableWidget::sizeHint();
    int width = 2;
    if (verticalHeader()->isVisible()) {
        width += verticalHeader()->width();
    }
    // Hidden columns add nothing, since Qt reports their width as 0.
    for (int column = 0; column < columnCount(); ++column) {
        width += columnWidth(column);
    }
    hint.setWidth(width);
    return hint;
}
