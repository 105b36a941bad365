/*
 * Keeps the stored trace colours and dark-mode flag, the dialog's buttons and the plots in step.
 * The constructor sizes the store and the dialog from the device's current-channel count, paints
 * the buttons and connects the dialog's three signals. Each change then goes to the store first,
 * next to the dialog, and last to the plots as signals. The constructor emits nothing, so plots
 * receive the stored colours only when broadcastPreferences is called after they are connected.
 */
#include "controllers/PlotPreferencesController.h"

#include "controllers/PlotPreferences.h"
#include "devicelib/core/MessageDispatcher.h"
#include "ui/ModalSeam.h"
#include "view/MainWindow.h"
#include "view/PlotPreferencesDialog.h"

PlotPreferencesController::PlotPreferencesController(
    MessageDispatcher* device, MainWindow* mainWindow)
    : device_(device)
    , mainWindow_(mainWindow)
{
    device_->getChannelsNumber(voltageChannelsNum_, currentChannelsNum_);
    device_->getBoardsNumber(boardsNum_);
    // No board, or more boards than channels, would leave no channel per
    // board: one column then.
    channelsPerBoard_ = boardsNum_ > 0 ? currentChannelsNum_ / boardsNum_ : 0;
    // The division is an integer one: 16 channels on 4 boards give 4 per board, while 2 channels
    // on 4 boards give 0 and fall back to one column of 2.
    if (channelsPerBoard_ == 0) {
        channelsPerBoard_ = currentChannelsNum_;
    }

    const int channelsNum = static_cast<int>(currentChannelsNum_);
    preferences_ = std::make_unique<PlotPreferences>(channelsNum);
    dialog_ = std::make_unique<PlotPreferencesDialog>(
        channelsNum, static_cast<int>(channelsPerBoard_), nullptr);

    paintButtons();
    if (mainWindow_ != nullptr) {
        mainWindow_->setPlotPreferencesDialog(dialog_.get());
    }

    connect(dialog_.get(), &PlotPreferencesDialog::channelButtonClicked, this,
        &PlotPreferencesController::onChannelButtonClicked);
    connect(dialog_.get(), &PlotPreferencesDialog::darkModeButtonClicked, this,
        &PlotPreferencesController::onDarkModeButtonClicked);
    connect(dialog_.get(), &PlotPreferencesDialog::restoreDefaultButtonClicked, this,
        &PlotPreferencesController::restoreDefaults);
}

PlotPreferencesController::~PlotPreferencesController()
{
    // The window holds a plain pointer to the dialog, and dialog_ frees the dialog once this body
    // ends, so the pointer is withdrawn first.
    if (mainWindow_ != nullptr) {
        mainWindow_->setPlotPreferencesDialog(nullptr);
    }
}

PlotPreferencesDialog* PlotPreferencesController::getDialog() const
{
    return dialog_.get();
}

void PlotPreferencesController::broadcastPreferences()
{
    emit sigCurrentColorsChanged(preferences_->getCurrentColors());
    dialog_->setDarkModeChecked(preferences_->isDarkMode());
    emit sigBackgroundChanged(preferences_->getBackgroundColor());
}

void PlotPreferencesController::restoreDefaults()
{
    preferences_->restoreDefaults();
    paintButtons();
    // The reset did not come from the dark-mode button, so its state has to be set here.
    dialog_->setDarkModeChecked(preferences_->isDarkMode());
    emit sigCurrentColorsChanged(preferences_->getCurrentColors());
    emit sigBackgroundChanged(preferences_->getBackgroundColor());
}

void PlotPreferencesController::onChannelButtonClicked(int channelIdx)
{
    const QColor color
        = ModalSeam::getColor(preferences_->getCurrentColor(channelIdx), nullptr, QString());
    // A cancelled dialog answers an invalid colour.
    if (!color.isValid()) {
        return;
    }
    preferences_->setCurrentColor(PlotPreferences::CurrentColorKind, channelIdx, color);
    dialog_->setChannelColor(PlotPreferences::CurrentColorKind, channelIdx, color);
    emit sigCurrentColorChanged(channelIdx, color);
}

// Inversion changes every channel, for example (255, 0, 0) becomes (0, 255, 255), so all buttons
// are repainted and the whole list is sent.
void PlotPreferencesController::onDarkModeButtonClicked(bool flag)
{
    preferences_->setDarkMode(flag);
    paintButtons();
    emit sigCurrentColorsChanged(preferences_->getCurrentColors());
    emit sigBackgroundChanged(preferences_->getBackgroundColor());
}

void PlotPreferencesController::paintButtons()
{
    const QVector<QColor> colors = preferences_->getCurrentColors();
    for (int i = 0; i < colors.size(); ++i) {
        dialog_->setChannelColor(PlotPreferences::CurrentColorKind, i, colors[i]);
    }
}
