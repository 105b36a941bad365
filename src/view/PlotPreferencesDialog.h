#ifndef TAVU_VIEW_PLOTPREFERENCESDIALOG_H
#define TAVU_VIEW_PLOTPREFERENCESDIALOG_H

#include <QColor>
#include <QDialog>
#include <QVector>

class ColorSelectionButton;
class QPushButton;
class QScrollArea;

// The plot preferences: one colour button per current channel, each board's
// channels in a column of their own, a checkable "Dark mode" button and
// "Restore defaults". Buttons that would not fit the screen scroll. The
// dialog only shows and emits; its controller keeps the preferences.
class PlotPreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // Button i sits in row i mod channelsPerBoard and column i div
    // channelsPerBoard; without a usable count per board (0 or less) all
    // buttons form one column.
    PlotPreferencesDialog(int channelsNum, int channelsPerBoard, QWidget* parent = nullptr);

    // Colour kind 0 (current channels) is the only kind; others and channels
    // without a button are ignored.
    void setChannelColor(int colorKind, int channel, const QColor& color);
    void setDarkModeChecked(bool checked);

signals:
    void channelButtonClicked(int channelIdx);
    void darkModeButtonClicked(bool flag);
    void restoreDefaultButtonClicked();

private:
    QScrollArea* makeScrollArea(QWidget* buttons);

    QVector<ColorSelectionButton*> channelButtons_;
    QPushButton* darkModeButton_ = nullptr;
};

#endif
