#include "app/Commands.h"

#include "platform/Version.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kUsageError = 2;

int usageError(const QString &message)
{
    std::fprintf(stderr, "quorvandelith: %s\nTry 'quorvandelith --help' for the options.\n",
                 qPrintable(message));
    return kUsageError;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs office macros and command lines on the days and times given in "
                       "the batch file Quorvandelith.ini."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Run the scheduler without windows: a scan every 65,535 ms."));
    const QCommandLineOption scan(QStringLiteral("scan"),
                                  QStringLiteral("Run one scan now, then exit."));
    // FILE is a positional argument, so that --check alone checks the scheduler's own file.
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Check a batch file FILE (default: the scheduler's own): syntax, then "
                       "warnings."));
    const QCommandLineOption list(
        QStringLiteral("list"),
        QStringLiteral("List every batch: what it runs, when it is next due, its last run."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("With --check or --list: print the report as JSON."));
    parser.addOptions({help, version, headless, scan, check, list, json});

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > (parser.isSet(check) ? 1 : 0))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Quorvandelith %s\n", qPrintable(Version::Text));
        return 0;
    }
    const int modes = int(parser.isSet(headless)) + int(parser.isSet(scan)) +
                      int(parser.isSet(check)) + int(parser.isSet(list));
    if (modes > 1)
        return usageError(
            QStringLiteral("--headless, --scan, --check and --list exclude each other"));
    if (parser.isSet(json) && !parser.isSet(check) && !parser.isSet(list))
        return usageError(QStringLiteral("--json goes with --check or --list"));

    if (parser.isSet(headless))
        return runHeadless(argc, argv);
    if (parser.isSet(scan))
        return runScan(argc, argv);
    if (parser.isSet(check))
        return runCheck(argc, argv, positional.value(0), parser.isSet(json));
    if (parser.isSet(list))
        return runList(argc, argv, parser.isSet(json));
    return runWindowed(argc, argv);
}
