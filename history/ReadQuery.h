#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// A failure of SQLite on db, worded as Qt's SQLite driver words it: SQLite's message, then
// what failed ("Unable to fetch row"); code (SQLite's result code) as the native code.
QSqlError SqliteError(sqlite3 *db, int code, const QString &what);

// One statement read through SQLite's own interface, row by row, without a copy of the rows.
// Values are bound in order (texts as texts, anything else as a 64-bit integer). A failure
// (to prepare, to bind, to step) sets *sqlError once and ends the rows. The values of a
// column are valid until the next call of next(); the statement ends with the object.
class ReadQuery {
public:
    ReadQuery(sqlite3 *db, const QString &sql, const QVariantList &values, QSqlError *sqlError);
    ~ReadQuery();
    ReadQuery(const ReadQuery &) = delete;
    ReadQuery &operator=(const ReadQuery &) = delete;

    // Steps to the next row: false after the last one and after a failure.
    bool next();
    // Whether the statement failed; false once every row was read.
    bool failed() const { return m_failed; }

    bool isNull(int column) const;
    qint64 integer(int column) const;
    // A null column gives a null text, an empty one an empty text.
    QString text(int column) const;
    QByteArray bytes(int column) const;
    // Whether the column holds exactly text, without a copy.
    bool textEquals(int column, QLatin1StringView text) const;

private:
    void fail(int code, const char *what);
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    QSqlError *m_error;
    bool m_failed = false;
    bool m_ended = false;
};
