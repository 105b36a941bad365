#ifndef TAVU_CONTROLLERS_PLOTPREFERENCESCONTROLLER_H
#define TAVU_CONTROLLERS_PLOTPREFERENCESCONTROLLER_H

#include <QColor>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <memory>

class MainWindow;
class MessageDispatcher;
class PlotPreferences;
class PlotPreferencesDialog;

// The plot preferences of a connection: owns the stored colours and the
// dialog, answers the dialog's buttons (a colour chosen for one channel, dark
// mode, the defaults) and broadcasts colours and background to the plots.
// The window runs the dialog from its Preferences menu.
class PlotPreferencesController : public QObject {
    Q_OBJECT

public:
    // One colour per current channel of the device, the dialog's columns by
    // board. A device that reports no board, or more boards than current
    // channels, gets a single column. Without a window the dialog is only
    // built.
    PlotPreferencesController(MessageDispatcher* device, MainWindow* mainWindow);
    ~PlotPreferencesController() override;

    // Every colour, the dark-mode button's state and the background.
    void broadcastPreferences();
    void restoreDefaults();

    PlotPreferencesDialog* getDialog() const;

signals:
    void sigCurrentColorChanged(int channelIdx, QColor color);
    void sigCurrentColorsChanged(QVector<QColor> colors);
    void sigBackgroundChanged(QColor color);

private:
    void onChannelButtonClicked(int channelIdx);
    void onDarkModeButtonClicked(bool flag);
    void paintButtons();

    // Not owned: the connector owns the device.
    MessageDispatcher* device_;
    std::unique_ptr<PlotPreferences> preferences_;
    std::unique_ptr<PlotPreferencesDialog> dialog_;
    MainWindow* mainWindow_;
    uint32_t voltageChannelsNum_ = 0;
    uint32_t currentChannelsNum_ = 0;
    uint32_t boardsNum_ = 0;
    uint32_t channelsPerBoard_ = 0;
};

#endif
