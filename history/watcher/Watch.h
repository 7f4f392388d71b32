#pragma once

// The parts of quorvandelith-watch (RunWatcher.cpp) that speak to the run history. No Qt.

#include <string>
#include <sys/types.h>

// How the command ended.
struct CommandEnd {
    int status = 0; // as waitpid gives it
    long long endMs = 0;
    std::string output;    // the kept tail
    int timedOutAfter = 0; // the limit in seconds, when it passed and ended the command
};

// The run's row as the watcher took it, and the history file it was in.
struct TakenRow {
    long long id = 0;
    long long pid = 0;
    long long pidStart = 0;
    long long startMs = 0;
    std::string section;
    std::string macro;
    dev_t device = 0;
    ino_t inode = 0;
};

// What a try at recording the end came to.
enum class Outcome {
    Done,
    Retry,  // the history may take it later: busy, locked, read-only, full, ...
    GiveUp, // it never will: refused as the scheduler refuses it, replaced, gone, its row gone
};

// "exit status 3", "killed by signal 9 (Killed)"; empty for exit status 0.
std::string FailureText(int status);
// The run's failure: "timed out after N s" once its limit ended it, else FailureText.
std::string FailureText(const CommandEnd &end);

// Why the scheduler would not write the history file, judged as it judges it: its directory
// may be changed by other users, the file or a companion (-wal, -shm, -journal) is a link,
// not a regular file, another user's or writable by others, or the file has no owner write
// bit (also for root). Empty when it would write it. *mendable: only the write bit is missing.
std::string HistoryRefusal(const std::string &file, bool *mendable);

// One connection to the history at a time, opened per call and never through a link. A busy
// database is waited for up to busyMs, less when a signal is pending on stopFd (-1: none).
class WatchedHistory {
public:
    WatchedHistory(std::string file, int busyMs, int stopFd);

    // Takes begun row id for this process, so that the history sees it running while this
    // process lives and tells a killed watcher by the row. False with *why when it cannot.
    bool take(long long id, TakenRow *row, std::string *why);
    // Completes the taken row with the end, exit status or signal, output and failure text.
    Outcome finish(const TakenRow &row, const CommandEnd &end, std::string *why);

    int busyMs() const { return m_busyMs; }
    int stopFd() const { return m_stopFd; }

private:
    std::string m_file;
    int m_busyMs;
    int m_stopFd;
};

// Leaves the end beside the history (LateEndFormat.h): written to a new file of mode 0600,
// synced and renamed into place, so the name never shows a partial file nor leads through a
// link. The file's path, or empty with *why.
std::string LeaveLateEnd(const std::string &historyFile, const TakenRow &row, const CommandEnd &end,
                         std::string *why);
