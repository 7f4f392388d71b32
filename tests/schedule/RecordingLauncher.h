#pragma once

#include "platform/Failure.h"
#include "platform/Shell.h"

#include <QString>
#include <QStringList>

#include <functional>

// Records every command line it is asked to start, starts nothing; onStart runs at each
// start, and a non-empty failWith makes the start fail with that text.
class RecordingLauncher final : public ProcessLauncher {
public:
    void Shell(const QString &commandLine) override
    {
        started << commandLine;
        if (onStart)
            onStart();
        if (!failWith.isEmpty())
            throw Failure(failWith);
    }
    QStringList started;
    QString failWith;
    std::function<void()> onStart;
};
