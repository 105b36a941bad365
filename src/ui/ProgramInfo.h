#ifndef TAVU_UI_PROGRAMINFO_H
#define TAVU_UI_PROGRAMINFO_H

#include <QString>

// The program's name, version and settings identity.
namespace program_info {

inline constexpr int VersionMajor = 0;
inline constexpr int VersionMinor = 17;
inline constexpr int VersionPatch = 1;

// The name shown in titles and texts.
inline QString name()
{
    return QStringLiteral("TAVU");
}

// "0.17.1".
inline QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionPatch);
}

// The organisation and application names under which every QSettings of the
// program opens the store.
inline QString organisationName()
{
    return QStringLiteral("Quelvarn");
}

inline QString applicationName()
{
    return QStringLiteral("TAVU");
}

} // namespace program_info

#endif
