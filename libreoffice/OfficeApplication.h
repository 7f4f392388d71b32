#pragma once

#include "platform/Automation.h"

#include <QString>
#include <memory>

class LibreOfficeProcess;

// A Word, Excel or Access application object, a tenant of the one office process that
// all of them share: it keeps its own documents there, and the first file it opened is
// opened again whenever the office had to be started anew (it died, or the watchdog ended
// it), so that later batches find the instance as the first one left it.
//
// The office ends when the last object that holds it lets go: quit(), which closes the
// object's own documents first, in the subclass's destructor and its Quit.
class OfficeApplication : public MemberObject {
public:
    // process: never null; started already or not.
    explicit OfficeApplication(std::shared_ptr<LibreOfficeProcess> process);
    ~OfficeApplication() override;
    OfficeApplication(const OfficeApplication &) = delete;
    OfficeApplication &operator=(const OfficeApplication &) = delete;

protected:
    // The shared office; only while the object has not left it.
    LibreOfficeProcess &process() const { return *m_process; }

    // Called first by every member that needs the office. Throws
    // Failure(LibreOfficeText::Closed) once the object has left, and Failure when the
    // office cannot be started. Starts the office when it is not running; when this call
    // started it, every other tenant opens its first file again (a failure there waits for
    // that tenant's own next call), and then this one does: forget(), then reopen() with
    // the first path when one is set. A reopen() that throws passes its Failure on and is
    // tried again at the next call.
    void revive();

    // For the subclass's destructor and Quit: closes what the object opened, when it lives
    // in the office running now (closeOwnDocuments()), then forget(), then leave(). Nothing
    // once the object has left. Never throws.
    void quit() noexcept;

    // The file revive() opens again; empty until set.
    const QString &firstPath() const { return m_firstPath; }
    void setFirstPath(const QString &path) { m_firstPath = path; }

private:
    // Lets go of the office, which ends when no other tenant holds it. Never throws;
    // revive() fails with LibreOfficeText::Closed from now on.
    void leave() noexcept;
    // Whether what the object opened lives in the office running now (it has not been
    // started anew since).
    bool openedInRunningOffice() const;
    // Brings the object to the office running now.
    void catchUp();
    // Closes, without saving, what the object opened in the office running now.
    virtual void closeOwnDocuments() noexcept = 0;
    // Drops what was open in the office that died.
    virtual void forget() noexcept = 0;
    // Opens path in the office just started, as it was opened before.
    virtual void reopen(const QString &path) = 0;

    std::shared_ptr<LibreOfficeProcess> m_process;
    quint64 m_openedIn = 0; // the connection of the office the object's files were opened in
    QString m_firstPath;
};

// Returns when path names an existing file, whatever its content (the office judges
// that). Else throws Failure(LibreOfficeText::cannotOpen()) with the reason NotAFile, or
// FileDoesNotExist (for the empty path too), followed for a Windows path by what
// WindowsPathHint says of it.
void RequireLoadableFile(const QString &path);
