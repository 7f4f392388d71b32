#pragma once

#include "platform/FromWindows.h"

#include <QString>
#include <QStringList>
#include <chrono>

// The texts of the office backend that reach the user, the run log and the tests; they
// compare them, so a text here changes only with all of them.
namespace LibreOfficeText {

inline const QString Died = QStringLiteral("LibreOffice ended unexpectedly");
inline const QString Stopped =
    QStringLiteral("The scheduler was stopped while the macro ran; LibreOffice was ended");
inline const QString Closed = QStringLiteral("The application has quit");

// Reasons for cannotOpen().
inline const QString FileDoesNotExist = QStringLiteral("The file does not exist");
inline const QString NotAFile = QStringLiteral("It is not a file");
inline const QString NotABaseDatabase = QStringLiteral("It is not a LibreOffice Base database");
// The checker's warning gives the same advice (FromWindows.h).
inline const QString AccessDatabase = QStringLiteral("It is ") + AccessDatabaseText;
inline const QString CouldNotLoad = QStringLiteral("LibreOffice could not load it");
inline const QString CouldNotConnect = QStringLiteral("LibreOffice could not connect to it");

// status: the exit status, or 128 plus the signal that ended it.
QString couldNotBeStarted(int status);
// limit is shown in seconds, with the fraction it has.
QString timeLimitExceeded(std::chrono::milliseconds limit);
QString cannotOpen(const QString &path, const QString &reason);
QString macroNotFound(const QString &macroName);
QString moduleDoesNotCompile(const QString &library, const QString &module);

// Access over Base.
QString databaseAlreadyOpen(const QString &path);
// action: the member that was called ("RunMacro").
QString needsOpenDatabase(const QString &action);
QString formDoesNotExist(const QString &form, const QString &databasePath);
// questions: what the office asked meanwhile; may be empty.
QString formCouldNotBeOpened(const QString &form, const QStringList &questions);
QString formNotOpen(const QString &form);
QString noSuchControl(const QString &form, const QString &control);
QString controlCannotHoldText(const QString &control);

} // namespace LibreOfficeText
