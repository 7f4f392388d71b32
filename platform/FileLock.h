#pragma once

#include <QString>
#include <chrono>

// An advisory lock (flock) on a file of ours, released when the object ends or the process
// dies, whatever way it dies. The holder's process id is written into the file, so that
// whoever finds it taken can say who holds it.
class FileLock {
public:
    enum class Outcome { Acquired, Busy, Failed };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock, waiting at most wait for its holder to let it go (zero: not at all).
    // The file is made (mode 0600) when missing. It must be a regular file of this user's,
    // opened without following a link: anything else there (a link, a directory, a FIFO,
    // another user's file) could be held or swapped by someone else, so it fails.
    // Failed: error() says why, as in "it is a symbolic link".
    Outcome acquire(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    void release();
    bool held() const { return m_fd >= 0; }

    // The process id the holder wrote, or 0 when there is none to read.
    qint64 holderPid() const;
    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

// What a user must hear when lock could not be taken (Outcome::Failed): the file, why, and
// the fix, as in "cannot take the lock /d/.x.lock (it is a symbolic link). ...".
QString LockFailureText(const FileLock &lock);
