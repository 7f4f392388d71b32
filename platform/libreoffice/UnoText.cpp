/*
 * Turns office exceptions into readable text and local paths into encoded file URLs.
 */
#include "platform/libreoffice/UnoText.h"

#include <QFileInfo>
#include <QUrl>

QString describeUnoException(const css::uno::Exception &error, const css::uno::Any &caught)
{
    QString text = toQString(error.Message).trimmed();
    // Messages of some office builds end with " at /path/file.cxx:123".
    const qsizetype at = text.indexOf(QLatin1String(" at /"));
    // Cut only when a colon follows, and not at position 0, which would leave no text.
    if (at > 0 && text.indexOf(QLatin1Char(':'), at) > 0)
        text.truncate(at);
    if (!text.isEmpty())
        return text;
    // Without a message, the thrown value's type name is the best description left.
    if (caught.hasValue())
        return toQString(caught.getValueTypeName());
    return QStringLiteral("LibreOffice reported an error without a description");
}

OUString fileUrlOf(const QString &path)
{
    return toOUString(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}
