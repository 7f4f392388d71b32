/*
 * Turns a UNO exception into readable text and a local path into an encoded file URL.
 */
#include "libreoffice/UnoText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

QString describeUnoException(const css::uno::Exception &error, const css::uno::Any &caught)
{
    QString text = toQString(error.Message).trimmed();
    // Messages of some office builds end with the source location: " at ./sfx2/x.cxx:123".
    static const QRegularExpression location(QStringLiteral(R"((^|\s+)at\s+\S+:\d+$)"));
    // A message that is only a location, such as "at ./x.cxx:12", becomes empty here, so the type
    // name or the fixed sentence stands in.
    text.remove(location);
    if (!text.isEmpty())
        return text;
    if (caught.hasValue())
        return toQString(caught.getValueTypeName());
    return QStringLiteral("LibreOffice reported an error without a description");
}

OUString fileUrlOf(const QString &path)
{
    return toOUString(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}
