#pragma once

#include "history/HistoryFiles.h"
#include "history/RunHistory.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>

#include <functional>

struct sqlite3;

// The connection behind a RunHistory: opening it with the checks the file must pass, the
// schema and its upgrade from older histories, and the handling of a damaged file.
// Writes go through Qt's driver; reads through a second connection to the same file by
// SQLite's own interface, since Qt's driver copies each row into a cache of QVariants first,
// which a listing of thousands of runs feels. Both are opened and closed together.
// Read-only, only the reading connection is opened, and only when the database is there.
struct RunHistory::Database {
    Database(const QString &directory, bool readOnly);
    ~Database();

    QString directory; // ends in "/"; empty for none
    QString connection;
    const bool readOnly;
    bool opened = false;
    QString notice;

    QString filePath() const;

    // Runs work on the open connection (opening it first). work returns false with
    // *sqlError set when a statement fails. A database found damaged is moved aside and
    // work runs once more on a new one; any other failure closes the connection, so that
    // the next call opens the file afresh. what names the work in the error text ("cannot
    // write ...").
    using Work = std::function<bool(QSqlDatabase &, QSqlError *)>;
    bool run(const QString &what, const Work &work, HistoryError *error);

    // The same for callers that want the text alone.
    bool run(const QString &what, const Work &work, QString *error)
    {
        HistoryError failure;
        return textOnly(run(what, work, &failure), failure, error);
    }

    // The same for reads: work gets the reading connection and sets *sqlError (as Qt's
    // driver words it) when a statement fails. Read-only, work does not run at all when
    // there is no history yet, and a damaged one is a failure.
    using ReadWork = std::function<bool(sqlite3 *, QSqlError *)>;
    bool read(const QString &what, const ReadWork &work, HistoryError *error);
    bool read(const QString &what, const ReadWork &work, QString *error)
    {
        HistoryError failure;
        return textOnly(read(what, work, &failure), failure, error);
    }

private:
    static bool textOnly(bool ok, const HistoryError &failure, QString *error)
    {
        if (!ok && error)
            *error = failure.text;
        return ok;
    }
    QSqlError openError; // of the last open that SQLite failed
    sqlite3 *reader = nullptr;
    bool empty = false;  // read-only: there is no history to read
    SharedReadLock hold; // read-only: while the file is read without its log
    bool open(HistoryError *error);
    // name: the database's path, or its URI with SQLITE_OPEN_URI among flags.
    bool openReader(const QString &name, int flags, QSqlError *sqlError);
    // Fails with *refusal set when the files fail the checks, *sqlError when SQLite fails.
    bool openReadOnly(QString *refusal, QSqlError *sqlError);
    bool readOnlyRead(const QString &what, const ReadWork &work, HistoryError *error);
    void close();
    bool moveAside(const QString &why);
};

// For a reader of an older history, which it must not upgrade: the schema version this
// program writes, and for each column an upgrade adds that present lacks ", VALUE AS name",
// VALUE being what the upgrade gives it.
int CurrentSchemaVersion();
QString MissingColumnValues(const QSet<QString> &present);
