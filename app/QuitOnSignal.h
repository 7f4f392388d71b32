#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a call of QCoreApplication::quit() from the event loop,
// so that a logout or `kill` still runs the shutdown after exec() returns. One at a time.
class QuitOnSignal final : public QObject {
public:
    QuitOnSignal();
    ~QuitOnSignal() override;
    // False when the signals could not be caught; the program then runs without.
    bool isActive() const { return m_notifier != nullptr; }

private:
    QSocketNotifier *m_notifier = nullptr;
};
