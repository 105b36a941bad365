#ifndef TAVU_UI_SUPPORTCONTACT_H
#define TAVU_UI_SUPPORTCONTACT_H

#include <QString>

// The mail address of the maker's support, used in several error hints and
// in the support dialog. It is a setting, so a site can point it elsewhere;
// the default applies while the store holds no value.
class SupportContact {
public:
    static QString settingsKey();
    static QString defaultAddress();

    // The stored address, or the default when none is stored.
    static QString address();
};

#endif
