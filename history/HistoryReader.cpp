#include "history/HistoryDatabase.h"
#include "history/ReadQuery.h"
#include "store/FileTrust.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <sys/stat.h>

// The history as the commands that only look open it: nothing on disk changes, not even the
// files SQLite makes beside a WAL database for its readers.

namespace {

// The longest wait for a writer that holds the file to let go: it copies its log in.
constexpr int HoldWaitMs = 5000;

bool exec(sqlite3 *db, const QString &sql, QSqlError *sqlError)
{
    const int result = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        *sqlError = SqliteError(db, result, QStringLiteral("Unable to execute statement"));
    return result == SQLITE_OK;
}

// Whether the statement gives a row.
std::optional<bool> hasRow(sqlite3 *db, const QString &sql, QSqlError *sqlError)
{
    ReadQuery query(db, sql, {}, sqlError);
    const bool row = query.next();
    if (query.failed())
        return std::nullopt;
    return row;
}

// A history of an older version shows its tables to this connection alone as this version
// has them, through views of its own that stand before the file's tables: what an upgrade
// would add, with the values it gives. *noTable: the file holds no runs at all.
bool showCurrentSchema(sqlite3 *db, QSqlError *sqlError, bool *noTable)
{
    QSet<QString> columns;
    {
        ReadQuery version(db, QStringLiteral("PRAGMA user_version"), {}, sqlError);
        if (version.next() && version.integer(0) >= CurrentSchemaVersion())
            return true;
        if (version.failed())
            return false;
        ReadQuery info(db, QStringLiteral("PRAGMA table_info(runs)"), {}, sqlError);
        while (info.next())
            columns.insert(info.text(1));
        if (info.failed())
            return false;
    }
    *noTable = columns.isEmpty();
    if (*noTable)
        return true;
    const std::optional<bool> seen = hasRow(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'seen'"),
        sqlError);
    if (!seen)
        return false;
    // In memory: a reader makes no file, not even a temporary one.
    QString views = QStringLiteral("PRAGMA temp_store = MEMORY; CREATE TEMP VIEW runs AS SELECT "
                                   "*%1 FROM main.runs;")
                        .arg(MissingColumnValues(columns));
    if (!*seen)
        views += QStringLiteral("CREATE TEMP VIEW seen (job_key, first_seen) AS SELECT job_key, "
                                "MIN(run_date) FROM runs WHERE job_key <> '' AND run_date <> '' "
                                "GROUP BY job_key;");
    return exec(db, views, sqlError);
}

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool RunHistory::Database::openReadOnly(QString *refusal, QSqlError *sqlError)
{
    empty = false;
    if (directory.isEmpty()) {
        *refusal = QStringLiteral("no directory for the run history");
        return false;
    }
    const QString dir = directory.chopped(1);
    const QString path = filePath();
    if (!exists(dir)) {
        empty = true;
        return true;
    }
    if (!QFileInfo(dir).isDir()) {
        *refusal = QStringLiteral("cannot read the run history: %1 is not a directory").arg(dir);
        return false;
    }
    if (const QString why = UntrustedReason(dir); !why.isEmpty()) {
        *refusal = why;
        return false;
    }
    for (const char *suffix : HistoryFileSuffixes) {
        if (const QString why = NotOwnFileReason(path + QLatin1String(suffix)); !why.isEmpty()) {
            *refusal = why;
            return false;
        }
    }
    if (!exists(path)) {
        empty = true;
        return true;
    }
    bool connected = false;
    if (exists(path + QStringLiteral("-wal")) && exists(path + QStringLiteral("-shm"))) {
        // A writer has it open, or left its log: read with the log, as every reader does.
        connected = openReader(path, SQLITE_OPEN_READONLY, sqlError);
    } else {
        // No connection has it open, and SQLite would make the log and its index for a
        // reader: the file alone is read, the hold keeping it from changing. (A log that a
        // crash left without its index is read once the scheduler has opened it again.)
        if (!hold.take(path, HoldWaitMs, refusal))
            return false;
        connected = openReader(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) +
                                   QStringLiteral("?immutable=1"),
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, sqlError);
    }
    return connected && showCurrentSchema(reader, sqlError, &empty);
}
