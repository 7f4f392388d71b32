/*
 * Keeps the SQLite file behind the run history: checks it, upgrades its schema, and runs reads and
 * writes on it. Both run and read open the file on demand; open passes the directory and file
 * checks first, then opens Qt's connection, upgrades the schema, and only then opens the raw
 * reading connection. The two connections share the opened flag, and close drops both. After a
 * failure run closes everything and, if SQLite reported damage on the first attempt, renames the
 * file away and tries once more. A read-only Database refuses run and takes its own path for
 * reads, which reports damage but leaves the file in place.
 */
#include "history/HistoryDatabase.h"

#include "history/ReadQuery.h"
#include "platform/ErrnoText.h"
#include "store/FileTrust.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Numbers the Qt connections, whose names are shared by the whole process: a second addDatabase
// under the same name would replace the first object's connection.
QAtomicInt connectionCount;

// Another process (a --scan, a --list) may hold the database for a moment.
constexpr int BusyTimeoutMs = 5000;

// Histories written before the ledger have version 0 and lack the columns after failure;
// version 2 lacks the table of jobs seen, version 3 the mark of a row its watcher took.
constexpr int SchemaVersion = 4;

// Only the oldest columns stand here. The later ones come from LedgerColumns, so a new file and an
// old one go through the same steps in upgradeSchema.
const char *const CreateTable =
    "CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY AUTOINCREMENT, section_key TEXT NOT "
    "NULL, section TEXT NOT NULL, type TEXT NOT NULL, document TEXT NOT NULL, macro TEXT NOT NULL, "
    "start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, failure TEXT NOT NULL)";

struct AddedColumn {
    const char *name;
    const char *declaration;
};
// SQLite adds a NOT NULL column to a table only with a default that is not null. DEFAULT has to
// come last in a declaration, because MissingColumnValues takes everything after it as the value.
const AddedColumn LedgerColumns[] = {
    {"state", "TEXT NOT NULL DEFAULT 'ended'"},
    {"run_date", "TEXT NOT NULL DEFAULT ''"},
    {"job_key", "TEXT NOT NULL DEFAULT ''"},
    {"started_by", "TEXT NOT NULL DEFAULT 'schedule'"},
    {"boot_id", "TEXT NOT NULL DEFAULT ''"},
    {"boot_ms", "INTEGER NOT NULL DEFAULT 0"},
    {"pid", "INTEGER NOT NULL DEFAULT 0"},
    {"pid_start", "INTEGER NOT NULL DEFAULT 0"},
    {"exit_status", "INTEGER"},
    {"signal", "INTEGER"},
    {"output", "BLOB NOT NULL DEFAULT x''"},
    {"watched", "INTEGER NOT NULL DEFAULT 0"},
};

// When a scan first saw each job, so that a batch is not said to have missed days before it
// existed. Jobs of older histories count as seen on the day of their first recorded run.
const char *const SeenTable = "CREATE TABLE IF NOT EXISTS seen (job_key TEXT PRIMARY KEY, "
                              "first_seen TEXT NOT NULL) WITHOUT ROWID";
// OR IGNORE keeps a day already recorded. ISO dates sort as text in date order, so MIN gives the
// earliest. Rows without a job_key are skipped, hence this runs after fillLedgerColumns.
const char *const FillSeen = "INSERT OR IGNORE INTO seen (job_key, first_seen) SELECT job_key, "
                             "MIN(run_date) FROM runs WHERE job_key <> '' AND run_date <> '' "
                             "GROUP BY job_key";

// These name columns that LedgerColumns adds, so they can be created only once the table has them.
const char *const Indexes[] = {
    "CREATE INDEX IF NOT EXISTS runs_by_section ON runs (section_key, id)",
    "CREATE INDEX IF NOT EXISTS runs_by_date ON runs (run_date)",
    "CREATE INDEX IF NOT EXISTS runs_by_boot ON runs (boot_id, boot_ms)",
    "CREATE INDEX IF NOT EXISTS runs_begun ON runs (state) WHERE state = 'started'",
};

// The low byte of an extended SQLite code is its primary code: 267 & 0xff is 11. An error without
// a number, such as an empty QSqlError, gives -1, which matches neither damage nor a busy
// database.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// SQLITE_CORRUPT, SQLITE_NOTADB
bool isDamaged(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == 11 || code == 26;
}

// SQLITE_BUSY, SQLITE_LOCKED
HistoryError::Kind kindOf(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == 5 || code == 6 ? HistoryError::Kind::Busy : HistoryError::Kind::Unwritable;
}

// Writes *sqlError only on failure, so in a chain of && the error of the statement that stopped it
// is the one reported.
bool exec(QSqlQuery &query, const char *statement, QSqlError *sqlError)
{
    if (query.exec(QString::fromLatin1(statement)))
        return true;
    *sqlError = query.lastError();
    return false;
}

// Rows of a history from before the ledger get the day they ran and their job.
bool fillLedgerColumns(QSqlDatabase &db, QSqlError *sqlError)
{
    QSqlQuery select(db);
    // Spares the driver from keeping rows already passed.
    select.setForwardOnly(true);
    if (!select.exec(QStringLiteral(
            "SELECT id, section, type, document, macro, start_ms FROM runs WHERE job_key = ''"))) {
        *sqlError = select.lastError();
        return false;
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE runs SET job_key = ?, run_date = ? WHERE id = ?"));
    while (select.next()) {
        // Values bind by position: job_key, run_date, then id, as the UPDATE names them.
        update.addBindValue(
            RunHistory::jobKey(select.value(1).toString(), select.value(2).toString(),
                               select.value(3).toString(), select.value(4).toString()));
        // The day in local time, written like 2024-03-05.
        update.addBindValue(QDateTime::fromMSecsSinceEpoch(select.value(5).toLongLong())
                                .date()
                                .toString(Qt::ISODate));
        update.addBindValue(select.value(0));
        if (!update.exec()) {
            *sqlError = update.lastError();
            return false;
        }
    }
    return true;
}

// Brings the table from whatever version it has to SchemaVersion in one transaction. The version
// number is part of it, so a failed upgrade leaves the old number and the next open starts over.
bool upgradeSchema(QSqlDatabase &db, QSqlError *sqlError)
{
    QSqlQuery query(db);
    if (!exec(query, "PRAGMA user_version", sqlError))
        return false;
    // A new file reads 0 and takes the full path below. A file with a higher version is left as it
    // is.
    if (query.next() && query.value(0).toInt() >= SchemaVersion)
        return true;
    if (!db.transaction()) {
        *sqlError = db.lastError();
        return false;
    }
    bool ok =
        exec(query, CreateTable, sqlError) && exec(query, "PRAGMA table_info(runs)", sqlError);
    QSet<QString> columns;
    // Field 1 of a table_info row is the column's name.
    while (ok && query.next())
        columns.insert(query.value(1).toString());
    for (const AddedColumn &column : LedgerColumns) {
        // Going by the columns present rather than by version lets a file of any older version get
        // just those it lacks.
        if (ok && !columns.contains(QLatin1String(column.name)))
            ok = exec(query,
                      QStringLiteral("ALTER TABLE runs ADD COLUMN %1 %2")
                          .arg(QLatin1String(column.name), QLatin1String(column.declaration))
                          .toLatin1()
                          .constData(),
                      sqlError);
    }
    for (const char *index : Indexes)
        ok = ok && exec(query, index, sqlError);
    ok = ok && fillLedgerColumns(db, sqlError) && exec(query, SeenTable, sqlError) &&
         exec(query, FillSeen, sqlError) &&
         exec(query,
              QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion).toLatin1().constData(),
              sqlError);
    if (ok && !db.commit()) {
        *sqlError = db.lastError();
        ok = false;
    }
    if (!ok)
        db.rollback();
    return ok;
}

} // namespace

int CurrentSchemaVersion()
{
    return SchemaVersion;
}

// Builds select-list entries that stand in for absent columns: without state it gives ", 'ended'
// AS state", and without exit_status, which has no default, ", NULL AS exit_status".
QString MissingColumnValues(const QSet<QString> &present)
{
    QString values;
    for (const AddedColumn &column : LedgerColumns) {
        if (present.contains(QLatin1String(column.name)))
            continue;
        const QString declaration = QLatin1String(column.declaration);
        const qsizetype given = declaration.indexOf(QLatin1String("DEFAULT "));
        // 8 is the length of "DEFAULT " with its blank.
        values += QStringLiteral(", %1 AS %2")
                      .arg(given < 0 ? QStringLiteral("NULL") : declaration.mid(given + 8),
                           QLatin1String(column.name));
    }
    return values;
}

// Touches no file; the first run or read opens it.
RunHistory::Database::Database(const QString &dir, bool readOnly)
    : directory(dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/'),
      connection(QStringLiteral("qv-history-%1").arg(connectionCount.fetchAndAddRelaxed(1))),
      readOnly(readOnly)
{
}

// Closing a null reader does nothing. removeDatabase wants no QSqlDatabase object left on the
// connection, and the temporary in the line before it is gone by then.
RunHistory::Database::~Database()
{
    sqlite3_close_v2(reader);
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

QString RunHistory::Database::filePath() const
{
    return directory.isEmpty() ? QString() : directory + RunHistory::FileName;
}

// May be called with nothing open. It keeps notice for the caller and leaves the Qt connection
// registered, so that open can use it again. The lock in hold goes only after the reader that
// relied on it.
void RunHistory::Database::close()
{
    opened = false;
    empty = false;
    sqlite3_close_v2(reader);
    reader = nullptr;
    hold.release();
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::database(connection, false).close();
}

bool RunHistory::Database::open(HistoryError *error)
{
    if (opened)
        return true;
    // Failures reported here leave openError empty, so run never takes a refused file for a
    // damaged one and moves it aside.
    const auto fail = [error](const QString &text) {
        *error = {HistoryError::Kind::Unwritable, text};
        return false;
    };
    if (directory.isEmpty())
        return fail(QStringLiteral("no directory for the run history"));
    // Without the final slash, path() below gives the parent directory; with it, it would give the
    // directory itself.
    const QString dir = directory.chopped(1);
    if (!QFileInfo(dir).isDir()) {
        // State is private to the user, as the batch file's directory is.
        QDir().mkpath(QFileInfo(dir).path());
        // EEXIST passes because another process may have created the directory meanwhile; the next
        // test tells whether it is one. The mode 0700 covers this last directory, not the parents
        // mkpath makes.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create %1: %2").arg(dir, ErrnoText(errno)));
        if (!QFileInfo(dir).isDir())
            return fail(
                QStringLiteral("cannot create %1: a file of that name is in the way").arg(dir));
    }
    // The directory is judged before the files in it and before anything is created there.
    if (const QString why = UntrustedReason(dir); !why.isEmpty())
        return fail(why);
    const QString path = filePath();
    for (const char *suffix : HistoryFileSuffixes)
        if (const QString why = NotOwnFileReason(path + QLatin1String(suffix)); !why.isEmpty())
            return fail(why);
    // Creating the file ahead of SQLite fixes its mode from the start; SQLite takes an empty file
    // as a new database and gives its log files the same mode.
    if (QString why; !CreatePrivateDatabase(path, &why))
        return fail(why);
    // Only a message replaces notice, so what moveAside said outlives the reopening that follows
    // it.
    if (const QString told = MakeHistoryPrivate(path); !told.isEmpty())
        notice = told;
    RestoreCompanionModes(path);
    struct stat st {};
    // Root could write it all the same; no write bit means hands off, as for the batch file.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !(st.st_mode & S_IWUSR))
        return fail(QStringLiteral("%1 is read-only. Fix: chmod u+w %1").arg(path));

    // After a close the registered connection is used again. The false stops the lookup from
    // opening it before name and options are set.
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isValid())
        return fail(QStringLiteral("the SQLite driver of Qt (QSQLITE) is not installed"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    QSqlError sqlError;
    if (!db.open()) {
        sqlError = db.lastError();
    } else {
        // WAL lets the reading connection work beside a writer. synchronous is a setting of the
        // connection, not of the file, so each open sets it. The reader comes last and finds the
        // finished schema.
        QSqlQuery query(db);
        if (exec(query, "PRAGMA journal_mode=WAL", &sqlError) &&
            exec(query, "PRAGMA synchronous=FULL", &sqlError) && upgradeSchema(db, &sqlError) &&
            // The name in the bytes that Qt's driver gives SQLite, so that both connections
            // have the same file; only a file that is there: the checks were of this one.
            openReader(path, SQLITE_OPEN_READWRITE, &sqlError)) {
            opened = true;
            return true;
        }
    }
    *error = {kindOf(sqlError), QStringLiteral("cannot open %1: %2").arg(path, sqlError.text())};
    // run needs SQLite's code to recognise damage, and HistoryError carries only a kind and a
    // text.
    openError = sqlError;
    return false;
}

bool RunHistory::Database::openReader(const QString &name, int flags, QSqlError *sqlError)
{
    const int result =
        sqlite3_open_v2(name.toUtf8().constData(), &reader, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(reader, BusyTimeoutMs);
        return true;
    }
    *sqlError = SqliteError(reader, result, QStringLiteral("Error opening database"));
    // A failed open can still leave a handle that must be closed, but only after SqliteError has
    // used it.
    sqlite3_close_v2(reader);
    reader = nullptr;
    return false;
}

// Gives the damaged file a name with the time in it and leaves the path free for a new one. False
// means the rename failed and the file stays where it was.
bool RunHistory::Database::moveAside(const QString &why)
{
    close();
    const QString path = filePath();
    const QString aside = path + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path, aside))
        return false;
    // A log left under the old name could be taken for the new database's. It moves along, since
    // it may hold the last commits; a rename of a missing file fails without effect.
    for (const char *suffix : {"-wal", "-journal"})
        QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    // This file is only an index to the log, and SQLite builds it again.
    QFile::remove(path + QStringLiteral("-shm"));
    notice = QStringLiteral("The run history %1 could not be read (%2); it was moved aside to %3 "
                            "and a new one was started. Until it knows of a run today, a batch's "
                            "LastBatch mark alone tells whether it ran today.")
                 .arg(path, why, aside);
    return true;
}

// Runs work at most twice, the second time only on a new database after the damaged one was moved
// aside. On success the connection stays open for the next call. error may be null.
bool RunHistory::Database::run(const QString &what, const Work &work, HistoryError *error)
{
    if (readOnly) {
        if (error)
            *error = {HistoryError::Kind::Unwritable,
                      QStringLiteral("%1 %2: it is open for reading only").arg(what, filePath())};
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        HistoryError failure;
        // Cleared for each attempt, so an earlier failure does not count as this one's.
        openError = QSqlError();
        QSqlError sqlError;
        if (open(&failure)) {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            if (work(db, &sqlError))
                return true;
            failure = {kindOf(sqlError),
                       QStringLiteral("%1 %2: %3").arg(what, filePath(), sqlError.text())};
        } else {
            sqlError = openError;
        }
        close();
        if (attempt == 0 && isDamaged(sqlError) && moveAside(sqlError.text()))
            continue;
        if (error)
            *error = failure;
        return false;
    }
}

bool RunHistory::Database::read(const QString &what, const ReadWork &work, HistoryError *error)
{
    if (readOnly)
        return readOnlyRead(what, work, error);
    // The lambda looks up reader when it is called, so a second attempt gets the connection to the
    // new file.
    return run(
        what, [&](QSqlDatabase &, QSqlError *sqlError) { return work(reader, sqlError); }, error);
}

// Returns true without calling work when there is no history, so callers must have their results
// set to empty beforehand. Otherwise a refusal by the checks and an error from SQLite are told
// apart by whether refusal has text.
bool RunHistory::Database::readOnlyRead(const QString &what, const ReadWork &work,
                                        HistoryError *error)
{
    QString refusal;
    QSqlError sqlError;
    if (opened || openReadOnly(&refusal, &sqlError)) {
        // Nothing to read yet; the next read looks again.
        if (empty) {
            // Also clears empty, so that the next read does not rely on this answer.
            close();
            return true;
        }
        // Set only once there is something to read; later reads then skip openReadOnly.
        opened = true;
        if (work(reader, &sqlError))
            return true;
    }
    close();
    if (!error)
        return false;
    if (!refusal.isEmpty()) {
        *error = {HistoryError::Kind::Unwritable, refusal};
        return false;
    }
    QString text = QStringLiteral("%1 %2: %3").arg(what, filePath(), sqlError.text());
    // Left as it is for the scheduler, which moves it aside.
    if (isDamaged(sqlError))
        text += QStringLiteral(" (the file is damaged; the next scan moves it aside and starts a "
                               "new history)");
    *error = {kindOf(sqlError), text};
    return false;
}
