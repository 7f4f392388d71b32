/*
 * Ties a begun row of the runs table to this process and later writes the command's end into that
 * row through SQLite. take() stores the process id and start ticks in the row and fills a TakenRow
 * that also notes the file's device and inode. finish() needs that TakenRow: it gives up on a
 * replaced file and matches the row by id, pid and start ticks. Both ask HistoryRefusal first,
 * then use a Connection of their own that closes on return. While the database is busy, the
 * handler reads the wait limit and the stop descriptor from the WatchedHistory passed as its
 * context.
 */
#include "Watch.h"

#include "platform/ChildWait.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int BusyPollMs = 50;

// Field 22 of /proc/self/stat: when this process started, in clock ticks after boot; the
// history tells a process from a later one with the same id by it.
long long startTicks()
{
    // 0 stands for unknown. take() puts the same value in the row and in TakenRow, so finish()
    // still finds the row by it.
    FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return 0;
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    // The process name in field 2 may itself hold spaces and parentheses, so counting starts at
    // the last ')'.
    const char *field = std::strrchr(text, ')');
    if (!field)
        return 0;
    // After the name: state is field 3, start time field 22.
    for (int n = 2; n < 22 && field; ++n)
        field = std::strchr(field + 1, ' ');
    // Twenty steps from the ')' end on the space before field 22; field is null when the text has
    // fewer fields.
    return field ? std::atoll(field + 1) : 0;
}

// The user's primary group, with no one else listed in it (store/FileTrust's judgement).
bool isPrivateGroupOf(gid_t gid, uid_t uid)
{
    // Both lookups put their strings in this buffer. A failed lookup, also for want of room,
    // counts as not private.
    std::vector<char> buffer(65536);
    passwd user{};
    passwd *foundUser = nullptr;
    if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser ||
        user.pw_gid != gid)
        return false;
    // Copied, because getgrgid_r below overwrites the buffer that pw_name points into.
    const std::string name = user.pw_name;
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

// Whether another user may change path (followed): empty when not.
std::string untrusted(const std::string &path, const struct stat &st)
{
    const std::string head = path + " may be changed by other users (";
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return head + "it belongs to the user " + std::to_string(st.st_uid) + ")";
    if (st.st_mode & S_IWOTH)
        return head + "it is writable by every user)";
    // The group is looked up only when its write bit is set. A directory of mode 0775 passes if
    // its group is private to the user; 0777 has already been refused above.
    if ((st.st_mode & S_IWGRP) && !isPrivateGroupOf(st.st_gid, ::geteuid()))
        return head + "it is writable by the group " + std::to_string(st.st_gid) + ")";
    return {};
}

// Whether path, if there, is a regular file of this user's that no one else may change.
std::string notOwnFile(const std::string &path)
{
    // lstat sees a link itself, not its target. A path that cannot be examined passes: companions
    // are often absent, and a missing history fails later, at the open in take() or the stat in
    // finish().
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return path + " is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (st.st_uid != ::geteuid())
        return path + " belongs to the user " + std::to_string(st.st_uid);
    return untrusted(path, st);
}

// SQLite passes how often it has already called for the same lock. 1 makes it try again, 0 makes
// the statement fail as busy.
int waitWhileBusy(void *context, int count)
{
    const auto *history = static_cast<const WatchedHistory *>(context);
    // Checked in whole steps: with busyMs 120, counts 0, 1 and 2 wait 50 ms each, and count 3
    // gives up because 150 >= 120.
    if (count * BusyPollMs >= history->busyMs())
        return 0;
    // A stop asked for meanwhile ends the wait: the end goes beside the history instead.
    pollfd stop{history->stopFd(), POLLIN, 0};
    // The poll is also the sleep between tries. Without a stop descriptor it watches nothing and
    // only times out; a timeout or an interrupted poll means another try.
    return ::poll(&stop, history->stopFd() >= 0 ? 1 : 0, BusyPollMs) > 0 ? 0 : 1;
}

// One connection, closed with the object.
class Connection {
public:
    Connection(const std::string &file, WatchedHistory *history)
    {
        // There is no create flag, so a missing history is an error and not a new empty database.
        // After a failure m_open stays false and run() refuses, while the handle is kept for its
        // message and closed by the destructor.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_handler(m_db, waitWhileBusy, history);
        // The setting belongs to the connection, not the file, so it is made at each opening. It
        // has SQLite sync at commit, so that a recorded end outlasts a power cut.
        m_open =
            sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    std::string error() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }
    // An UPDATE that matches no row still succeeds, so callers need this count to tell whether
    // their row was there.
    int changes() const { return sqlite3_changes(m_db); }

    // Runs sql with values bound by bind; row is called for each row.
    template <typename Bind, typename Row> bool run(const char *sql, Bind bind, Row row)
    {
        sqlite3_stmt *statement = nullptr;
        if (!m_open || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bind(statement);
        int rc = SQLITE_ROW;
        // An UPDATE yields no rows and ends at the first step. The last result is kept past the
        // finalize, which must run after errors too.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }
    template <typename Bind> bool run(const char *sql, Bind bind)
    {
        return run(sql, bind, [](sqlite3_stmt *) {});
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_open = false;
};

std::string columnText(sqlite3_stmt *statement, int column)
{
    // A NULL column gives a null pointer, from which no std::string may be made. The text is
    // copied because SQLite's buffer lasts only until the next step.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? text : "";
}

} // namespace

std::string FailureText(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return {};
}

std::string FailureText(const CommandEnd &end)
{
    // The limit comes first because a command ended by it usually shows just a signal in its
    // status. finish() still stores that signal in its own column.
    return end.timedOutAfter > 0 ? TimedOutText(end.timedOutAfter) : FailureText(end.status);
}

std::string HistoryRefusal(const std::string &file, bool *mendable)
{
    *mendable = false;
    // "runs.db" gives ".", "/runs.db" gives "/" and "/a/b/runs.db" gives "/a/b".
    const size_t slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : file.substr(0, slash);
    struct stat st {};
    if (::stat(directory.c_str(), &st) == 0)
        if (std::string why = untrusted(directory, st); !why.empty())
            return why;
    // SQLite treats the companions as part of the database, so they must pass the same test as the
    // file, which the empty suffix stands for.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        if (std::string why = notOwnFile(file + suffix); !why.empty())
            return why;
    // Root could write it all the same; no write bit means hands off, as for the scheduler.
    if (::stat(file.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
        *mendable = true;
        return file + " is read-only";
    }
    return {};
}

WatchedHistory::WatchedHistory(std::string file, int busyMs, int stopFd)
    : m_file(std::move(file)), m_busyMs(busyMs), m_stopFd(stopFd)
{
}

bool WatchedHistory::take(long long id, TakenRow *row, std::string *why)
{
    bool mendable = false;
    if (*why = HistoryRefusal(m_file, &mendable); !why->empty())
        return false;
    Connection db(m_file, this);
    row->id = id;
    row->pid = ::getpid();
    row->pidStart = startTicks();
    // The state test and the change are one statement, so a row that ended in between is not
    // taken.
    const bool taken =
        db.run("UPDATE runs SET pid = ?, pid_start = ?, watched = 1 WHERE id = ? AND state = "
               "'started'",
               [&](sqlite3_stmt *s) {
                   sqlite3_bind_int64(s, 1, row->pid);
                   sqlite3_bind_int64(s, 2, row->pidStart);
                   sqlite3_bind_int64(s, 3, id);
               });
    if (!taken) {
        *why = db.error();
        return false;
    }
    if (db.changes() != 1) {
        *why = "run " + std::to_string(id) + " is no begun run there";
        return false;
    }
    // The row is already taken here, so a failed read does not undo that; the section, macro and
    // start time then keep the values they came with.
    db.run(
        "SELECT section, macro, start_ms FROM runs WHERE id = ?",
        [&](sqlite3_stmt *s) { sqlite3_bind_int64(s, 1, id); },
        [&](sqlite3_stmt *s) {
            row->section = columnText(s, 0);
            row->macro = columnText(s, 1);
            row->startMs = sqlite3_column_int64(s, 2);
        });
    struct stat st {};
    // finish() compares these to notice that another file has come to stand under the same path.
    if (::stat(m_file.c_str(), &st) == 0) {
        row->device = st.st_dev;
        row->inode = st.st_ino;
    }
    return true;
}

Outcome WatchedHistory::finish(const TakenRow &row, const CommandEnd &end, std::string *why)
{
    bool mendable = false;
    // A missing write bit may be given back, so it is worth another try; the other refusals are
    // final.
    if (*why = HistoryRefusal(m_file, &mendable); !why->empty())
        return mendable ? Outcome::Retry : Outcome::GiveUp;
    struct stat st {};
    if (::stat(m_file.c_str(), &st) != 0) {
        // Saved before the string work below, which may change errno.
        const int error = errno;
        *why = m_file + ": " + std::strerror(error);
        return error == ENOENT ? Outcome::GiveUp : Outcome::Retry;
    }
    // A file put in its place could hold an unrelated run under the same id.
    if (st.st_dev != row.device || st.st_ino != row.inode) {
        *why = m_file + " is another file than the one that held the run";
        return Outcome::GiveUp;
    }
    Connection db(m_file, this);
    const int status = end.status;
    const std::string failure = FailureText(end);
    // An 'interrupted' row is accepted too, so a run given up for dead still gets its real end. As
    // the state becomes 'ended', a second call matches nothing and gives GiveUp.
    const bool ran = db.run(
        "UPDATE runs SET state = 'ended', end_ms = ?, exit_status = ?, signal = ?, output = ?, "
        "failure = ? WHERE id = ? AND pid = ? AND pid_start = ? AND state IN ('started', "
        "'interrupted')",
        [&](sqlite3_stmt *s) {
            sqlite3_bind_int64(s, 1, end.endMs);
            // One of the two columns is NULL: exit status 3 stores 3 and NULL, a kill by signal 9
            // stores NULL and 9.
            if (WIFEXITED(status))
                sqlite3_bind_int(s, 2, WEXITSTATUS(status));
            else
                sqlite3_bind_null(s, 2);
            if (WIFSIGNALED(status))
                sqlite3_bind_int(s, 3, WTERMSIG(status));
            else
                sqlite3_bind_null(s, 3);
            // SQLITE_STATIC makes no copy; the output and failure outlive the statement, which
            // run() finalizes before returning. A blob keeps zero bytes and invalid text as they
            // are.
            sqlite3_bind_blob(s, 4, end.output.data(), int(end.output.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 5, failure.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 6, row.id);
            sqlite3_bind_int64(s, 7, row.pid);
            sqlite3_bind_int64(s, 8, row.pidStart);
        });
    if (!ran) {
        *why = db.error();
        return Outcome::Retry;
    }
    if (db.changes() != 1) {
        *why = "its row is no longer there";
        return Outcome::GiveUp;
    }
    return Outcome::Done;
}
