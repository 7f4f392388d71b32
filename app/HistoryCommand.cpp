#include "app/Commands.h"
#include "history/RunHistory.h"
#include "store/KeyNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>

namespace {

QString timeText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("-");
}

QString durationText(const RunRecord &run)
{
    if (!run.End.isValid())
        return QStringLiteral("-");
    const qint64 seconds = std::max<qint64>(0, run.Start.secsTo(run.End));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString whatText(const RunRecord &run)
{
    return run.Document.isEmpty() ? run.Macro : run.Document + QStringLiteral(" : ") + run.Macro;
}

QJsonValue optionalNumber(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QByteArray jsonRuns(const std::vector<RunRecord> &runs)
{
    QJsonArray array;
    for (const RunRecord &run : runs)
        array.append(QJsonObject{
            {QStringLiteral("section"), run.Section},
            {QStringLiteral("type"), run.Type},
            {QStringLiteral("document"),
             run.Document.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(run.Document)},
            {QStringLiteral("executeMacro"), run.Macro},
            {QStringLiteral("start"), run.Start.toString(Qt::ISODate)},
            {QStringLiteral("end"), run.End.isValid() ? QJsonValue(run.End.toString(Qt::ISODate))
                                                      : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("durationSeconds"), run.End.isValid()
                                                    ? QJsonValue(run.Start.secsTo(run.End))
                                                    : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("state"), RunStateName(run)},
            {QStringLiteral("trigger"), run.Trigger},
            {QStringLiteral("exitStatus"), optionalNumber(run.ExitStatus)},
            {QStringLiteral("signal"), optionalNumber(run.Signal)},
            {QStringLiteral("failure"), run.Failure},
            {QStringLiteral("output"), QString::fromLocal8Bit(run.Output)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("runs"), array}})
        .toJson(QJsonDocument::Indented);
}

QByteArray plainRuns(const std::vector<RunRecord> &runs)
{
    QString out;
    for (const RunRecord &run : runs) {
        out += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                   .arg(timeText(run.Start), timeText(run.End), durationText(run).rightJustified(8),
                        RunStateName(run).leftJustified(11), run.Section, whatText(run));
        if (!run.Failure.isEmpty())
            out += QStringLiteral("    ") + run.Failure + u'\n';
        const QString output = QString::fromLocal8Bit(run.Output);
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
            out += QStringLiteral("    | ") + line + u'\n';
    }
    if (runs.empty())
        out = QStringLiteral("No runs recorded.\n");
    return out.toLocal8Bit();
}

} // namespace

int runHistory(int, char **, int batch, bool json)
{
    const QString directory = RunHistory::DirectoryFromEnvironment();
    if (directory.isEmpty()) {
        std::fprintf(stderr, "quorvandelith: no run history: neither QUORVANDELITH_HOME nor HOME "
                             "is set\n");
        return 1;
    }
    RunHistory history(directory);
    QString error;
    const std::vector<RunRecord> runs =
        batch > 0 ? history.runs(KeyNames::BatchSection(batch), RunHistory::KeptRuns, &error)
                  : history.allRuns(RunHistory::KeptRuns * 255, &error);
    if (const QString notice = history.takeNotice(); !notice.isEmpty())
        std::fprintf(stderr, "quorvandelith: %s\n", qPrintable(notice));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quorvandelith: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray out = json ? jsonRuns(runs) : plainRuns(runs);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
