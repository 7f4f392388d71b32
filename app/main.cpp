#include "app/Commands.h"
#include "app/HelpText.h"

#include "platform/Version.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kUsageError = 2;

// Every message of the program reads "quorvandelith: text", the text starting in lower case
// without a closing full stop; Qt's parser writes its own as sentences.
QString messageStyle(QString text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "quorvandelith: %s\nTry 'quorvandelith --help' for the options.\n",
                 qPrintable(messageStyle(message)));
    return kUsageError;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption scan(QStringLiteral("scan"));
    const QCommandLineOption check(QStringLiteral("check"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOptions({help, version, headless, scan, check, json});

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::fputs(HelpText, stdout);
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
