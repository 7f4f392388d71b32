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
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Check the syntax of a batch file."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("With --check: print the report as JSON."));
    parser.addOptions({help, version, headless, scan, check, json});

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Quorvandelith %s\n", qPrintable(Version::Text));
        return 0;
    }
    const int modes =
        int(parser.isSet(headless)) + int(parser.isSet(scan)) + int(parser.isSet(check));
    if (modes > 1)
        return usageError(QStringLiteral("--headless, --scan and --check exclude each other"));
    if (parser.isSet(json) && !parser.isSet(check))
        return usageError(QStringLiteral("--json goes with --check"));

    if (parser.isSet(headless))
        return runHeadless(argc, argv);
    if (parser.isSet(scan))
        return runScan(argc, argv);
    if (parser.isSet(check))
        return runCheck(argc, argv, parser.value(check), parser.isSet(json));
    return runWindowed(argc, argv);
}
