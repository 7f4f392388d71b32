#pragma once

#include <QString>

// The run history's files on disk, apart from what SQLite does with them: who may read them,
// and a reader's hold on the database file. They hold every command line and every kept
// output, which may carry passwords: only their owner may read them.

// The database and its companions, in the order they are looked at.
inline constexpr const char *HistoryFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

// Makes database as a new empty file of mode 0600, whatever the umask, never through a link;
// SQLite gives the companions it makes the database's mode. True when it is made or was
// there already (whatever it is: the caller judges it); false with *error set otherwise.
bool CreatePrivateDatabase(const QString &database, QString *error);

// Takes group and other bits from the database and its companions when they are regular files
// of this user's. Returns what to tell the user once ("The run history PATH could be read by
// other users (mode 0644); it is now private (0600)."), or the empty text when all were
// private already. The directory must be one that no other user may change.
QString MakeHistoryPrivate(const QString &database);

// A companion file SQLite made with the database's mode keeps that mode after the database
// is made writable again, and would keep the history read-only: gives it back its write bit.
void RestoreCompanionModes(const QString &database);

// A read lock on the bytes by which SQLite's connections share a database file, held while
// the object lives: no connection can take the file for itself meanwhile, as the last one to
// close a WAL database does to copy its log into the file. So a reader that reads the file
// alone (without the log and its index, which it must not create) never sees it change.
class SharedReadLock {
public:
    SharedReadLock() = default;
    ~SharedReadLock();
    SharedReadLock(const SharedReadLock &) = delete;
    SharedReadLock &operator=(const SharedReadLock &) = delete;

    // Waits up to timeoutMs for a writer that holds the file; false with *error set when it
    // cannot be taken. Never through a link.
    bool take(const QString &database, int timeoutMs, QString *error);
    void release();

private:
    int m_fd = -1;
};
