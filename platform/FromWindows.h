#pragma once

#include <QString>

// What users bring from Windows that means nothing on Linux, named and explained where a
// batch fails on it (the run log, --check, --list). Nothing is rewritten or mapped: these
// texts only tell the user what to change. Shared by the process start, the office backend
// and the checker, so that the three say the same.

// Why the program of a command line cannot run, when it is a Windows name; the empty text
// when it is none. program is the program as ResolveCommandLine gives it; commandLine the
// whole command line, so that an unquoted Windows path with blanks is named whole: of
// "C:\Program Files\Foo\foo.exe /quiet", whose program reads as "C:\Program", the hint
// names "C:\Program Files\Foo\foo.exe". In this order:
// - cmd (cmd.exe), start, call: the Windows command interpreter and two of its commands;
//   a shell script or sh -c "..." instead;
// - a .bat or .cmd file: a Windows batch file; a shell script instead;
// - a .exe or .com file: a Windows program; a Linux program instead;
// - a drive letter ("C:\", "D:/"), a backslash ("Scripts\nightly.sh", "\\server\share"):
//   a Windows path; the file's Linux path instead.
// The text names what it is about: "cmd is the Windows command interpreter, which Linux
// does not have: run a shell script, or sh -c \"...\" for a command line with pipes or
// redirections". A suggested Linux path lies under the user's home ($HOME).
QString WindowsProgramHint(const QString &program, const QString &commandLine);

// Why a document path gives no file, when it is a Windows path (a drive letter or a
// backslash); the empty text when it is none: "C:\Data\Book.xlsm is a Windows path, but
// Linux has no drive letters and separates folders with \"/\": name the file by its Linux
// path, such as /home/me/Book.xlsm".
QString WindowsPathHint(const QString &path);

// The text a failure gets with its hint: "text; hint", or text alone without one.
QString WithHint(const QString &text, const QString &hint);

// Whether the file is a Microsoft Access database (.mdb, .accdb, .mde, ...), told by its
// content whatever its name: its first page names the database engine, Jet or its
// successor ACE. False when it cannot be read.
bool IsAccessDatabase(const QString &path);

// What an Access database is to the scheduler, after "It is " (the run log) or "PATH is "
// (--check): "a Microsoft Access database, which LibreOffice Base cannot run; the batch needs
// it converted to a LibreOffice Base file (.odb)".
inline const QString AccessDatabaseText =
    QStringLiteral("a Microsoft Access database, which LibreOffice Base cannot run; the batch "
                   "needs it converted to a LibreOffice Base file (.odb)");
