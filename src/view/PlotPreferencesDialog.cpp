#include "view/PlotPreferencesDialog.h"

#include "view/ColorSelectionButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PlotPreferencesDialog::PlotPreferencesDialog(int channelsNum, int channelsPerBoard, QWidget* parent)
    : QDialog(parent)
{
    channelsNum = std::max(channelsNum, 0);
    const int rowsNum = channelsPerBoard > 0 ? channelsPerBoard : std::max(channelsNum, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Current channels colors:"));

    auto* grid = new QGridLayout;
    for (int i = 0; i < channelsNum; ++i) {
        auto* button = new ColorSelectionButton;
        button->setObjectName(QString("channelButton%1").arg(i));
        button->setText(QString::number(i + 1));
        grid->addWidget(button, i % rowsNum, i / rowsNum);
        connect(button, &QPushButton::clicked, this, [this, i]() { emit channelButtonClicked(i); });
        channelButtons_.append(button);
    }
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    darkModeButton_ = new QPushButton("Dark mode");
    darkModeButton_->setObjectName("darkModeButton");
    darkModeButton_->setCheckable(true);
    auto* restoreButton = new QPushButton("Restore defaults");
    restoreButton->setObjectName("restoreDefaultsButton");
    buttons->addWidget(darkModeButton_);
    buttons->addWidget(restoreButton);
    layout->addLayout(buttons);

    connect(darkModeButton_, &QPushButton::clicked, this,
        &PlotPreferencesDialog::darkModeButtonClicked);
    connect(restoreButton, &QPushButton::clicked, this,
        &PlotPreferencesDialog::restoreDefaultButtonClicked);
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
    darkModeButton_->setChecked(checked);
}
