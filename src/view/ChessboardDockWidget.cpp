/*
 * Lays the stamps of the current channels out in a grid and passes clicks on them and on the
 * buttons on as signals. The constructor settles the geometry first: the stamp size needs the rows
 * per board and the screen size, the button size needs the stamp size, and makeButton needs the
 * button size. The screen is read once, there, so a size source has to be set before the dock is
 * made. Stamps arrive later through addStamp, which works out their cells from the same board and
 * row counts.
 */
#include "view/ChessboardDockWidget.h"

#include "view/LeftRightMousePushButton.h"
#include "view/StampPlot.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QtMath>

#include <algorithm>

namespace {

std::function<QSize()>& screenSizeSource()
{
    // Lives as long as the program and is handed out by reference, so that setScreenSizeSource can
    // replace it for docks made afterwards.
    static std::function<QSize()> source;
    return source;
}

QSize primaryScreenSize()
{
    if (screenSizeSource()) {
        return screenSizeSource()();
    }
    // Without a primary screen the size is 0 x 0, and the stamp sizes fall back to 50 x 35.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().size() : QSize(0, 0);
}

} // namespace

void ChessboardDockWidget::setScreenSizeSource(std::function<QSize()> source)
{
    screenSizeSource() = std::move(source);
}

ChessboardDockWidget::ChessboardDockWidget(
    int voltageChannelsNum, int currentChannelsNum, int boardsNum, QWidget* parent)
    : QDockWidget(parent)
    , voltageChannelsNum_(voltageChannelsNum)
    , currentChannelsNum_(std::max(currentChannelsNum, 0))
    , boardsNum_(boardsNum)
{
    setObjectName("chessboard");
    // A board count of no use (none, or more boards than channels) shows
    // the channels as one board.
    if (boardsNum_ < 1 || boardsNum_ > currentChannelsNum_) {
        boardsNum_ = 1;
    }
    // With no channels the division gives 0; at least 1 is kept because the stamp sizes and
    // addStamp divide by this number.
    rowsPerBoard_ = std::max(currentChannelsNum_ / boardsNum_, 1);
    screen_ = primaryScreenSize();

    auto* inner = new QWidget();
    // One sheet for all stamps: a sheet of each stamp's own gives every
    // stamp a style object of its own, built again whenever it moves.
    inner->setStyleSheet("StampPlot { border: 1px solid black; }");
    grid_ = new QGridLayout(inner);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(1);
    setWidget(inner);
    setWindowTitle("Channels overview");

    // On a 1920 x 1080 screen with 16 channels on 4 boards a stamp is 270 x 203, so the screen's
    // thirtieth wins and a button is 64 x 36.
    buttonSize_ = QSize(std::min(screen_.width() / 30, stampWidth()),
        std::min(screen_.height() / 30, stampHeight()));

    if (currentChannelsNum_ > 1) {
        allButton_ = makeButton("ALL");
        grid_->addWidget(allButton_, 1, 0, Qt::AlignCenter);
        connect(allButton_, &QPushButton::clicked, this,
            [this](bool state) { emit sigAllChannelsClicked(state); });
    }
    if (boardsNum_ > 1 && rowsPerBoard_ > 1) {
        for (int b = 0; b < boardsNum_; ++b) {
            auto* button = makeButton(QString::number(b + 1));
            grid_->addWidget(button, 1, b + 1, Qt::AlignCenter);
            // The caption counts from 1, the signal from 0: the button "3" reports board 2.
            connect(button, &QPushButton::clicked, this, [this, b](bool state) {
                emit sigOneBoardClicked(static_cast<uint16_t>(b), state);
            });
            boardButtons_.append(button);
        }
        for (int r = 0; r < rowsPerBoard_; ++r) {
            auto* button = makeButton(QString::number(r + 1));
            grid_->addWidget(button, r + 2, 0, Qt::AlignCenter);
            connect(button, &QPushButton::clicked, this,
                [this, r](bool state) { emit sigOneRowClicked(static_cast<uint16_t>(r), state); });
            rowButtons_.append(button);
        }
    }
}

LeftRightMousePushButton* ChessboardDockWidget::makeButton(const QString& text)
{
    auto* button = new LeftRightMousePushButton();
    button->setText(text);
    button->setFixedSize(buttonSize_);
    return button;
}

int ChessboardDockWidget::stampHeight() const
{
    const double sw = screen_.width();
    const double sh = screen_.height();
    const int h = qRound(std::min(0.75 * sh / rowsPerBoard_, 0.6 * sw / boardsNum_ * 0.75));
    // A screen that reports no size.
    return h > 0 ? h : 35;
}

int ChessboardDockWidget::stampWidth() const
{
    const double sw = screen_.width();
    const double sh = screen_.height();
    const int w = qRound(std::min(0.75 * sh / rowsPerBoard_ / 0.75, 0.6 * sw / boardsNum_));
    return w > 0 ? w : 50;
}

void ChessboardDockWidget::addStamp(StampPlot* stamp, int channelIndex)
{
    if (stamp == nullptr || channelIndex < 0 || channelIndex >= currentChannelsNum_) {
        return;
    }
    // Channels are numbered board by board. With 16 channels on 4 boards, channel 6 is on board 1
    // at position 2, which gives column 2 and row 4. Column 0 is left to the row buttons when
    // there are several boards, and row 1 to the buttons when a board has several channels.
    const int board = channelIndex / rowsPerBoard_;
    const int column = boardsNum_ >= 2 ? board + 1 : board;
    const int row
        = rowsPerBoard_ > 1 ? channelIndex % rowsPerBoard_ + 2 : channelIndex % rowsPerBoard_ + 1;
    stamp->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    grid_->addWidget(stamp, row, column);
    const auto channel = static_cast<uint16_t>(channelIndex);
    connect(stamp, &StampPlot::clicked, this,
        [this, channel](QMouseEvent* event) { emit sigSingleChannelClicked(channel, event); });
}

void ChessboardDockWidget::setVisibleBoards(std::set<int> boards)
{
    // The set holds board indexes from 0. With a single board there are no buttons to hide, yet
    // the deselection is still reported.
    for (int b = 0; b < boardButtons_.size(); ++b) {
        boardButtons_[b]->setVisible(boards.count(b) > 0);
    }
    emit sigAllChannelsClicked(false);
}
