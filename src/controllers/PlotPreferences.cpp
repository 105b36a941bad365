/*
 * Keeps the plot's channel colours and dark-mode flag in memory and in QSettings. Construction
 * loads them, and the setters change both places together. Colours are stored as displayed, that
 * is, already inverted in dark mode, so the flag and the colours must change together.
 */
#include "controllers/PlotPreferences.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>

namespace {

// clang-format off
const QColor DefaultColors[] = {
    Qt::blue,       Qt::red,         Qt::green,       QColor(0xCC6600),
    Qt::gray,       Qt::cyan,        Qt::magenta,     Qt::yellow,
    Qt::darkBlue,   Qt::darkRed,     Qt::darkGreen,   Qt::darkMagenta,
    Qt::darkCyan,   Qt::darkYellow,  Qt::darkGray,    QColor(0x00CC66),
};
// clang-format on
constexpr int DefaultColorsNum = static_cast<int>(sizeof(DefaultColors) / sizeof(DefaultColors[0]));

// The colour with red, green and blue each replaced by 255 minus itself,
// alpha kept. An invalid colour has no components (all read 0, drawn as
// black) and so becomes white, which shows on the dark background.
QColor inverted(const QColor& color)
{
    // For example, 0xCC6600 is (204, 102, 0) and becomes (51, 153, 255); inverting that again
    // gives the first colour back.
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
}

} // namespace

PlotPreferences::PlotPreferences(int channelsNum)
    : channelsNum_(std::max(channelsNum, 0))
{
    load();
}

QString PlotPreferences::colorKey(int channel)
{
    // The number is padded to three digits, so channel 7 gives "currentChannel007Color". Changing
    // the format would orphan the colours users have stored.
    return QString("Preferences/Plot/currentChannel%1Color").arg(channel, 3, 10, QChar('0'));
}

QString PlotPreferences::darkModeKey()
{
    return QStringLiteral("Preferences/Plot/darkMode");
}

QColor PlotPreferences::defaultColor(int channel)
{
    // The 16 colours repeat: channel 19 gets entry 3, the same as channel 3. A negative channel
    // gets entry 0.
    return DefaultColors[std::max(channel, 0) % DefaultColorsNum];
}

void PlotPreferences::load()
{
    defaultColors_.resize(channelsNum_);
    for (int i = 0; i < channelsNum_; ++i) {
        defaultColors_[i] = defaultColor(i);
    }

    const QSettings settings;
    currentColors_.clear();
    for (int i = 0; i < channelsNum_; ++i) {
        const QVariant stored = settings.value(colorKey(i), defaultColors_[i]);
        QColor color;
        // A stored value that is no colour leaves color invalid. It is appended all the same, so
        // that list positions keep matching channel numbers.
        if (stored.userType() == QMetaType::QColor || stored.canConvert<QColor>()) {
            color = stored.value<QColor>();
        }
        currentColors_.append(color);
    }

    // Set before the call below so that setDarkMode sees no change; otherwise colours stored in
    // dark mode would be inverted a second time.
    darkMode_ = settings.value(darkModeKey(), false).toBool();
    // Writes the flag back and sets the background; the mode does not
    // change, so nothing is inverted.
    setDarkMode(darkMode_);
}

QColor PlotPreferences::getCurrentColor(int channel) const
{
    if (channel < 0 || channel >= currentColors_.size()) {
        return QColor();
    }
    return currentColors_[channel];
}

QVector<QColor> PlotPreferences::getCurrentColors() const
{
    return currentColors_;
}

QColor PlotPreferences::getBackgroundColor() const
{
    return backgroundColor_;
}

bool PlotPreferences::isDarkMode() const
{
    return darkMode_;
}

void PlotPreferences::setCurrentColor(int colorKind, int channel, const QColor& color)
{
    // Another kind or an unknown channel is ignored, and nothing is written to the settings.
    if (colorKind != CurrentColorKind || channel < 0 || channel >= currentColors_.size()) {
        return;
    }
    currentColors_[channel] = color;
    QSettings().setValue(colorKey(channel), color);
}

void PlotPreferences::setDarkMode(bool darkMode)
{
    // Taken before the flag is overwritten, since only a real change may invert the colours.
    const bool wasDark = darkMode_;
    darkMode_ = darkMode;
    QSettings().setValue(darkModeKey(), darkMode);
    backgroundColor_ = darkMode ? QColor(Qt::black) : QColor(Qt::white);
    if (darkMode != wasDark) {
        for (int i = 0; i < currentColors_.size(); ++i) {
            // Going through setCurrentColor also saves each inverted colour.
            setCurrentColor(CurrentColorKind, i, inverted(currentColors_[i]));
        }
    }
}

void PlotPreferences::restoreDefaults()
{
    // Must come before the defaults are set: leaving dark mode inverts the current colours, and
    // would invert the defaults too if they were already in place.
    setDarkMode(false);
    for (int i = 0; i < currentColors_.size(); ++i) {
        setCurrentColor(CurrentColorKind, i, defaultColors_[i]);
    }
}
