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
    // The file is made (mode 0600) when missing. Failed: see error().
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
