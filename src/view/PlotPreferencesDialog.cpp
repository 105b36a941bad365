/*
 * Lays out a grid of colour buttons, one per channel, above a dark mode and a restore button, and
 * turns their clicks into signals. The constructor fills the grid first and then hands it to
 * makeScrollArea, which reads its size hint to decide how much shows without scrolling. The
 * setters carry state the other way, from the caller into the widgets.
 */
#include "view/PlotPreferencesDialog.h"

#include "view/ColorSelectionButton.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

PlotPreferencesDialog::PlotPreferencesDialog(int channelsNum, int channelsPerBoard, QWidget* parent)
    : QDialog(parent)
{
    channelsNum = std::max(channelsNum, 0);
    // rowsNum is at least 1, so the remainder and the division below are defined. With 32 channels
    // per board, button 37 lands in row 5 of column 1; with no count per board and 5 channels,
    // every button has column 0.
    const int rowsNum = channelsPerBoard > 0 ? channelsPerBoard : std::max(channelsNum, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Current channels colors:"));

    auto* buttons = new QWidget;
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < channelsNum; ++i) {
        auto* button = new ColorSelectionButton;
        button->setObjectName(QString("channelButton%1").arg(i));
        button->setText(QString::number(i + 1));
        grid->addWidget(button, i % rowsNum, i / rowsNum);
        connect(button, &QPushButton::clicked, this, [this, i]() { emit channelButtonClicked(i); });
        channelButtons_.append(button);
    }
    layout->addWidget(makeScrollArea(buttons));

    auto* modeButtons = new QHBoxLayout;
    darkModeButton_ = new QPushButton("Dark mode");
    darkModeButton_->setObjectName("darkModeButton");
    darkModeButton_->setCheckable(true);
    auto* restoreButton = new QPushButton("Restore defaults");
    restoreButton->setObjectName("restoreDefaultsButton");
    modeButtons->addWidget(darkModeButton_);
    modeButtons->addWidget(restoreButton);
    layout->addLayout(modeButtons);

    connect(darkModeButton_, &QPushButton::clicked, this,
        &PlotPreferencesDialog::darkModeButtonClicked);
    connect(restoreButton, &QPushButton::clicked, this,
        &PlotPreferencesDialog::restoreDefaultButtonClicked);
}

QScrollArea* PlotPreferencesDialog::makeScrollArea(QWidget* buttons)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName("channelButtonsArea");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(buttons);

    // The buttons of a large device (32 rows of a 384-channel device, say)
    // would not fit the screen: the area shows as many as fit in most of the
    // screen and scrolls the rest. Smaller devices show all their buttons.
    const QSize full = buttons->sizeHint();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available
        = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The multiplication comes before the integer division, since 4 / 5 alone would be 0. The 1024
    // x 768 fallback gives 819 x 576.
    const int maxWidth = available.width() * 4 / 5;
    const int maxHeight = available.height() * 3 / 4;
    int width = full.width();
    int height = full.height();
    // A scroll bar takes room from the other direction: cutting the height adds the vertical bar's
    // width before the width is tested, and cutting the width adds the horizontal bar's height,
    // still capped at maxHeight.
    if (height > maxHeight) {
        height = maxHeight;
        width += scroll->verticalScrollBar()->sizeHint().width();
    }
    if (width > maxWidth) {
        width = maxWidth;
        height = std::min(height + scroll->horizontalScrollBar()->sizeHint().height(), maxHeight);
    }
    scroll->setMinimumSize(width, height);
    return scroll;
}

void PlotPreferencesDialog::setChannelColor(int colorKind, int channel, const QColor& color)
{
    if (colorKind != 0 || channel < 0 || channel >= channelButtons_.size()) {
        return;
    }
    channelButtons_[channel]->setColor(color);
}

void PlotPreferencesDialog::setDarkModeChecked(bool checked)
{
    // setChecked does not emit clicked, so a state set here does not come back as
    // darkModeButtonClicked.
    darkModeButton_->setChecked(checked);
}
