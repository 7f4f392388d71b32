#include "app/SchedulerParts.h"

SchedulerParts::SchedulerParts(const Clock &clock, StatusDisplay &status, MessageSink &messages,
                               const QString &directory)
    : m_store(directory), m_runners(status, m_store),
      m_scheduler(m_store, clock, status, messages, m_launcher, m_runners, m_sessions)
{
}

SchedulerParts::~SchedulerParts()
{
    shutdown();
}

void SchedulerParts::shutdown() noexcept
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    ShutdownOfficeSessions(m_sessions);
}
