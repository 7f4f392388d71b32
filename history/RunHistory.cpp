#include "history/RunHistory.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QAtomicInt connectionCount;

const QString Columns = QStringLiteral("section, type, document, macro, start_ms, end_ms, failure");

RunRecord recordFrom(const QSqlQuery &query)
{
    return RunRecord{query.value(0).toString(),
                     query.value(1).toString(),
                     query.value(2).toString(),
                     query.value(3).toString(),
                     QDateTime::fromMSecsSinceEpoch(query.value(4).toLongLong()),
                     QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong()),
                     query.value(6).toString()};
}

// A null text binds as SQL NULL; the columns hold texts.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

bool fail(QString *error, const QString &what, const QSqlError &sqlError)
{
    if (error)
        *error = what + QStringLiteral(": ") + sqlError.text();
    return false;
}

} // namespace

RunHistory::RunHistory(const QString &directory)
    : m_directory(directory.isEmpty() || directory.endsWith(u'/') ? directory : directory + u'/'),
      m_connection(QStringLiteral("qv-history-%1").arg(connectionCount.fetchAndAddRelaxed(1)))
{
}

RunHistory::~RunHistory()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString RunHistory::DirectoryFromEnvironment()
{
    const QString home = qEnvironmentVariable("QUORVANDELITH_HOME");
    if (!home.isEmpty())
        return home.endsWith(u'/') ? home : home + u'/';
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString userHome = qEnvironmentVariable("HOME");
        if (userHome.isEmpty())
            return {};
        state = userHome + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/quorvandelith/");
}

QString RunHistory::filePath() const
{
    return m_directory.isEmpty() ? QString() : m_directory + FileName;
}

bool RunHistory::open(QString *error)
{
    if (m_opened)
        return true;
    if (m_directory.isEmpty()) {
        if (error)
            *error = QStringLiteral("no directory for the run history");
        return false;
    }
    if (!QDir(m_directory).exists()) {
        // State is private to the user, as the batch file's directory is.
        if (!QDir().mkpath(m_directory)) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(m_directory);
            return false;
        }
        QFile::setPermissions(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        if (error)
            *error = QStringLiteral("the SQLite driver of Qt (QSQLITE) is not installed");
        return false;
    }
    db.setDatabaseName(filePath());
    // A second process (a --scan, a --list) may hold the database for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return fail(error, QStringLiteral("cannot open %1").arg(filePath()), db.lastError());
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "section_key TEXT NOT NULL, section TEXT NOT NULL, type TEXT NOT NULL, "
                           "document TEXT NOT NULL, macro TEXT NOT NULL, start_ms INTEGER NOT "
                           "NULL, end_ms INTEGER NOT NULL, "
                           "failure TEXT NOT NULL)")) ||
        !query.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS runs_by_section ON runs (section_key, id)"))) {
        const QSqlError sqlError = query.lastError();
        db.close();
        return fail(error, QStringLiteral("cannot set up %1").arg(filePath()), sqlError);
    }
    m_opened = true;
    return true;
}

bool RunHistory::record(const RunRecord &run, QString *error)
{
    if (!open(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return fail(error, QStringLiteral("cannot write %1").arg(filePath()), db.lastError());
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO runs (section_key, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(Columns));
    insert.addBindValue(sectionKey(run.Section));
    insert.addBindValue(text(run.Section));
    insert.addBindValue(text(run.Type));
    insert.addBindValue(text(run.Document));
    insert.addBindValue(text(run.Macro));
    insert.addBindValue(run.Start.toMSecsSinceEpoch());
    insert.addBindValue(run.End.toMSecsSinceEpoch());
    insert.addBindValue(text(run.Failure));
    QSqlQuery trim(db);
    trim.prepare(QStringLiteral("DELETE FROM runs WHERE section_key = ? AND id NOT IN (SELECT id "
                                "FROM runs WHERE section_key = ? ORDER BY id DESC LIMIT ?)"));
    trim.addBindValue(sectionKey(run.Section));
    trim.addBindValue(sectionKey(run.Section));
    trim.addBindValue(KeptRuns);
    if (!insert.exec() || !trim.exec()) {
        const QSqlError sqlError =
            insert.lastError().isValid() ? insert.lastError() : trim.lastError();
        db.rollback();
        return fail(error, QStringLiteral("cannot write %1").arg(filePath()), sqlError);
    }
    if (!db.commit())
        return fail(error, QStringLiteral("cannot write %1").arg(filePath()), db.lastError());
    return true;
}

std::optional<RunRecord> RunHistory::lastRun(const QString &section, QString *error)
{
    std::vector<RunRecord> latest = runs(section, 1, error);
    if (latest.empty())
        return std::nullopt;
    return latest.front();
}

std::vector<RunRecord> RunHistory::runs(const QString &section, int limit, QString *error)
{
    std::vector<RunRecord> out;
    if (!open(error))
        return out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM runs WHERE section_key = ? ORDER BY id DESC "
                                 "LIMIT ?")
                      .arg(Columns));
    query.addBindValue(sectionKey(section));
    query.addBindValue(limit);
    if (!query.exec()) {
        fail(error, QStringLiteral("cannot read %1").arg(filePath()), query.lastError());
        return out;
    }
    while (query.next())
        out.push_back(recordFrom(query));
    return out;
}

QHash<QString, RunRecord> RunHistory::lastRuns(QString *error)
{
    QHash<QString, RunRecord> out;
    if (!open(error))
        return out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM runs WHERE id IN (SELECT MAX(id) FROM runs "
                                   "GROUP BY section_key)")
                        .arg(Columns))) {
        fail(error, QStringLiteral("cannot read %1").arg(filePath()), query.lastError());
        return out;
    }
    while (query.next()) {
        RunRecord run = recordFrom(query);
        out.insert(sectionKey(run.Section), std::move(run));
    }
    return out;
}
