/*
 * Moves ends that a command's watcher left as files beside the database into the rows of their
 * runs. settleLateEnds lists the files named after the database and a run's id, and takes each
 * through readWhole, parse and moveIn in turn. The checks come first, so bytes are read from a
 * regular file of this user's, and a row changes only on a complete and matching end. A file goes
 * once its end is settled or found unreadable. It stays when it could not be opened as this user's
 * own, or when the database failed, so a later scan meets it again.
 */
#include "history/RunHistory.h"

#include "history/HistoryDatabase.h"
#include "history/watcher/LateEndFormat.h"
#include "platform/ChildWait.h"
#include "platform/DateTimeText.h"
#include "platform/ErrnoText.h"
#include "store/FileTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The ends that watchers could not record in their rows and left beside the history
// (history/watcher/LateEndFormat.h), moved into the rows by the next scan.

namespace {

// The most a watcher writes: the kept output and a few lines.
constexpr qint64 MostBytes = 64 * 1024 + 16 * 1024;

// What one file says. The id, pid and pidStart together name the row: in a history that was
// replaced, the same id may belong to another run. An exit status or signal the file does not give
// stays unset and is stored as NULL.
struct LateEnd {
    qint64 id = 0;
    qint64 pid = 0;
    qint64 pidStart = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    std::optional<int> exitStatus;
    std::optional<int> signal;
    qint64 timedOut = 0; // the limit that ended it, in seconds
    QString section;
    QString macro;
    QByteArray output;
};

// The keys whose values are plain 64-bit numbers, with the field each one fills, so parse handles
// them in one loop. A new number needs just a field and a line here.
const std::pair<const char *, qint64 LateEnd::*> Numbers[] = {
    {"id", &LateEnd::id},
    {"pid", &LateEnd::pid},
    {"pid_start", &LateEnd::pidStart},
    {"start_ms", &LateEnd::startMs},
    {"end_ms", &LateEnd::endMs},
    {"timed_out", &LateEnd::timedOut},
};

// The file's bytes, read without following a link; none with *why.
std::optional<QByteArray> readWhole(const QString &path, QString *why)
{
    // O_NONBLOCK keeps the scan from hanging: without it, opening a named pipe would wait for a
    // writer. What was opened is judged afterwards, by fstat.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = ErrnoText(errno);
        return std::nullopt;
    }
    QByteArray bytes;
    struct stat st {};
    // Judged by the descriptor rather than the path, so the file that passes is the very file that
    // is read, even if the name is given to another meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        *why = QStringLiteral("not a regular file of this user's");
    } else if (st.st_size > MostBytes) {
        *why = QStringLiteral("larger than a watcher writes");
    } else {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        // One read may give fewer bytes than asked for, so it goes on until the size fstat gave is
        // reached. An interrupted read is tried again; the end of the file or an error stops the
        // loop.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // Drops the places no read filled. If the file was cut short, parse sees that the output
        // is shorter than its stated length.
        bytes.truncate(done);
    }
    ::close(fd);
    // The reason doubles as the failure flag, so *why must be empty when the method is called.
    if (!why->isEmpty())
        return std::nullopt;
    return bytes;
}

// The format is a fixed first line, then lines of a key, a blank and a value, and last "output N"
// with N raw bytes up to the end of the file. Success is returned from the output line alone, so a
// file that stops before it is refused. Unknown keys are passed over.
std::optional<LateEnd> parse(const QByteArray &bytes, QString *why)
{
    LateEnd end;
    qsizetype at = 0;
    const auto nextLine = [&](QByteArray *line) {
        const qsizetype newline = bytes.indexOf('\n', at);
        if (newline < 0)
            return false;
        *line = bytes.mid(at, newline - at);
        at = newline + 1;
        return true;
    };
    QByteArray line;
    bool ok = nextLine(&line) && line == LateEndFormat::Head;
    while (ok && nextLine(&line)) {
        const qsizetype blank = line.indexOf(' ');
        const QByteArray key = line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        // A value that is no number clears ok, which ends the loop at its next test and so refuses
        // the whole file.
        for (const auto &[name, field] : Numbers)
            if (key == name)
                end.*field = value.toLongLong(&ok);
        if (key == "section")
            end.section = QString::fromUtf8(value);
        else if (key == "macro")
            end.macro = QString::fromUtf8(value);
        else if (key == "exit_status")
            end.exitStatus = value.toInt(&ok);
        else if (key == "signal")
            end.signal = value.toInt(&ok);
        else if (key == "output") {
            // The output is taken by length because it may hold newlines itself. The count must
            // match exactly: "output 5" before 3 bytes is refused. A count that is no number
            // converts to 0 and would match an empty rest, hence the test of ok after the
            // conversion.
            if (value.toLongLong(&ok) != bytes.size() - at || !ok)
                break;
            end.output = bytes.mid(at);
            return end;
        }
    }
    *why = QStringLiteral("it is not an end as a watcher writes it");
    return std::nullopt;
}

// "ended with exit status 5", "killed by signal 9 (Killed)", "timed out after 60 s".
QString endText(const LateEnd &end)
{
    // The time limit is looked at first, so a command that was killed for exceeding it is reported
    // as timed out and not by the signal.
    if (end.timedOut > 0)
        return QString::fromStdString(TimedOutText(int(end.timedOut)));
    if (end.signal)
        return QStringLiteral("killed by signal %1 (%2)")
            .arg(*end.signal)
            .arg(QString::fromLocal8Bit(::strsignal(*end.signal)));
    return QStringLiteral("ended with exit status %1").arg(end.exitStatus.value_or(0));
}

enum class MoveIn { Recorded, AlreadyThere, RowGone, Failed };

// Completes the row the watcher took, if it is still there and not ended.
MoveIn moveIn(QSqlDatabase &db, const LateEnd &end, const QString &failure, QSqlError *sqlError)
{
    // A row already marked interrupted is completed too, as settleInterrupted may have marked it
    // before this file was met. An ended row is left as it is.
    QSqlQuery update(db);
    update.prepare(QStringLiteral(
        "UPDATE runs SET state = 'ended', end_ms = ?, exit_status = ?, signal = ?, output = ?, "
        "failure = ? WHERE id = ? AND pid = ? AND pid_start = ? AND state IN ('started', "
        "'interrupted')"));
    update.addBindValue(end.endMs);
    update.addBindValue(end.exitStatus ? QVariant(*end.exitStatus) : QVariant());
    update.addBindValue(end.signal ? QVariant(*end.signal) : QVariant());
    // A null byte array would bind as NULL; an end without output stores an empty value instead.
    update.addBindValue(end.output.isNull() ? QByteArray("") : end.output);
    update.addBindValue(failure);
    const QVariantList row{end.id, end.pid, end.pidStart};
    for (const QVariant &value : row)
        update.addBindValue(value);
    if (!update.exec()) {
        *sqlError = update.lastError();
        return MoveIn::Failed;
    }
    if (update.numRowsAffected() == 1)
        return MoveIn::Recorded;
    // No row changed, which has two causes: the run is already ended, or no row has this id and
    // process. The second query tells them apart.
    QSqlQuery there(db);
    there.prepare(QStringLiteral("SELECT 1 FROM runs WHERE id = ? AND pid = ? AND pid_start = ?"));
    for (const QVariant &value : row)
        there.addBindValue(value);
    if (!there.exec()) {
        *sqlError = there.lastError();
        return MoveIn::Failed;
    }
    return there.next() ? MoveIn::AlreadyThere : MoveIn::RowGone;
}

} // namespace

std::vector<RunHistory::LateEndNotice> RunHistory::settleLateEnds(HistoryError *error)
{
    std::vector<LateEndNotice> notices;
    // Through the open database: its directory has passed the checks.
    m_db->run(
        QStringLiteral("cannot record a late end in"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            const QFileInfo history(m_db->filePath());
            const QString prefix = history.fileName() + QLatin1String(LateEndFormat::Infix);
            // System and Hidden bring in pipes, broken links and the like, so that anything
            // bearing such a name is looked at and reported rather than passed over.
            const QStringList names =
                QDir(history.path())
                    .entryList({prefix + u'*'}, QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot);
            for (const QString &name : names) {
                bool isId = false;
                const qint64 id = name.mid(prefix.size()).toLongLong(&isId);
                if (!isId)
                    continue; // one a watcher is writing
                const QString path = history.path() + u'/' + name;
                QString why = NotOwnFileReason(path);
                const std::optional<QByteArray> bytes =
                    why.isEmpty() ? readWhole(path, &why) : std::nullopt;
                if (!bytes) {
                    // Some reasons already begin with the path; it is put in front of the others,
                    // so the notice names the file once.
                    notices.push_back({QStringLiteral("An end that a command's watcher left was "
                                                      "not read: %1")
                                           .arg(why.startsWith(path) ? why : path + u' ' + why),
                                       true});
                    continue;
                }
                std::optional<LateEnd> end = parse(*bytes, &why);
                // The id in the name and the one inside must agree, or the end could complete the
                // wrong run.
                if (end && end->id != id) {
                    end.reset();
                    why = QStringLiteral("it names another run");
                }
                if (!end) {
                    QFile::remove(path);
                    notices.push_back({QStringLiteral("The end that a command's watcher left in %1 "
                                                      "could not be read (%2); it was removed.")
                                           .arg(path, why)});
                    continue;
                }
                const QString text = endText(*end) + QStringLiteral("; recorded late");
                // A success stores an empty failure text. Exit status 5 stores "ended with exit
                // status 5; recorded late".
                const bool success =
                    !end->signal && end->exitStatus.value_or(0) == 0 && end->timedOut == 0;
                switch (moveIn(db, *end, success ? QStringLiteral("") : text, sqlError)) {
                case MoveIn::Failed:
                    // Stops before the file is removed, so its end is not lost. The notices
                    // gathered so far are still returned.
                    return false;
                case MoveIn::Recorded:
                    notices.push_back(
                        {QStringLiteral("%1: %2: %3").arg(end->section, end->macro, text)});
                    break;
                case MoveIn::AlreadyThere:
                    break;
                case MoveIn::RowGone:
                    notices.push_back(
                        {QStringLiteral("%1: %2: %3; not recorded: its run, started %4, is no "
                                        "longer in the run history %5 (it was moved aside or "
                                        "replaced)")
                             .arg(end->section, end->macro, endText(*end),
                                  StampText(QDateTime::fromMSecsSinceEpoch(end->startMs)),
                                  m_db->filePath())});
                    break;
                }
                // Comes after the row was dealt with: a scan stopped between the two finds the
                // file again and gets AlreadyThere, which drops it without a second notice.
                QFile::remove(path);
            }
            return true;
        },
        error);
    return notices;
}
