#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// What may stand where a lock file of ours goes, none of them a file of our own; each row
// names the cause the program gives.
inline void LockKindRows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("symbolic link") << "link"
                                   << "it is a symbolic link";
    QTest::newRow("directory") << "directory"
                               << "it is a directory";
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("another user's file") << "foreign"
                                         << "it belongs to another user (uid 65534)";
}

// Puts such a thing at home's file name (a link points to "elsewhere", which does not exist).
// Skips the test where it needs root and the test has not got it.
inline void PutInPlaceOfLock(const TempHome &home, const QString &name, const QString &kind)
{
    const QString path = home.file(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(home.file(QStringLiteral("elsewhere")), path));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        home.write(name, "");
        QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    }
}
