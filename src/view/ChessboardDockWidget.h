#ifndef TAVU_VIEW_CHESSBOARDDOCKWIDGET_H
#define TAVU_VIEW_CHESSBOARDDOCKWIDGET_H

#include <QDockWidget>
#include <QList>
#include <QSize>

#include <cstdint>
#include <functional>
#include <set>

class LeftRightMousePushButton;
class QGridLayout;
class QMouseEvent;
class StampPlot;

// The channel overview dock ("Channels overview"): a grid with one column
// per board and one row per channel position on a board. Row 1 holds the
// "ALL" button (devices with more than one current channel) and the board
// buttons, column 0 the row buttons (both only with several boards of
// several channels); the stamps fill the rest. A left press on a button
// selects, a right press deselects; the dock only reports the clicks.
//
// The dock is sized from the primary screen: a stamp is 4 : 3 and the grid
// takes at most three quarters of the screen height and six tenths of its
// width. A device with no board or with more boards than channels is shown
// as one board (one column); a screen that reports no size gives stamps of
// their minimum size.
class ChessboardDockWidget : public QDockWidget {
    Q_OBJECT

public:
    ChessboardDockWidget(
        int voltageChannelsNum, int currentChannelsNum, int boardsNum, QWidget* parent = nullptr);

    int stampWidth() const;
    int stampHeight() const;
    // Places the stamp of channel channelIndex in its cell and reports its
    // clicks; a channel index outside the device is ignored.
    void addStamp(StampPlot* stamp, int channelIndex);
    // Shows the buttons of the listed boards only, then reports that every
    // channel was deselected.
    void setVisibleBoards(std::set<int> boards);

    QGridLayout* gridLayout() const { return grid_; }
    LeftRightMousePushButton* allButton() const { return allButton_; }
    QList<LeftRightMousePushButton*> boardButtons() const { return boardButtons_; }
    QList<LeftRightMousePushButton*> rowButtons() const { return rowButtons_; }

    // Where the dock reads the primary screen's size; tests set their own.
    // An empty function restores the real screen.
    static void setScreenSizeSource(std::function<QSize()> source);

signals:
    void sigAllChannelsClicked(bool newChannelState);
    void sigOneBoardClicked(uint16_t changedBoardIndex, bool newChannelState);
    void sigOneRowClicked(uint16_t changedRowIndex, bool newChannelState);
    void sigSingleChannelClicked(uint16_t changedChannelIndex, QMouseEvent* event);

private:
    LeftRightMousePushButton* makeButton(const QString& text);

    QGridLayout* grid_ = nullptr;
    LeftRightMousePushButton* allButton_ = nullptr;
    QList<LeftRightMousePushButton*> boardButtons_;
    QList<LeftRightMousePushButton*> rowButtons_;
    int voltageChannelsNum_ = 0;
    int currentChannelsNum_ = 0;
    int boardsNum_ = 1;
    int rowsPerBoard_ = 1;
    QSize screen_;
    QSize buttonSize_;
};

#endif
