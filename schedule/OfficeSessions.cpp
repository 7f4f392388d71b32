/*
 * Failures while quitting Access end in the catch block, so the three slots are emptied regardless
 * and no exception leaves the noexcept function.
 */
#include "schedule/OfficeSessions.h"

#include "platform/Failure.h"

void ShutdownOfficeSessions(OfficeSessions &sessions) noexcept
{
    try {
        if (!sessions.AccessApp)
            throw Failure(QStringLiteral("Object variable not set"));
        sessions.AccessApp->call(QStringLiteral("Quit"), {Variant::int16(2)});
    } catch (...) {
        // Nothing at exit may stop the exit.
    }
    sessions.AccessApp.reset();
    sessions.WordApp.reset();
    sessions.ExcelApp.reset();
}
