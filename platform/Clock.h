#pragma once

#include <QByteArray>
#include <QDateTime>

// Where the machine's own running time stood at a moment: the boot it belongs to and the
// milliseconds since that boot, suspend included. It never steps, so two readings of one
// boot tell how much time really passed between them, whatever the wall clock did.
struct BootTime {
    QByteArray BootId; // empty when unknown
    qint64 Ms = 0;
};

// The local wall clock, behind an interface so that the scan can be driven through
// any date and time in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual BootTime bootTime() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    BootTime bootTime() const override;
};

// A clock that stands still until told otherwise. set() and advanceSeconds() let time pass
// (the running time follows); step() changes the wall clock alone, as a user or a time
// service setting the clock does.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = {}) : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    BootTime bootTime() const override { return {QByteArrayLiteral("manual-clock"), m_bootMs}; }
    void set(const QDateTime &when)
    {
        if (m_now.isValid() && when.isValid())
            m_bootMs += m_now.msecsTo(when);
        m_now = when;
    }
    void advanceSeconds(qint64 seconds) { set(m_now.addSecs(seconds)); }
    void step(const QDateTime &when) { m_now = when; }

private:
    QDateTime m_now;
    qint64 m_bootMs = qint64(1000) * 86400 * 30;
};
