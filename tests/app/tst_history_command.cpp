/*
 * Checks what --history and --list print and that neither changes anything on disk. A test fills a
 * history through RunHistory in its own process, starts the program on the same home and compares
 * the output, byte for byte in plain form and also field by field for JSON. Where nothing may
 * change, filesOf() is taken before and after the run. In most tests the RunHistory object is gone
 * before the program starts; the last one keeps it open on purpose.
 */
#include "HistoryRuns.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <unistd.h>

// What quorvandelith --history writes, plain and as JSON, for runs of every kind.
namespace {

// The bytes of a literal, NUL bytes within it included.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    // N includes the NUL that ends the literal, hence N - 1. The length must be passed, because
    // QByteArray would otherwise stop at the first NUL: bytes("a\0b") has three bytes.
    return QByteArray(text, N - 1);
}

// Every name in dir, with the bytes of the history's files.
QStringList filesOf(const TempHome &home)
{
    // Hidden and system entries are listed too, so any file a command leaves behind changes the
    // result.
    QStringList out =
        QDir(home.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    // The -shm file is compared by name alone: SQLite may change its bytes for a mere reader. The
    // contents of the database and its log must stay the same.
    for (const char *suffix : {"", "-wal"})
        out << QString::fromLatin1(home.read(RunHistory::FileName + QLatin1String(suffix)).toHex());
    return out;
}

// Gives --list a batch to show, on day 2 at 08:00.
const QByteArray OneBatch = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=job.sh\r\nStartTime=08:00\r\n"
                            "ExecuteDay 1=2\r\n";

} // namespace

class TestHistoryCommand : public QObject {
    Q_OBJECT
private slots:
    void plainShowsEveryRunNewestFirst();
    void jsonIsWhatQtWouldWrite();
    void plainOutputReachesTheTerminalEscaped_data();
    void plainOutputReachesTheTerminalEscaped();
    void readCommandsLeaveTheHistoryAlone_data();
    void readCommandsLeaveTheHistoryAlone();
    void missingHistoryIsNotMade();
    void readsALogItMayNotWrite();
};

// Fixes the whole plain output for four runs, from 08:03 back to 08:00. A run that has not ended
// shows "-" for its end and duration. Failure text and command output follow indented, the output
// behind a bar.
void TestHistoryCommand::plainShowsEveryRunNewestFirst()
{
    TempHome home;
    {
        // The block ends the object's life before the program starts, so the program reads the
        // history as an earlier process left it.
        RunHistory history(home.path());
        WriteRunsOfEveryKind(history);
    }
    const Result r = run({"--history"}, environmentFor(home));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    // Control characters and bytes that are no UTF-8 come out as escapes.
    QCOMPARE(r.out,
             bytes("2026-03-02 08:03:00  -         -  running      Batch 4  job.sh\n"
                   "2026-03-02 08:02:00  2026-03-02 08:02:05   0:00:05  failed       Batch 3  "
                   "job.sh\n"
                   "    killed by signal 9 (Killed)\n"
                   "2026-03-02 08:01:00  2026-03-02 08:01:05   0:00:05  failed       Batch 2  "
                   "printf 'a\tb \"q\" \\\\'\n"
                   "    exit status 3\n"
                   "    | first\\x00second\\xff\\xfe\\x0d\n"
                   "    | \\x1b[1mlast\n"
                   "2026-03-02 08:00:00  2026-03-02 08:01:30   0:01:30  failed       Batch 1  "
                   "/home/j\xc3\xbcrgen/Berichte/\xce\xa9 M\xc3\xa4rz.odt : Standard.Modul1.Main\n"
                   "    Fehler: Division durch Null \xe2\x80\x93 \xf0\x9f\x98\x80\n"));
}

void TestHistoryCommand::jsonIsWhatQtWouldWrite()
{
    TempHome home;
    {
        RunHistory history(home.path());
        WriteRunsOfEveryKind(history);
    }
    const Result r = run({"--history", "--json"}, environmentFor(home));
    QCOMPARE(r.exitCode, 0);
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &parsed);
    // The output is parsed and written again by Qt, so equality holds the program to Qt's sorted
    // keys and four-space indents without a long expected text here.
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    // Byte for byte the text of QJsonDocument: key order, indents, escapes, numbers.
    QCOMPARE(r.out, document.toJson(QJsonDocument::Indented));
    const QJsonArray runs = document.object()[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 4);
    const QJsonObject running = runs[0].toObject();
    // keys() is sorted and the comparison is of the whole list: a running run has every key, with
    // null where there is no value yet, so readers need not test whether a key exists.
    QCOMPARE(running.keys(), (QStringList{"document", "durationSeconds", "end", "executeMacro",
                                          "exitStatus", "failure", "output", "section", "signal",
                                          "start", "state", "trigger", "type"}));
    QVERIFY(running[QStringLiteral("end")].isNull());
    QVERIFY(running[QStringLiteral("durationSeconds")].isNull());
    QVERIFY(running[QStringLiteral("document")].isNull());
    QCOMPARE(running[QStringLiteral("state")].toString(), QStringLiteral("running"));
    QCOMPARE(running[QStringLiteral("start")].toString(), QStringLiteral("2026-03-02T08:03:00"));
    const QJsonObject killed = runs[1].toObject();
    // A run ended by a signal has no exit status, so that is null and not 0, which would read as
    // success.
    QCOMPARE(killed[QStringLiteral("signal")].toInt(), 9);
    QVERIFY(killed[QStringLiteral("exitStatus")].isNull());
    // The tab and quotes come back as they were stored, with no escapes of the plain form left in
    // the parsed text.
    const QJsonObject command = runs[2].toObject();
    QCOMPARE(command[QStringLiteral("executeMacro")].toString(),
             QStringLiteral("printf 'a\tb \"q\" \\\\'"));
    QCOMPARE(command[QStringLiteral("exitStatus")].toInt(), 3);
    QCOMPARE(command[QStringLiteral("trigger")].toString(), QStringLiteral("manual"));
    // fromUtf8() puts U+FFFD in place of \xff and \xfe, and the JSON is expected to do the same.
    // The plain form is the one that shows which bytes they were.
    QCOMPARE(command[QStringLiteral("output")].toString(),
             QString::fromUtf8(bytes("first\0second\xff\xfe\r\n\x1b[1mlast")));
    const QJsonObject office = runs[3].toObject();
    QCOMPARE(office[QStringLiteral("document")].toString(),
             QStringLiteral("/home/jürgen/Berichte/Ω März.odt"));
    QCOMPARE(office[QStringLiteral("durationSeconds")].toInt(), 90);
    QCOMPARE(office[QStringLiteral("end")].toString(), QStringLiteral("2026-03-02T08:01:30"));
    QCOMPARE(office[QStringLiteral("failure")].toString(),
             QStringLiteral("Fehler: Division durch Null – 😀"));
}

void TestHistoryCommand::plainOutputReachesTheTerminalEscaped_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("shown"); // the lines under the run
    // Written raw, these bytes would colour the terminal and set its title. As \x1b and \x07 they
    // are just text.
    QTest::newRow("escape sequences")
        << QByteArray("\x1b[31mred\x1b[0m\x1b]0;title\a")
        << QByteArray("    | \\x1b[31mred\\x1b[0m\\x1b]0;title\\x07\n");
    QTest::newRow("NUL") << bytes("a\0b") << QByteArray("    | a\\x00b\n");
    // A raw CR would let "100%" overwrite "50%" on the screen. The one before the line feed is
    // shown as well.
    QTest::newRow("CR") << QByteArray("50%\r100%\r\n") << QByteArray("    | 50%\\x0d100%\\x0d\n");
    QTest::newRow("BEL, backspace and DEL")
        << QByteArray("ding\a\b\x7f") << QByteArray("    | ding\\x07\\x08\\x7f\n");
    // The empty line between the two is left out, so three lines of output become two.
    QTest::newRow("tabs and lines stay")
        << QByteArray("a\tb\n\nc\n") << QByteArray("    | a\tb\n    | c\n");
    // \xc2\xa0 is U+00A0, the first character after the C1 controls, and so marks where escaping
    // has to stop.
    QTest::newRow("UTF-8 beyond ASCII stays")
        << QByteArray("Grüße – Ω 😀 \xc2\xa0.") << QByteArray("    | Grüße – Ω 😀 \xc2\xa0.\n");
    // U+009B takes two bytes in UTF-8 but is shown by its code point, as \x9b. The digits 31 are
    // written as \x33\x31 because a plain 3 after \x9b would be read as part of that escape.
    QTest::newRow("C1 controls") << QByteArray("\xc2\x9b\x33\x31m \xc2\x85")
                                 << QByteArray("    | \\x9b31m \\x85\n");
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("\xff\xfe ok") << QByteArray("    | \\xff\\xfe ok\n");
    // The bytes follow the UTF-8 pattern but encode nothing valid: a slash in two bytes, U+D800
    // and U+110000. Each byte is escaped by itself.
    QTest::newRow("overlong, surrogate, beyond U+10FFFF")
        << QByteArray("\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80")
        << QByteArray("    | \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80\n");
    // The first two bytes of a three-byte character, as left when output is cut off in the middle.
    QTest::newRow("a character cut at the end")
        << QByteArray("ok \xe2\x82") << QByteArray("    | ok \\xe2\\x82\n");
}

void TestHistoryCommand::plainOutputReachesTheTerminalEscaped()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, shown);
    TempHome home;
    {
        RunHistory history(home.path());
        // Start and end are five seconds apart, which gives the 0:00:05 in the expected line.
        const QDateTime start(QDate(2026, 3, 2), QTime(8, 0));
        RunRecord run{QStringLiteral("Batch 1"),
                      QStringLiteral("DOS"),
                      QString(),
                      QStringLiteral("job.sh"),
                      start,
                      start.addSecs(5),
                      QString()};
        run.ExitStatus = 0;
        run.Output = output;
        HistoryError error;
        // finish() takes what begin() returns, so the run is entered and closed in one step; with
        // exit status 0 it is listed as succeeded.
        QVERIFY(history.finish(history.begin(run, BootTime{"now", 1000}, &error), run, &error));
    }
    const Result r = run({"--history"}, environmentFor(home));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, "2026-03-02 08:00:00  2026-03-02 08:00:05   0:00:05  succeeded    Batch 1  "
                    "job.sh\n" +
                        shown);
}

void TestHistoryCommand::readCommandsLeaveTheHistoryAlone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("command");
    // Two kinds of damage with four commands each make eight rows, named after both.
    for (const char *damage : {"not a database", "damaged pages"}) {
        for (const QStringList &command :
             {QStringList{"--history"}, QStringList{"--history", "--json"}, QStringList{"--list"},
              QStringList{"--list", "--json"}})
            QTest::addRow("%s, %s", damage, qPrintable(command.join(u' ')))
                << QString::fromLatin1(damage) << command;
    }
}

void TestHistoryCommand::readCommandsLeaveTheHistoryAlone()
{
    // A damaged history is said to be one, and left where it is for the scheduler, which
    // moves it aside: a command that only looks writes nothing.
    QFETCH(QString, damage);
    QFETCH(QStringList, command);
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"), OneBatch);
    const QString file = home.file(RunHistory::FileName);
    if (damage == QLatin1String("not a database")) {
        // 8192 bytes of 'x' lack the header of an SQLite file, so this one fails as soon as it is
        // read as a database.
        WriteNewFile(file, QByteArray(8192, 'x'));
    } else {
        {
            // Five rounds of four runs make 20, to bring the file beyond its first 4096 bytes,
            // which the next check requires.
            RunHistory history(home.path());
            for (int i = 0; i < 5; ++i)
                WriteRunsOfEveryKind(history);
        }
        QFile damaged(file);
        // The first 4096 bytes stay whole and with them the SQLite header, so the file still looks
        // like a database and the damage shows up in what follows. The QFile is closed at the end
        // of this branch, so the bytes are on disk before the program reads them.
        QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.size() > 4096 && damaged.seek(4096));
        damaged.write(QByteArray(damaged.size() - 4096, 'x'));
    }
    const QStringList before = filesOf(home);
    const Result r = run(command, environmentFor(home));
    QCOMPARE(filesOf(home), before);
    // The same words are expected in two places: on standard error with the program's name for
    // --history, and within the normal output for --list.
    const QByteArray said = QStringLiteral("cannot read %1: ").arg(file).toUtf8();
    if (command.first() == QLatin1String("--history")) {
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("quorvandelith: " + said) &&
                     r.err.endsWith(" (the file is damaged; the next scan moves it aside and "
                                    "starts a new history)\n"),
                 r.err.constData());
    } else {
        // Listed as without a history, which is named among the problems.
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(said), r.out.constData());
        // 2026-03-02 is the date of the stored runs. Nothing from a history that cannot be trusted
        // may get into the list.
        QVERIFY2(!r.out.contains("2026-03-02"), r.out.constData());
    }
}

void TestHistoryCommand::missingHistoryIsNotMade()
{
    TempHome home;
    QProcessEnvironment env = environmentFor(home);
    // Without this variable the program has to find its files through the XDG directories. These
    // and HOME all point into the test's home, so the user's own files stay out of play.
    env.remove(QStringLiteral("QUORVANDELITH_HOME"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.file(QStringLiteral("state")));
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("config/quorvandelith"))));
    home.write(QStringLiteral("config/quorvandelith/Quorvandelith.ini"), OneBatch);
    const Result plain = run({"--history"}, env);
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.out, QByteArray("No runs recorded.\n"));
    const Result json = run({"--history", "--json"}, env);
    // Valid JSON even without runs: an empty array, broken over two lines as Qt writes it.
    QCOMPARE(json.out, QByteArray("{\n    \"runs\": [\n    ]\n}\n"));
    const Result list = run({"--list"}, env);
    QCOMPARE(list.exitCode, 0);
    QVERIFY2(!list.out.contains("cannot read"), list.out.constData());
    // Looking at the history must not create it, nor the directory it would lie in.
    QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("state"))));
}

void TestHistoryCommand::readsALogItMayNotWrite()
{
    // Another user's history whose last runs are in its log, the log and its index without
    // write bits for their owner: read as they stand.
    if (::geteuid() != 0)
        QSKIP("only root can give the files to another user");
    TempHome home;
    // The writer stays open until the test ends. When the last connection closes, SQLite moves the
    // log into the database and deletes it, and there would be no log left to read.
    RunHistory writer(home.path());
    WriteRunsOfEveryKind(writer);
    const QString file = home.file(RunHistory::FileName);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray path = QFile::encodeName(file + QLatin1String(suffix));
        QCOMPARE(::chown(path.constData(), kOtherUser, kOtherGroup), 0);
        // *suffix is 0 for the empty suffix, so the database itself gets 0600, while the log and
        // its index get 0400.
        QCOMPARE(::chmod(path.constData(), *suffix ? 0400 : 0600), 0);
    }
    // The home changes hands last, so the directory and the files belong to the user the program
    // will run as.
    QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), kOtherUser, kOtherGroup), 0);
    const QStringList before = filesOf(home);
    // The program has to run as the other user, because the missing write bits would not stop
    // root.
    const Result r = run({"--history"}, environmentFor(home), kOtherUser);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Every section must appear, including those whose rows are still in the log.
    for (const char *section : {"Batch 1", "Batch 2", "Batch 3", "Batch 4"})
        QVERIFY2(r.out.contains(section), r.out.constData());
    QCOMPARE(filesOf(home), before);
}

QTEST_GUILESS_MAIN(TestHistoryCommand)
#include "tst_history_command.moc"
