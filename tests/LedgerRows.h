#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QtTest>

// Leaves the latest run of section in the history begun, with no end, by the process pid.
inline void MarkBegunBy(const QString &historyFile, const QString &section, qint64 pid)
{
    const QString connection = QStringLiteral("test-ledger-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(historyFile);
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "UPDATE runs SET state = 'started', end_ms = 0, pid = ? WHERE id = (SELECT MAX(id) "
            "FROM runs WHERE section = ?)"));
        query.addBindValue(pid);
        query.addBindValue(section);
        QVERIFY(query.exec());
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(connection);
}

// Leaves the latest run of section in the history as a scheduler killed between recording its
// start and its end leaves it: begun, with no end, by a process that is gone.
inline void MarkBegunByGoneProcess(const QString &historyFile, const QString &section)
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForFinished());
    MarkBegunBy(historyFile, section, gone.processId());
}
