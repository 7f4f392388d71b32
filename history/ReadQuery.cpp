/*
 * Runs one SQLite statement and hands out its rows and columns, turning SQLite's result codes into
 * Qt's errors. The constructor prepares and binds, next() steps, and the column methods read the
 * row it stopped at. A failure at any stage also ends the rows, so a caller can loop on next() and
 * ask failed() once afterwards.
 */
#include "history/ReadQuery.h"

#include <sqlite3.h>

#include <cstring>

// SQLite keeps the message of the latest call on the connection, so this must come before any
// other call on db.
QSqlError SqliteError(sqlite3 *db, int code, const QString &what)
{
    return QSqlError(what, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(code));
}

ReadQuery::ReadQuery(sqlite3 *db, const QString &sql, const QVariantList &values,
                     QSqlError *sqlError)
    : m_db(db), m_error(sqlError)
{
    const QByteArray utf8 = sql.toUtf8();
    const int prepared =
        sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_statement, nullptr);
    if (prepared != SQLITE_OK) {
        fail(prepared, "Unable to execute statement");
        return;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values[i];
        int bound = SQLITE_OK;
        if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, which is
            // gone at the end of this block.
            bound = sqlite3_bind_text(m_statement, i + 1, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
        } else {
            bound = sqlite3_bind_int64(m_statement, i + 1, value.toLongLong());
        }
        if (bound != SQLITE_OK) {
            fail(bound, "Unable to bind parameters");
            return;
        }
    }
}

ReadQuery::~ReadQuery()
{
    sqlite3_finalize(m_statement);
}

void ReadQuery::fail(int code, const char *what)
{
    m_failed = m_ended = true;
    *m_error = SqliteError(m_db, code, QString::fromLatin1(what));
}

bool ReadQuery::next()
{
    // Stepping a statement that was reset would start it again from its first row.
    if (m_ended)
        return false;
    const int stepped = sqlite3_step(m_statement);
    if (stepped == SQLITE_ROW)
        return true;
    m_ended = true;
    // Takes the error message before the reset below, which is itself a call on the connection.
    if (stepped != SQLITE_DONE)
        fail(stepped, "Unable to fetch row");
    // Ends the read transaction now rather than with the object.
    sqlite3_reset(m_statement);
    return false;
}

bool ReadQuery::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 ReadQuery::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString ReadQuery::text(int column) const
{
    // The pointer first, then its length, as SQLite asks.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

// SQLite gives a null pointer for an empty blob as for NULL, so both come out as a null array;
// isNull() tells them apart.
QByteArray ReadQuery::bytes(int column) const
{
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(blob, sqlite3_column_bytes(m_statement, column));
}

bool ReadQuery::textEquals(int column, QLatin1StringView text) const
{
    const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // Lengths are compared first, so memcmp stays within both texts; NULL equals nothing.
    return value && sqlite3_column_bytes(m_statement, column) == text.size() &&
           std::memcmp(value, text.data(), size_t(text.size())) == 0;
}
