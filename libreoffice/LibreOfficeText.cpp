/*
 * Fills fixed English sentences with the names, paths and numbers of one case and returns them;
 * the functions keep no state and throw nothing of their own, so callers such as RunDocumentMacro
 * wrap the result in a Failure.
 */
#include "libreoffice/LibreOfficeText.h"

QString LibreOfficeText::couldNotBeStarted(int status)
{
    // An office ended by signal 9 arrives as 128 + 9 and reads "exit status 137".
    return QStringLiteral("LibreOffice could not be started (exit status %1)").arg(status);
}

QString LibreOfficeText::timeLimitExceeded(std::chrono::milliseconds limit)
{
    // Dividing by 1000.0 keeps the fraction, and 'g' drops trailing zeros: 1500 ms gives "1.5",
    // 60000 ms gives "60".
    return QStringLiteral("The macro timed out after %1 s; LibreOffice was ended")
        .arg(QString::number(limit.count() / 1000.0, 'g', 10));
}

QString LibreOfficeText::cannotOpen(const QString &path, const QString &reason)
{
    // Both values go in with one arg() call: chained calls would replace a "%2" inside the path
    // with the reason.
    return QStringLiteral("Cannot open \"%1\": %2").arg(path, reason);
}

QString LibreOfficeText::macroNotFound(const QString &macroName)
{
    return QStringLiteral("The macro \"%1\" was not found").arg(macroName);
}

QString LibreOfficeText::moduleDoesNotCompile(const QString &library, const QString &module)
{
    return QStringLiteral("The Basic module %1.%2 does not compile").arg(library, module);
}

QString LibreOfficeText::databaseAlreadyOpen(const QString &path)
{
    return QStringLiteral("The database \"%1\" is already open").arg(path);
}

QString LibreOfficeText::needsOpenDatabase(const QString &action)
{
    return QStringLiteral("%1 needs an open database").arg(action);
}

QString LibreOfficeText::formDoesNotExist(const QString &form, const QString &databasePath)
{
    return QStringLiteral("The form \"%1\" does not exist in \"%2\"").arg(form, databasePath);
}

QString LibreOfficeText::formCouldNotBeOpened(const QString &form, const QStringList &questions)
{
    // Without questions the sentence ends after "opened"; questions A and B append ": A; B".
    return QStringLiteral("The form \"%1\" could not be opened%2")
        .arg(form, questions.isEmpty() ? QString() : QStringLiteral(": ") + questions.join(u"; "));
}

QString LibreOfficeText::formNotOpen(const QString &form)
{
    return QStringLiteral("The form \"%1\" is not open").arg(form);
}

QString LibreOfficeText::noSuchControl(const QString &form, const QString &control)
{
    return QStringLiteral("The form \"%1\" has no control \"%2\"").arg(form, control);
}

QString LibreOfficeText::controlCannotHoldText(const QString &control)
{
    return QStringLiteral("The control \"%1\" cannot hold a text").arg(control);
}
