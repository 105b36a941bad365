/*
 * Answers the support address from the settings, read afresh on each call.
 */
#include "ui/SupportContact.h"

#include <QSettings>

QString SupportContact::settingsKey()
{
    return QStringLiteral("Preferences/Support/contactAddress");
}

QString SupportContact::defaultAddress()
{
    return QStringLiteral("support@quelvarn.example");
}

QString SupportContact::address()
{
    QSettings settings;
    const QString stored = settings.value(settingsKey()).toString();
    // A stored empty text counts as none, so the default applies.
    return stored.isEmpty() ? defaultAddress() : stored;
}
