#include "HistoryRuns.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// What quorvandelith --history writes, plain and as JSON, for runs of every kind.
namespace {

// The bytes of a literal, NUL bytes within it included.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

} // namespace

class TestHistoryCommand : public QObject {
    Q_OBJECT
private slots:
    void plainShowsEveryRunNewestFirst();
    void jsonIsWhatQtWouldWrite();
};

void TestHistoryCommand::plainShowsEveryRunNewestFirst()
{
    TempHome home;
    {
        RunHistory history(home.path());
        WriteRunsOfEveryKind(history);
    }
    const Result r = run({"--history"}, environmentFor(home));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    // Output bytes that are no UTF-8 come out as U+FFFD; the NUL byte and the CR stay.
    QCOMPARE(r.out,
             bytes("2026-03-02 08:03:00  -         -  running      Batch 4  job.sh\n"
                   "2026-03-02 08:02:00  2026-03-02 08:02:05   0:00:05  failed       Batch 3  "
                   "job.sh\n"
                   "    killed by signal 9 (Killed)\n"
                   "2026-03-02 08:01:00  2026-03-02 08:01:05   0:00:05  failed       Batch 2  "
                   "printf 'a\tb \"q\" \\\\'\n"
                   "    exit status 3\n"
                   "    | first\0second\xef\xbf\xbd\xef\xbf\xbd\r\n"
                   "    | \x1b[1mlast\n"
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
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    // Byte for byte the text of QJsonDocument: key order, indents, escapes, numbers.
    QCOMPARE(r.out, document.toJson(QJsonDocument::Indented));
    const QJsonArray runs = document.object()[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 4);
    const QJsonObject running = runs[0].toObject();
    QCOMPARE(running.keys(), (QStringList{"document", "durationSeconds", "end", "executeMacro",
                                          "exitStatus", "failure", "output", "section", "signal",
                                          "start", "state", "trigger", "type"}));
    QVERIFY(running[QStringLiteral("end")].isNull());
    QVERIFY(running[QStringLiteral("durationSeconds")].isNull());
    QVERIFY(running[QStringLiteral("document")].isNull());
    QCOMPARE(running[QStringLiteral("state")].toString(), QStringLiteral("running"));
    QCOMPARE(running[QStringLiteral("start")].toString(), QStringLiteral("2026-03-02T08:03:00"));
    const QJsonObject killed = runs[1].toObject();
    QCOMPARE(killed[QStringLiteral("signal")].toInt(), 9);
    QVERIFY(killed[QStringLiteral("exitStatus")].isNull());
    const QJsonObject command = runs[2].toObject();
    QCOMPARE(command[QStringLiteral("executeMacro")].toString(),
             QStringLiteral("printf 'a\tb \"q\" \\\\'"));
    QCOMPARE(command[QStringLiteral("exitStatus")].toInt(), 3);
    QCOMPARE(command[QStringLiteral("trigger")].toString(), QStringLiteral("manual"));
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

QTEST_GUILESS_MAIN(TestHistoryCommand)
#include "tst_history_command.moc"
