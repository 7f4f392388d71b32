#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// Counts the opens of one file by anyone, through inotify: how often a refresh reads it.
// Watches the file the path names now; a file swapped in later by rename is not seen. The
// closes are watched too, though not counted: inotify merges an event into the one before it
// when the two are alike, so that opens alone would count as one until the next take().
class FileOpenCounter {
public:
    explicit FileOpenCounter(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE))
    {
    }
    ~FileOpenCounter() { ::close(m_fd); }
    FileOpenCounter(const FileOpenCounter &) = delete;
    FileOpenCounter &operator=(const FileOpenCounter &) = delete;

    bool valid() const { return m_fd >= 0 && m_watch >= 0; }
    // The opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                p += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int m_fd;
    int m_watch;
};
