/*
 * Turns the command line into one call of a run function, whose result becomes the exit status.
 * Parsing comes first, then the checks on positional arguments, then --help and --version, then
 * the rules on which options go together, and last the dispatch. A refused command line ends in
 * usageError, so no run function starts on a combination that breaks a rule. The run functions get
 * the raw argc and argv besides the values parsed here.
 */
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
    // Only one full stop goes, so a text ending in three keeps two.
    if (text.endsWith(u'.'))
        text.chop(1);
    // Tested after the chop, since a text of a lone full stop is empty by now and has no first
    // character to change. A text that starts with an option, such as "--run takes a batch
    // number", stays as it is.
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
    // The program's name goes in too: parse() takes the first entry for it and skips it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // The texts live in HelpText, which --help prints and the manual page is made from.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption scan(QStringLiteral("scan"));
    // FILE is a positional argument, so that --check alone checks the scheduler's own file.
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption list(QStringLiteral("list"));
    // N is a positional argument, so that --history alone shows every batch.
    const QCommandLineOption history(QStringLiteral("history"));
    const QCommandLineOption runBatch(QStringLiteral("run"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption catchUp(QStringLiteral("catch-up"));
    const QCommandLineOption scheduled(QStringLiteral("scheduled"));
    const QCommandLineOption wait(QStringLiteral("wait"));
    const QCommandLineOption autostart(QStringLiteral("autostart"));
    // DIR is a positional argument, so that --export systemd alone writes the user's units.
    const QCommandLineOption exportUnits(QStringLiteral("export"), QString(),
                                         QStringLiteral("ENGINE"));
    const QCommandLineOption image(QStringLiteral("image"), QString(), QStringLiteral("IMAGE"));
    parser.addOptions({help, version, headless, scan, check, list, history, runBatch, json, catchUp,
                       scheduled, wait, exportUnits, image, autostart});

    // parse() only reports a failure, where process() would print and exit by itself; that keeps
    // the wording and the exit status with usageError.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    const bool numbered = parser.isSet(history) || parser.isSet(runBatch);
    // One positional argument is allowed with --check, --history, --run or --export, none
    // otherwise: "--list 5" is refused naming 5, "--history 3 4" naming 4.
    if (positional.size() > (parser.isSet(check) || numbered || parser.isSet(exportUnits) ? 1 : 0))
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional.last()));
    const QString numberedOption =
        parser.isSet(runBatch) ? QStringLiteral("--run") : QStringLiteral("--history");
    if (parser.isSet(runBatch) && positional.isEmpty())
        return usageError(QStringLiteral("--run takes a batch number"));
    // Stays 0 for --history without a number; 0 is outside the accepted range, so it can't be
    // mistaken for a batch.
    int batch = 0;
    if (numbered && !positional.isEmpty()) {
        bool ok = false;
        batch = positional.first().toInt(&ok);
        // ok is false for text such as "abc" and for a number too large for int; 0 and 256 convert
        // but fail the range.
        if (!ok || batch < 1 || batch > 255)
            return usageError(QStringLiteral("%1 takes a batch number from 1 to 255, not '%2'")
                                  .arg(numberedOption, positional.first()));
    }
    // Comes before the rules on combinations, so "--help --scan --list" prints the help and exits
    // 0, while "--help extra" has already been refused.
    if (parser.isSet(help)) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Quorvandelith %s\n", qPrintable(Version::Text));
        return 0;
    }
    // Counts the modes given: "--scan --list" makes 2 and is refused. --export and --autostart are
    // left out because they have their own checks below.
    const int modes = int(parser.isSet(headless)) + int(parser.isSet(scan)) +
                      int(parser.isSet(check)) + int(parser.isSet(list)) +
                      int(parser.isSet(history)) + int(parser.isSet(runBatch));
    if (modes > 1)
        return usageError(QStringLiteral(
            "--headless, --scan, --check, --list, --history and --run exclude each other"));
    if (parser.isSet(autostart) && (modes > 0 || parser.isSet(exportUnits)))
        return usageError(QStringLiteral("--autostart goes with no other mode"));
    if (modes > 0 && parser.isSet(exportUnits))
        return usageError(QStringLiteral("--export goes with no other mode"));
    const QString engine = parser.value(exportUnits);
    const bool cronJobs = parser.isSet(exportUnits) && engine == QLatin1String("cronjob");
    // The comparison is case-sensitive, so "Systemd" is refused.
    if (parser.isSet(exportUnits) && !cronJobs && engine != QLatin1String("systemd"))
        return usageError(
            QStringLiteral("--export takes systemd or cronjob, not '%1'").arg(engine));
    if (parser.isSet(image) && !cronJobs)
        return usageError(QStringLiteral("--image goes with --export cronjob"));
    // value() is empty both when --image is absent and when it is given as "--image=", so both are
    // refused.
    if (cronJobs && parser.value(image).isEmpty())
        return usageError(QStringLiteral("--export cronjob takes --image IMAGE, the container "
                                         "image with quorvandelith in it"));
    // Also refuses --json alone, which would otherwise fall through to the windowed program.
    if (parser.isSet(json) && !parser.isSet(check) && !parser.isSet(list) && !parser.isSet(history))
        return usageError(QStringLiteral("--json goes with --check, --list or --history"));
    if (parser.isSet(catchUp) && !parser.isSet(scan) && !parser.isSet(headless) &&
        !parser.isSet(exportUnits))
        return usageError(QStringLiteral("--catch-up goes with --scan, --headless or --export"));
    if (parser.isSet(scheduled) && !parser.isSet(runBatch))
        return usageError(QStringLiteral("--scheduled goes with --run"));
    if (parser.isSet(wait) && !parser.isSet(scan))
        return usageError(QStringLiteral("--wait goes with --scan"));

    // At most one mode is set from here on, so the order of these tests matters only for the two
    // exports.
    if (parser.isSet(headless))
        return runHeadless(argc, argv, parser.isSet(catchUp));
    if (parser.isSet(scan))
        return runScan(argc, argv, parser.isSet(catchUp), parser.isSet(wait));
    // value(0) gives an empty string when there is no positional argument, where first() would
    // need one.
    if (parser.isSet(check))
        return runCheck(argc, argv, positional.value(0), parser.isSet(json));
    if (parser.isSet(list))
        return runList(argc, argv, parser.isSet(json));
    if (parser.isSet(history))
        return runHistory(argc, argv, batch, parser.isSet(json));
    // Must precede the plain --export test, which is true for cronjob as well.
    if (cronJobs)
        return runCronJobExport(argc, argv, positional.value(0), parser.isSet(catchUp),
                                parser.value(image));
    if (parser.isSet(exportUnits))
        return runExport(argc, argv, positional.value(0), parser.isSet(catchUp));
    if (parser.isSet(runBatch))
        return runNow(argc, argv, batch, parser.isSet(scheduled));
    if (parser.isSet(autostart))
        return runAtLogin(argc, argv);
    // Reached only when no option is set, since each one has either returned above or been refused
    // without its mode.
    return runWindowed(argc, argv);
}
