#ifndef TAVU_CONTROLLERS_PLOTPREFERENCES_H
#define TAVU_CONTROLLERS_PLOTPREFERENCES_H

#include <QColor>
#include <QString>
#include <QVector>

// The trace colour of every current channel and the dark-mode flag, kept in
// the settings store: "Preferences/Plot/currentChannel<iii>Color" per
// channel (index zero-padded to three digits) and "Preferences/Plot/darkMode".
// Every change is written at once.
//
// Channel i defaults to entry i mod 16 of a fixed table. Switching dark mode
// inverts every colour (each of red, green and blue becomes 255 minus
// itself) and stores the result, so switching twice gives the colours back.
// A stored value that is no colour gives an invalid colour.
class PlotPreferences {
public:
    // Colour kinds: only the current channels' colours exist.
    static constexpr int CurrentColorKind = 0;

    // Loads the channels' colours and the dark-mode flag.
    explicit PlotPreferences(int channelsNum);

    static QString colorKey(int channel);
    static QString darkModeKey();
    static QColor defaultColor(int channel);

    void load();

    // An invalid colour for a channel that does not exist.
    QColor getCurrentColor(int channel) const;
    QVector<QColor> getCurrentColors() const;
    // Black in dark mode, white otherwise.
    QColor getBackgroundColor() const;
    bool isDarkMode() const;

    // Kind 0 only; other kinds and channels that do not exist are ignored.
    void setCurrentColor(int colorKind, int channel, const QColor& color);
    // Stores the flag; a change of mode inverts and stores every colour.
    void setDarkMode(bool darkMode);
    // Light mode and every channel at its default colour.
    void restoreDefaults();

private:
    int channelsNum_;
    QVector<QColor> currentColors_;
    QVector<QColor> defaultColors_;
    QColor backgroundColor_ = Qt::white;
    bool darkMode_ = false;
};

#endif
