#pragma once

#include "history/RunHistory.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <functional>

struct sqlite3;

// The connection behind a RunHistory: opening it with the checks the file must pass, the
// schema and its upgrade from older histories, and the handling of a damaged file.
// Writes go through Qt's driver; reads through a second connection to the same file by
// SQLite's own interface, since Qt's driver copies each row into a cache of QVariants first,
// which a listing of thousands of runs feels. Both are opened and closed together.
struct RunHistory::Database {
    explicit Database(const QString &directory);
    ~Database();

    QString directory; // ends in "/"; empty for none
    QString connection;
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
    bool run(const QString &what, const Work &work, QString *error);

    // The same for reads: work gets the reading connection and sets *sqlError (as Qt's
    // driver words it) when a statement fails.
    using ReadWork = std::function<bool(sqlite3 *, QSqlError *)>;
    template <typename Error> bool read(const QString &what, const ReadWork &work, Error *error)
    {
        return run(
            what, [&](QSqlDatabase &, QSqlError *sqlError) { return work(reader, sqlError); },
            error);
    }

private:
    QSqlError openError; // of the last open that SQLite failed
    sqlite3 *reader = nullptr;
    bool open(HistoryError *error);
    bool openReader(const QString &path, QSqlError *sqlError);
    void close();
    bool moveAside(const QString &why);
};
