/*
 * Reads one batch file, checks its syntax, gathers warnings about it and about the options file
 * beside it, and prints a single report as plain text or compact JSON. runCheck drives this: the
 * bytes are read and tested for decoding before anything is judged, so a failure there goes to
 * stderr and leaves stdout empty. The decoded text feeds both the syntax check and the warnings,
 * and the finished list goes to one of two formatters, which only build bytes. The exit status
 * comes from the report and the list, not from the format.
 */
#include "app/Commands.h"

#include "checker/BatchWarnings.h"
#include "checker/OptionsWarnings.h"
#include "checker/iniParse.h"
#include "platform/SchedulerPlaces.h"
#include "store/BatchOptions.h"
#include "store/FileEncoding.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QFile>
#include <QFileInfo>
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
    // The length is passed on, so a zero byte inside the report does not cut the output short as
    // it would with a C string.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

QByteArray plainReport(const SyntaxCheckReport &report, const std::vector<CheckWarning> &warnings)
{
    QByteArray out;
    for (const QString &notice : report.Notices)
        out += notice.toLocal8Bit() + '\n';
    out += report.FinalMessage.toLocal8Bit() + '\n';
    for (const CheckWarning &warning : warnings)
        out += "Warning: " + warning.Message.toLocal8Bit() + '\n';
    return out;
}

QJsonObject selectionObject(qsizetype start, qsizetype length)
{
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("length"), length}};
}

QByteArray jsonReport(const SyntaxCheckReport &report, const std::vector<CheckWarning> &warnings)
{
    QJsonObject object;
    object.insert(QStringLiteral("notices"), QJsonArray::fromStringList(report.Notices));
    object.insert(QStringLiteral("message"), report.FinalMessage);
    // The key is there in both cases: null says there is no selection, which a start and length of
    // 0 could not.
    if (report.HasSelection) {
        object.insert(QStringLiteral("selection"),
                      selectionObject(report.SelectionStart, report.SelectionLength));
    } else {
        object.insert(QStringLiteral("selection"), QJsonValue::Null);
    }
    QJsonArray warningList;
    for (const CheckWarning &warning : warnings) {
        QJsonObject item{{QStringLiteral("message"), warning.Message},
                         {QStringLiteral("line"), warning.Line},
                         {QStringLiteral("selection"),
                          selectionObject(warning.SelectionStart, warning.SelectionLength)}};
        // Ours: a warning about the options file, whose line and selection it gives.
        if (!warning.File.isEmpty())
            item.insert(QStringLiteral("file"), warning.File);
        warningList.append(item);
    }
    object.insert(QStringLiteral("warnings"), warningList);
    // Compact form keeps the whole report on one line, since line breaks inside strings are
    // escaped.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

int runCheck(int, char **, const QString &givenFile, bool json)
{
    const QString fileName = givenFile.isEmpty()
                                 ? ProfileStore(SchedulerPlaces::fromEnvironment().batchDirectory)
                                       .ProfileFilePath(FileNames::BatchFile)
                                 : givenFile;
    // Read as the store and the editor read it: the locale's character set or UTF-16 after
    // its byte-order mark, line ends as they are.
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // isOpen() catches a failed open; error() catches a read that broke off after a good open,
    // whose partial bytes must not be checked as if they were the whole file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "quorvandelith: cannot read %s: %s\n", qPrintable(fileName),
                     qPrintable(file.errorString()));
        return kUnreadable;
    }

    // An empty answer means the bytes can be decoded, so this test has to come before textOf.
    if (const QString why = FileEncoding::problem(bytes); !why.isEmpty()) {
        std::fprintf(stderr, "quorvandelith: cannot read %s: %s\n", qPrintable(fileName),
                     qPrintable(why));
        return kUnreadable;
    }
    const QString text = FileEncoding::textOf(bytes);
    const SyntaxCheckReport report = CheckScriptText(text);
    std::vector<CheckWarning> warnings =
        BatchFileWarnings(text, CheckContext::forBatchFile(fileName));
    // The options beside the file, judged as the scan judges them.
    ProfileStore beside(QFileInfo(fileName).absolutePath());
    // The directory is that of the checked file: for /tmp/a.ini the options come from /tmp, even
    // when the scheduler's own batch file lies elsewhere.
    const OptionsRead options = ReadBatchOptions(beside);
    if (options.Status == OptionsRead::State::Refused)
        warnings.push_back(CheckWarning{QStringLiteral("the scan runs nothing: ") + options.Problem,
                                        0, QString(), 0, 0, FileNames::OptionsFile});
    for (CheckWarning &warning : OptionsFileWarnings(QString::fromUtf8(options.Bytes), text))
        warnings.push_back(std::move(warning));
    writeOut(json ? jsonReport(report, warnings) : plainReport(report, warnings));
    std::fflush(stdout);
    // One warning is enough for status 1, even when the syntax check itself ends with NoErrors.
    const bool clean = report.Outcome == SyntaxCheckOutcome::NoErrors && warnings.empty();
    return clean ? kNoErrors : kErrorsFound;
}
