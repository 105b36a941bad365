#ifndef TAVU_VIEW_COPYABLETABLE_H
#define TAVU_VIEW_COPYABLETABLE_H

#include <QTableWidget>

// A table whose selected cells Ctrl+C copies as tab-separated text for a
// spreadsheet: one line per row, every line ending in a line feed, numbers
// written in the user's locale with six significant digits. Only the first
// selected range is copied.
//
// The table does not watch its own events: the widget that holds it installs
// it as an event filter on itself, so that the table also sees the key
// presses it passed on to its holder.
class CopyableTable : public QTableWidget {
    Q_OBJECT

public:
    explicit CopyableTable(QWidget* parent = nullptr);

    // Copies on a key press of C with exactly Control held; every event goes
    // on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Wide enough for every column and the row header.
    QSize sizeHint() const override;

private:
    void copySelection();
};

#endif
