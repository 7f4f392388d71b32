#include "BatchHome.h"
#include "RecordingAutomation.h"

#include "platform/Failure.h"
#include "runners/OfficeRunners.h"

#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Has to equal the section header in the batch texts below, just as kMacro has to equal the name
// written out in the expected RunMacro lines.
const QString kSection = QStringLiteral("Batch 1");
const QString kMacro = QStringLiteral("Nightly");
const QString kFirstDb = QStringLiteral("/data/first.odb");

// A batch with the property form on, a counter in value 1 and a text in value 2.
QByteArray counterBatch(const QString &counter)
{
    // The same builder gives the file before a run and the file expected after it, so the
    // comparison covers the whole text: counterBatch("i41") goes in, counterBatch("i 42") must
    // come out, with the other lines and their order unchanged.
    return QStringLiteral("[Batch 1]\nType=MSACCESS\nPathAndDB=/data/first.odb\n"
                          "ExecuteMacro=Nightly\nPropertyForm=1\nPropertyValue 1=%1\n"
                          "PropertyValue 2=Hello\n")
        .arg(counter)
        .toUtf8();
}

// One run's calls from the application on, for counterBatch with the counter at n.
QStringList propertyFormRun(qint32 n)
{
    // DoCmd and Forms are fetched again before each use, and the failure tests count on these
    // repeats: the second DoCmd is the one before SetWarnings False. "Missing" marks the four
    // arguments left out between the form's name and the last one.
    return {
        QStringLiteral("Access.Application.get DoCmd()"),
        QStringLiteral("DoCmd.call OpenForm(Text 'frmProperty', Missing, Missing, Missing, "
                       "Missing, Int16 1)"),
        QStringLiteral("Access.Application.get Forms()"),
        QStringLiteral("Forms.get [default](Text 'frmProperty')"),
        QStringLiteral("frmProperty.put [default](Text 'txtProperty1') = Int32 %1").arg(n),
        QStringLiteral("Access.Application.get Forms()"),
        QStringLiteral("Forms.get [default](Text 'frmProperty')"),
        QStringLiteral("frmProperty.put [default](Text 'txtProperty2') = Text 'Hello'"),
        QStringLiteral("Access.Application.get DoCmd()"),
        QStringLiteral("DoCmd.call SetWarnings(Boolean False)"),
        QStringLiteral("Access.Application.get DoCmd()"),
        QStringLiteral("DoCmd.call RunMacro(Text 'Nightly')"),
        QStringLiteral("Access.Application.get DoCmd()"),
        QStringLiteral("DoCmd.call SetWarnings(Boolean True)"),
        QStringLiteral("Access.Application.get DoCmd()"),
        QStringLiteral("DoCmd.call Maximize()"),
    };
}

// Puts three lines in front of rest, and other tests cut the list by position: mid(0, 3) ends with
// OpenCurrentDatabase, and mid(0, 8) ends with the put into txtProperty1 when rest is
// propertyFormRun. A line added here moves both cuts.
QStringList firstRun(const QString &db, const QStringList &rest)
{
    return QStringList{QStringLiteral("MousePointer 11"),
                       QStringLiteral("CreateObject Access.Application"),
                       QStringLiteral("Access.Application.call OpenCurrentDatabase(Text '%1', "
                                      "Boolean False)")
                           .arg(db)} +
           rest + QStringList{QStringLiteral("MousePointer 0")};
}

// What a run logs once the slot is set: nothing is created or opened, so there is no database to
// pass in.
QStringList laterRun(const QStringList &rest)
{
    return QStringList{QStringLiteral("MousePointer 11")} + rest +
           QStringList{QStringLiteral("MousePointer 0")};
}

// Equals the last eight lines of propertyFormRun, so the two lists have to change together.
const QStringList kMacroOnly = {
    QStringLiteral("Access.Application.get DoCmd()"),
    QStringLiteral("DoCmd.call SetWarnings(Boolean False)"),
    QStringLiteral("Access.Application.get DoCmd()"),
    QStringLiteral("DoCmd.call RunMacro(Text 'Nightly')"),
    QStringLiteral("Access.Application.get DoCmd()"),
    QStringLiteral("DoCmd.call SetWarnings(Boolean True)"),
    QStringLiteral("Access.Application.get DoCmd()"),
    QStringLiteral("DoCmd.call Maximize()"),
};

// Looks for a whole line, not a part of one. A call that fails is logged as well, so true means
// that the macro was called, not that it succeeded.
bool ranMacro(const QStringList &lines)
{
    return lines.contains(QStringLiteral("DoCmd.call RunMacro(Text 'Nightly')"));
}

// Builds a batch with the property form on and the given PropertyValue keys (1 first;
// an empty entry leaves its key out).
QByteArray valuesBatch(const QStringList &values)
{
    // There is no PathAndDB here because run() passes the path as an argument.
    QString text = QStringLiteral("[Batch 1]\nType=MSACCESS\nPropertyForm=1\n");
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Keys are numbered from 1 by position, whether or not an earlier one was left out: {"a",
        // "", "i7"} gives PropertyValue 1 and PropertyValue 3.
        if (!values[i].isEmpty())
            text += QStringLiteral("PropertyValue %1=%2\n").arg(i + 1).arg(values[i]);
    }
    return text.toUtf8();
}

// Makes every file write of this process fail with EFBIG while it lives, as a full disk
// would, also for root (which a read-only file does not stop).
class FileWritesFail {
public:
    FileWritesFail()
    {
        // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write returns EFBIG instead, and the code under test can report it.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit none = m_old;
        // Only the soft limit drops to 0. The hard limit stays as it was, because an unprivileged
        // process cannot raise a lowered hard limit, and the destructor could then not restore the
        // old state.
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileWritesFail()
    {
        // Undone in reverse order, so that the zero limit is never in force together with the
        // signal's old handling.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// Qt Test calls init and cleanup around each test function and around each row of its data, so
// every row starts with a new home, a new log and an empty slot.
class TestAccessRunner : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Built in order of need: the backend and the status share the log, which puts application
        // calls and pointer changes into one sequence, and the runners are made from the status
        // and the home's store.
        m_home.emplace();
        QVERIFY(m_home->isValid());
        m_log = std::make_shared<AutomationLog>();
        m_backend.emplace(m_log);
        m_status.emplace(m_log);
        m_runners.emplace(*m_status, m_home->store);
        m_slot.reset();
    }
    void cleanup()
    {
        // Taken down in the reverse order, the slot first, so that its object is released while
        // the backend still exists. withoutBackend has emptied m_backend by then; resetting an
        // empty optional does nothing.
        m_slot.reset();
        m_runners.reset();
        m_status.reset();
        m_backend.reset();
        m_home.reset();
    }

    void firstRunThenLaterRun()
    {
        // A counter is shown first and advanced afterwards: i41 puts 41 into the text box and
        // leaves "i 42" in the file, which the second run then shows as 42.
        m_home->writeBatchFile(counterBatch(QStringLiteral("i41")));
        QCOMPARE(run(kFirstDb), QString());
        QCOMPARE(m_log->lines(), firstRun(kFirstDb, propertyFormRun(41)));
        QVERIFY(m_slot);
        QCOMPARE(m_home->batchFile(), counterBatch(QStringLiteral("i 42")));

        // Another database named by a later batch is not opened: the first one stays current.
        const ObjectRef first = m_slot;
        // The log keeps growing over both runs, so its length is noted between them and
        // linesFrom(mark) gives the second run alone.
        const qsizetype mark = m_log->lines().size();
        QCOMPARE(run(QStringLiteral("/data/second.odb")), QString());
        QCOMPARE(m_log->linesFrom(mark), laterRun(propertyFormRun(42)));
        QCOMPARE(m_slot, first);
        QCOMPARE(m_home->batchFile(), counterBatch(QStringLiteral("i 43")));
    }

    // The rows follow the order of the calls in a full run. The counter is saved between the two
    // text boxes: a failure at the first put leaves i41 in the file, while one at the second finds
    // "i 42" already there.
    void failurePoints_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("counterAfter");

        const QString app = QStringLiteral("Access.Application");
        const QString doCmd = QStringLiteral("DoCmd");
        const QString before = QStringLiteral("i41");
        const QString after = QStringLiteral("i 42");
        QTest::newRow("CreateObject") << "CreateObject" << app << 1 << before;
        QTest::newRow("OpenCurrentDatabase") << app << "OpenCurrentDatabase" << 1 << before;
        QTest::newRow("DoCmd for OpenForm") << app << "DoCmd" << 1 << before;
        QTest::newRow("OpenForm") << doCmd << "OpenForm" << 1 << before;
        QTest::newRow("Forms") << app << "Forms" << 1 << before;
        // An empty member stands for the default member, which the log writes as [default].
        QTest::newRow("form by name") << "Forms"
                                      << "" << 1 << before;
        QTest::newRow("counter text box") << "frmProperty"
                                          << "" << 1 << before;
        QTest::newRow("text text box") << "frmProperty"
                                       << "" << 2 << after;
        QTest::newRow("DoCmd for SetWarnings") << app << "DoCmd" << 2 << after;
        QTest::newRow("SetWarnings False") << doCmd << "SetWarnings" << 1 << after;
        QTest::newRow("RunMacro") << doCmd << "RunMacro" << 1 << after;
        QTest::newRow("SetWarnings True") << doCmd << "SetWarnings" << 2 << after;
        QTest::newRow("Maximize") << doCmd << "Maximize" << 1 << after;
    }

    // The first failure ends the run with its description; what was done before stays
    // done, the pointer is restored, and a later run reuses the instance as it is.
    void failurePoints()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(int, occurrence);
        QFETCH(QString, counterAfter);

        m_home->writeBatchFile(counterBatch(QStringLiteral("i41")));
        const QString description = QStringLiteral("Failed: ") + member;
        m_log->failOn(object, member, description, occurrence);
        QCOMPARE(run(kFirstDb), description);

        const QStringList full = firstRun(kFirstDb, propertyFormRun(41));
        // Finds the failing call in the full list by counting matches. For DoCmd with occurrence 2
        // the matches are at indexes 3 and 11, so failed ends at 11. A row has to name a call that
        // the full list holds that many times, since only the last match ends the loop.
        qsizetype failed = -1;
        for (int seen = 0; seen < occurrence;) {
            ++failed;
            if (AutomationLog::lineMatches(full[failed], object, member))
                ++seen;
        }
        // The failing call is itself logged, hence failed + 1, and nothing but the pointer's reset
        // may follow it.
        QCOMPARE(m_log->lines(), full.mid(0, failed + 1) + QStringList{"MousePointer 0"});
        QCOMPARE(m_home->batchFile(), counterBatch(counterAfter));
        // Only a failed creation leaves the slot empty. After a failed OpenCurrentDatabase it is
        // set, so the next run goes on to the form without opening second.odb.
        const bool created = object != QLatin1String("CreateObject");
        QCOMPARE(bool(m_slot), created);

        // A set slot is never created or opened again, whatever failed in it.
        m_log->clearRules();
        const qsizetype mark = m_log->lines().size();
        QCOMPARE(run(QStringLiteral("/data/second.odb")), QString());
        // The later run starts from the number left in the file: 41 if the first run failed before
        // the save, otherwise 42, even though the macro may not have been called for 41.
        const qint32 next = counterAfter == QLatin1String("i41") ? 41 : 42;
        const QStringList expected =
            created ? laterRun(propertyFormRun(next))
                    : firstRun(QStringLiteral("/data/second.odb"), propertyFormRun(next));
        QCOMPARE(m_log->linesFrom(mark), expected);
    }

    void emptyPathIsStillOpened()
    {
        // An empty path is handed to OpenCurrentDatabase like any other, and the application's own
        // description comes back as the result. The slot stays set although the opening failed.
        m_home->writeBatchFile("[Batch 1]\nType=MSACCESS\n");
        m_log->failOn(QStringLiteral("Access.Application"), QStringLiteral("OpenCurrentDatabase"),
                      QStringLiteral("The database '' cannot be opened"));
        QCOMPARE(run(QString()), QStringLiteral("The database '' cannot be opened"));
        QCOMPARE(m_log->lines(), firstRun(QString(), {}).mid(0, 3) + QStringList{"MousePointer 0"});
        QVERIFY(m_slot);
    }

    // A value that begins with a lower-case i is a counter: the rest is read as a number, put as
    // an Int32 and raised by one in the file. A result that is not negative is written with a
    // blank after the i, a negative one with its sign: i5 becomes "i 6", i-3 becomes i-2.
    void counters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("put"); // what txtProperty1 gets; empty: nothing
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("result");

        const QString overflow = FailureText::Overflow;
        QTest::newRow("i5") << "i5"
                            << "Int32 5"
                            << "i 6"
                            << "";
        QTest::newRow("i 5") << "i 5"
                             << "Int32 5"
                             << "i 6"
                             << "";
        // Without a readable number after the i the counter stands at 0. A word such as "item" is
        // therefore a counter too, and "i 1" replaces it in the file.
        QTest::newRow("i alone") << "i"
                                 << "Int32 0"
                                 << "i 1"
                                 << "";
        QTest::newRow("item") << "item"
                              << "Int32 0"
                              << "i 1"
                              << "";
        QTest::newRow("i-3") << "i-3"
                             << "Int32 -3"
                             << "i-2"
                             << "";
        // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and the file gets the rounded
        // number plus one.
        QTest::newRow("i2.5 to even") << "i2.5"
                                      << "Int32 2"
                                      << "i 3"
                                      << "";
        QTest::newRow("i3.5 to even") << "i3.5"
                                      << "Int32 4"
                                      << "i 5"
                                      << "";
        QTest::newRow("i41") << "i41"
                             << "Int32 41"
                             << "i 42"
                             << "";
        QTest::newRow("smallest") << "i-2147483648"
                                  << "Int32 -2147483648"
                                  << "i-2147483647"
                                  << "";
        // The largest Int32 still reaches the text box and only the added one overflows; a number
        // beyond the range overflows before the put. Either way the file keeps its old value.
        QTest::newRow("largest") << "i2147483647"
                                 << "Int32 2147483647"
                                 << "i2147483647" << overflow;
        QTest::newRow("beyond largest") << "i2147483648"
                                        << ""
                                        << "i2147483648" << overflow;
        QTest::newRow("beyond smallest") << "i-2147483649"
                                         << ""
                                         << "i-2147483649" << overflow;
        QTest::newRow("upper-case I is text") << "I41"
                                              << "Text 'I41'"
                                              << "I41"
                                              << "";
        QTest::newRow("text") << "x5"
                              << "Text 'x5'"
                              << "x5"
                              << "";
    }

    void counters()
    {
        QFETCH(QString, value);
        QFETCH(QString, put);
        QFETCH(QString, after);
        QFETCH(QString, result);

        m_home->writeBatchFile(counterBatch(value));
        QCOMPARE(run(kFirstDb), result);
        const QString putLine =
            QStringLiteral("frmProperty.put [default](Text 'txtProperty1') = ") + put;
        QCOMPARE(m_log->lines().contains(putLine), !put.isEmpty());
        // An overflow stops the run before the macro, even when the text box was already filled,
        // and the pointer is still restored.
        QCOMPARE(ranMacro(m_log->lines()), result.isEmpty());
        QCOMPARE(m_log->lines().last(), QStringLiteral("MousePointer 0"));
        QCOMPARE(m_home->batchFile(), counterBatch(after));
    }

    // The form opens for a value that reads as a number other than 0. "True" and "no" are not
    // numbers and leave it closed, while 0.4 opens it, so the value is not rounded to a whole
    // number first.
    void propertyForm_data()
    {
        QTest::addColumn<QString>("line"); // the PropertyForm line, or none
        QTest::addColumn<bool>("opens");

        QTest::newRow("missing") << "" << false;
        QTest::newRow("empty") << "PropertyForm=\n" << false;
        QTest::newRow("0") << "PropertyForm=0\n" << false;
        QTest::newRow("no") << "PropertyForm=no\n" << false;
        QTest::newRow("True") << "PropertyForm=True\n" << false;
        QTest::newRow("1") << "PropertyForm=1\n" << true;
        QTest::newRow("-1") << "PropertyForm=-1\n" << true;
        QTest::newRow("2") << "PropertyForm=2\n" << true;
        QTest::newRow("blank 1") << "PropertyForm= 1\n" << true;
        QTest::newRow("0.4") << "PropertyForm=0.4\n" << true;
    }

    void propertyForm()
    {
        QFETCH(QString, line);
        QFETCH(bool, opens);

        // %1 takes the whole PropertyForm line with its line break, so an empty row leaves the key
        // out altogether.
        const QString text = QStringLiteral("[Batch 1]\nType=MSACCESS\n%1PropertyValue 1=i5\n");
        m_home->writeBatchFile(text.arg(line).toUtf8());
        QCOMPARE(run(kFirstDb), QString());
        const QStringList rest =
            opens ? QStringList{QStringLiteral("Access.Application.get DoCmd()"),
                                QStringLiteral("DoCmd.call OpenForm(Text 'frmProperty', Missing, "
                                               "Missing, Missing, Missing, Int16 1)"),
                                QStringLiteral("Access.Application.get Forms()"),
                                QStringLiteral("Forms.get [default](Text 'frmProperty')"),
                                QStringLiteral("frmProperty.put [default](Text 'txtProperty1') "
                                               "= Int32 5")} +
                        kMacroOnly
                  : kMacroOnly;
        QCOMPARE(m_log->lines(), firstRun(kFirstDb, rest));
        // With the form closed the counter is neither shown nor advanced and stays i5. The replace
        // below relies on "i5" occurring just once in the text.
        const QString counter = opens ? QStringLiteral("i 6") : QStringLiteral("i5");
        QCOMPARE(m_home->batchFile(),
                 text.arg(line).replace(QStringLiteral("i5"), counter).toUtf8());
    }

    // Values are used from 1 upwards until the first missing key, and only the first three have a
    // text box. A counter behind a gap or in fourth place is not shown, and so not advanced
    // either.
    void propertyValues_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("puts");
        QTest::addColumn<QString>("result");

        const QString put = QStringLiteral("frmProperty.put [default](Text 'txtProperty%1') = %2");
        QTest::newRow("first empty")
            << QStringList{QString(), QStringLiteral("i3")}
            << QStringList{QString(), QStringLiteral("i3")} << QStringList{} << QString();
        QTest::newRow("gap after first")
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("i7")}
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("i7")}
            << QStringList{put.arg(1).arg(QStringLiteral("Text 'a'"))} << QString();
        QTest::newRow("fourth has no text box")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("i2"),
                           QStringLiteral("i9")}
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("i 3"),
                           QStringLiteral("i9")}
            << QStringList{put.arg(1).arg(QStringLiteral("Text 'a'")),
                           put.arg(2).arg(QStringLiteral("Text 'b'")),
                           put.arg(3).arg(QStringLiteral("Int32 2"))}
            << QString();

        // Twenty values in a row leave no place for the 21st key read after them.
        QStringList many{QStringLiteral("i1"), QStringLiteral("x"), QStringLiteral("i7")};
        // Adds v4 to v21, each named after the number of its key.
        while (many.size() < 21)
            many.append(QStringLiteral("v%1").arg(many.size() + 1));
        QStringList advanced = many;
        advanced[0] = QStringLiteral("i 2");
        advanced[2] = QStringLiteral("i 8");
        const QStringList threePuts{put.arg(1).arg(QStringLiteral("Int32 1")),
                                    put.arg(2).arg(QStringLiteral("Text 'x'")),
                                    put.arg(3).arg(QStringLiteral("Int32 7"))};
        const QString subscript = FailureText::SubscriptOutOfRange;
        // Nineteen values are the most that still reach the macro. From twenty on the run fails,
        // but only after the three puts were made and both counters were saved.
        QTest::newRow("nineteen") << many.mid(0, 19) << advanced.mid(0, 19) << threePuts
                                  << QString();
        QTest::newRow("twenty") << many.mid(0, 20) << advanced.mid(0, 20) << threePuts << subscript;
        QTest::newRow("twenty-one") << many << advanced << threePuts << subscript;
    }

    void propertyValues()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, after);
        QFETCH(QStringList, puts);
        QFETCH(QString, result);

        m_home->writeBatchFile(valuesBatch(values));
        QCOMPARE(run(kFirstDb), result);
        // Collecting all puts in order makes an extra one, such as a put for a fourth value, fail
        // the comparison.
        QStringList putLines;
        for (const QString &line : m_log->lines()) {
            if (line.startsWith(QStringLiteral("frmProperty.put")))
                putLines.append(line);
        }
        QCOMPARE(putLines, puts);
        // The form is opened even when the first value is missing and nothing is put into it.
        QVERIFY(m_log->lines().contains(
            QStringLiteral("DoCmd.call OpenForm(Text 'frmProperty', Missing, Missing, Missing, "
                           "Missing, Int16 1)")));
        QCOMPARE(ranMacro(m_log->lines()), result.isEmpty());
        QCOMPARE(m_log->lines().last(), QStringLiteral("MousePointer 0"));
        QCOMPARE(m_home->batchFile(), valuesBatch(after));
    }

    void counterThatCannotBeSavedStopsTheRun_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("cause");
        // The cause is the system's text for EFBIG, the error that FileWritesFail brings about.
        QTest::newRow("full disk") << false << "File too large";
        QTest::newRow("read-only file") << true << "the file is read-only";
    }

    // Unsaved, the counter would give the same number again at the next run: the run
    // stops before the macro, and nothing of the file is lost.
    void counterThatCannotBeSavedStopsTheRun()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, cause);

        m_home->writeBatchFile(counterBatch(QStringLiteral("i41")));
        const QString file = m_home->path(FileNames::BatchFile);
        QString result;
        if (readOnly) {
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
            result = run(kFirstDb);
        } else {
            // The limit covers every regular file this process writes, a test log included, so it
            // is in force only during the run and lifted before the comparisons.
            FileWritesFail noWrites;
            result = run(kFirstDb);
        }
        QCOMPARE(result, QStringLiteral("Counter PropertyValue 1 could not be advanced to 'i 42' "
                                        "(Cannot write Quorvandelith.ini: %1); the macro was not "
                                        "run.")
                             .arg(cause));
        // The first eight lines end with the put of 41: the save is tried after the number is
        // shown and before the second value is handled.
        QCOMPARE(m_log->lines(),
                 firstRun(kFirstDb, propertyFormRun(41)).mid(0, 8) + QStringList{"MousePointer 0"});
        QCOMPARE(m_home->batchFile(), counterBatch(QStringLiteral("i41")));
    }

    void withoutBackend()
    {
        // With the backend gone no CreateObject line is logged, while the status still writes the
        // two pointer lines.
        m_backend.reset();
        m_home->writeBatchFile(counterBatch(QStringLiteral("i41")));
        QCOMPARE(run(kFirstDb), QStringLiteral("Cannot create object 'Access.Application'"));
        QVERIFY(!m_slot);
        QCOMPARE(m_log->lines(), (QStringList{"MousePointer 11", "MousePointer 0"}));
    }

    // An empty description would read as success to the caller.
    void failureWithoutDescription()
    {
        m_home->writeBatchFile("[Batch 1]\nType=MSACCESS\n");
        m_log->failOn(QStringLiteral("DoCmd"), QStringLiteral("RunMacro"), QString());
        QCOMPARE(run(kFirstDb), QStringLiteral("Automation error"));
    }

private:
    QString run(const QString &pathAndDB)
    {
        // The runner fills m_slot on the first run and finds it again on later ones. The path is
        // an argument of its own, so a test can name second.odb while the file still says
        // first.odb.
        return m_runners->RunAccessMacro(m_slot, pathAndDB, kMacro, kSection);
    }

    // Optionals let init build each part anew and cleanup choose the order of removal;
    // withoutBackend also uses this to remove the backend alone.
    std::optional<BatchHome> m_home;
    std::shared_ptr<AutomationLog> m_log;
    std::optional<RecordingBackend> m_backend;
    std::optional<RecordingStatus> m_status;
    std::optional<OfficeRunners> m_runners;
    ObjectRef m_slot;
};

QTEST_GUILESS_MAIN(TestAccessRunner)
#include "tst_accessrunner.moc"
