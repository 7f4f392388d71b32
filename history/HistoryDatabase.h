#pragma once

#include "history/RunHistory.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <functional>

// The connection behind a RunHistory: opening it with the checks the file must pass, the
// schema and its upgrade from older histories, and the handling of a damaged file.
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

private:
    QSqlError openError; // of the last open that SQLite failed
    bool open(HistoryError *error);
    void close();
    bool moveAside(const QString &why);
};
