#include "app/Commands.h"
#include "history/RunHistory.h"
#include "platform/SchedulerPlaces.h"
#include "store/KeyNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>

namespace {

// A history holds thousands of runs: its times are written by hand, not through the locale
// machinery of QDateTime::toString, which took most of the time. separator: ' ' or 'T'.
QString timeText(const QDateTime &when, char separator = ' ')
{
    if (!when.isValid())
        return QStringLiteral("-");
    const QDate d = when.date();
    const QTime t = when.time();
    char text[] = "0000-00-00 00:00:00";
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, d.year(), 4);
    put(5, d.month(), 2);
    put(8, d.day(), 2);
    text[10] = separator;
    put(11, t.hour(), 2);
    put(14, t.minute(), 2);
    put(17, t.second(), 2);
    return QString::fromLatin1(text, 19);
}

QString durationText(const RunRecord &run)
{
    if (!run.End.isValid())
        return QStringLiteral("-");
    const qint64 seconds = std::max<qint64>(0, run.Start.secsTo(run.End));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return QString::fromLatin1(text);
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
            {QStringLiteral("start"), timeText(run.Start, 'T')},
            {QStringLiteral("end"),
             run.End.isValid() ? QJsonValue(timeText(run.End, 'T')) : QJsonValue(QJsonValue::Null)},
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
        out += timeText(run.Start) + QStringLiteral("  ") + timeText(run.End) +
               QStringLiteral("  ") + durationText(run).rightJustified(8) + QStringLiteral("  ") +
               RunStateName(run).leftJustified(11) + QStringLiteral("  ") + run.Section +
               QStringLiteral("  ") + whatText(run) + u'\n';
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
    const QString directory = SchedulerPlaces::fromEnvironment().stateDirectory;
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
