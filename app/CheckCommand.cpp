#include "app/Commands.h"

#include "checker/iniParse.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int kNoErrors = 0;
constexpr int kErrorsFound = 1;
constexpr int kUnreadable = 2;

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

QByteArray plainReport(const SyntaxCheckReport &report)
{
    QByteArray out;
    for (const QString &notice : report.Notices)
        out += notice.toLocal8Bit() + '\n';
    out += report.FinalMessage.toLocal8Bit() + '\n';
    return out;
}

QByteArray jsonReport(const SyntaxCheckReport &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("notices"), QJsonArray::fromStringList(report.Notices));
    object.insert(QStringLiteral("message"), report.FinalMessage);
    if (report.HasSelection) {
        object.insert(QStringLiteral("selection"),
                      QJsonObject{{QStringLiteral("start"), report.SelectionStart},
                                  {QStringLiteral("length"), report.SelectionLength}});
    } else {
        object.insert(QStringLiteral("selection"), QJsonValue::Null);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

int runCheck(int, char **, const QString &fileName, bool json)
{
    // Read as the editor loads it: the locale's character set, line ends as they are.
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "quorvandelith: cannot read %s: %s\n", qPrintable(fileName),
                     qPrintable(file.errorString()));
        return kUnreadable;
    }

    const SyntaxCheckReport report = CheckScriptText(QString::fromLocal8Bit(bytes));
    writeOut(json ? jsonReport(report) : plainReport(report));
    std::fflush(stdout);
    return report.Outcome == SyntaxCheckOutcome::NoErrors ? kNoErrors : kErrorsFound;
}
