#pragma once

#include "platform/Automation.h"

#include <QString>
#include <memory>

class LibreOfficeProcess;

// A Word, Excel or Access application object with an office process of its own that it
// keeps across the office's deaths: revive(), called first by every member that needs the
// office, starts a dead office again and opens there the file first opened, so that later
// batches find the instance as the first one left it.
//
// Ending the process is the subclass's business, in its destructor and its Quit.
class OfficeApplication : public MemberObject {
public:
    // process: never null; started already or not.
    explicit OfficeApplication(std::shared_ptr<LibreOfficeProcess> process);

protected:
    LibreOfficeProcess &process() const { return *m_process; }

    // When the office is not running: starts it, calls forget(), then reopen() with the
    // first path when one is set. Does nothing while the office runs. Throws Failure when
    // the office cannot be started (LibreOfficeText::Closed once it was closed) or as
    // reopen() throws; what was forgotten stays forgotten then.
    void revive();

    // The file revive() opens again; empty until set.
    const QString &firstPath() const { return m_firstPath; }
    void setFirstPath(const QString &path) { m_firstPath = path; }

private:
    // Drops what was open in the office that died.
    virtual void forget() noexcept = 0;
    // Opens path in the office just started, as it was opened before.
    virtual void reopen(const QString &path) = 0;

    std::shared_ptr<LibreOfficeProcess> m_process;
    QString m_firstPath;
};

// Returns when path names an existing file, whatever its content (the office judges
// that). Else throws Failure(LibreOfficeText::cannotOpen()) with the reason NotAFile, or
// FileDoesNotExist (for the empty path too).
void RequireLoadableFile(const QString &path);
