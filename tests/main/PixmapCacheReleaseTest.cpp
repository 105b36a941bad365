// Emptying Qt's pixmap cache when a layout goes: the pixmaps and the names
// they were stored under are gone, and the heap they took is free again.
#include "main/PixmapCacheRelease.h"

#include <QPixmap>
#include <QPixmapCache>
#include <QtTest>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

namespace {

// The bytes of the heap in use now, as the allocator counts them; -1 where
// it does not.
long long heapInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return static_cast<long long>(mallinfo2().uordblks);
#else
    return -1;
#endif
}

// A name as an icon stores its pixmaps under: "qt_", the icon pixmap's key,
// the mode, the palette's key and the size in hexadecimal (67 characters).
QString iconName(int i)
{
    return QStringLiteral("qt_%1%2%3%4%5%6")
        .arg(static_cast<qulonglong>(0x100000000ULL + i), 16, 16, QLatin1Char('0'))
        .arg(0, 8, 16, QLatin1Char('0'))
        .arg(static_cast<qulonglong>(0x4000000000ULL), 16, 16, QLatin1Char('0'))
        .arg(16, 8, 16, QLatin1Char('0'))
        .arg(16, 8, 16, QLatin1Char('0'))
        .arg(0, 8, 16, QLatin1Char('0'));
}

} // namespace

class PixmapCacheReleaseTest : public QObject {
    Q_OBJECT

private slots:
    // The pixmaps of a connected layout's icons, stored under the names of
    // icons that are deleted with the layout: once released, nothing is
    // found under those names, and the names themselves no longer hold the
    // heap (clearing the cache alone kept some 250 bytes for each).
    void releasingGivesBackThePixmapsAndTheirNames()
    {
        constexpr int icons = 2000;
        pixmap_cache::release();
        QPixmap pixmap(1, 1);
        pixmap.fill(Qt::red);
        // Names are made before the heap is first read, so that only what
        // the cache keeps of them counts.
        QVector<QString> names;
        names.reserve(icons);
        for (int i = 0; i < icons; ++i) {
            names.append(iconName(i));
        }
        const long long before = heapInUse();
        for (const QString& name : qAsConst(names)) {
            QVERIFY(QPixmapCache::insert(name, pixmap));
        }
        const long long filled = heapInUse();
        QPixmap found;
        QVERIFY(QPixmapCache::find(names.constFirst(), &found));

        pixmap_cache::release();
        const long long released = heapInUse();
        for (const QString& name : {names.constFirst(), names.constLast()}) {
            QVERIFY2(!QPixmapCache::find(name, &found), qPrintable(name));
        }
        if (before < 0 || filled - before < icons * 64) {
            QSKIP("the allocator does not count this heap");
        }
        // The names are still held by the test: what the cache kept for
        // them (a node and a key record each) is what must be gone, less
        // than a tenth of what the filled cache took.
        QVERIFY2(released - before < (filled - before) / 10,
            qPrintable(QString("%1 bytes in use after release, %2 filled")
                           .arg(released - before)
                           .arg(filled - before)));
    }
};

QTEST_MAIN(PixmapCacheReleaseTest)
#include "PixmapCacheReleaseTest.moc"
