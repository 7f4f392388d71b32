#pragma once

#include <QString>
#include <QStringList>

// Starting a command line without waiting for it.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the command line and returns at once. Throws Failure with a description
    // naming the program and the cause ("File not found: backup.sh") when it cannot start,
    // followed for a Windows name by what WindowsProgramHint says of it ("File not found:
    // cmd; cmd is the Windows command interpreter, ...").
    virtual void Shell(const QString &commandLine) = 0;
};

// Splits a command line as Windows programs split theirs: blanks and tabs separate,
// double quotes group (and are removed), 2n backslashes before a quote give n
// backslashes and the quote acts, 2n+1 give n and a literal quote, "" inside quotes is a
// literal quote, other backslashes are literal. The first word (the program) ends at the
// first blank outside quotes and has no backslash rules, as with Windows.
QStringList SplitCommandLine(const QString &commandLine);

// The words of a command line as it is run: SplitCommandLine's, except that an unquoted
// program that names no executable file is taken as a path with blanks, as Windows took
// it: the words joined as written, shortest first, until one names an executable file
// ("/opt/My Tools/run.sh --x" runs "/opt/My Tools/run.sh" when "/opt/My" is no program).
// A name with "/" is a path; others are looked up on PATH.
QStringList ResolveCommandLine(const QString &commandLine);

// Starts the command line, read as ResolveCommandLine reads it, in a session of its own,
// with stdin, stdout and stderr on /dev/null and no shell in between; the program outlives
// the scheduler and leaves no zombie behind.
class DetachedProcessLauncher final : public ProcessLauncher {
public:
    void Shell(const QString &commandLine) override;
};
