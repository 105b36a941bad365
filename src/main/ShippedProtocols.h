#ifndef TAVU_MAIN_SHIPPEDPROTOCOLS_H
#define TAVU_MAIN_SHIPPEDPROTOCOLS_H

#include <QString>
#include <QStringList>

// The protocol files that come with the program: the liquid-junction and
// resting-potential protocols ("vhold0", "ihold0") that the protocol lists
// hold aside, and the protocols a new user starts with ("default"). They
// are in the folder "Protocols" of the program's installation, which is the
// working folder the program runs in, the same way as its firmware folder.
//
// At every start each of them that the user's protocols folder lacks is
// copied there; a file the user has under that name (whatever it holds, and
// whatever it is: a file, a folder, a link) is never touched. The file of
// the previous run ("last") is not shipped: the lists write it at the end of
// a run and load the defaults while it is not there yet.
class ShippedProtocols {
public:
    // What one installation did.
    struct Outcome {
        // Base names copied into the user's folder, in the order of baseNames().
        QStringList copied;
        // One line per shipped file that could not be copied, naming it and
        // why; a file the user has already is not a problem.
        QStringList problems;
    };

    // Shipped files larger than this are not copied.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    // "vhold0", "ihold0", "default"; each file is the base name + ".yaml".
    static QStringList baseNames();

    // "Protocols/": the shipped folder, relative to the working folder.
    static QString shippedFolder();

    // Copies each shipped file of fromFolder that toFolder lacks. A shipped
    // file is copied only when it is a regular file of at most MaxFileSize
    // bytes that reads as a protocols document; it is opened without
    // waiting, so a pipe or a device under its name cannot hold the start
    // up. The copy is created only where no file of its name exists, and a
    // copy that cannot be written whole is removed again.
    static Outcome install(const QString& fromFolder, const QString& toFolder);
};

#endif
