/*
 * Tests the options file from three sides. Two tables parse text in memory and check the values
 * and faults that result for Batch 2. The next tests put files, links and directories into a
 * temporary folder and check whether ReadBatchOptions finds them missing, ready or refused, and
 * that a refused one is not written either. The last test writes single values with
 * WriteBatchOption and compares the whole file byte for byte.
 */
#include "store/BatchOptions.h"
#include "store/FileNames.h"

#include "TestSupport.h"

#include <QDir>
#include <sys/stat.h>

namespace {

const QString Options = FileNames::OptionsFile;

// Puts a fault into one string, such as "Batch 2|TimeLimit|5m|Type mismatch", so that a table row
// can state it in one column. No fault gives an empty string.
QString faultText(const BatchOption &option)
{
    if (!option.Fault)
        return {};
    return QStringList{option.Fault->Section, option.Fault->Key, option.Fault->Value,
                       option.Fault->Why}
        .join(u'|');
}

} // namespace

// The options file beside the batch file: what its values mean, which files the scan
// refuses, and how the program writes it.
class TestBatchOptions : public QObject {
    Q_OBJECT
private slots:
    void valuesOfABatch_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("enabled");  // of Batch 2
        QTest::addColumn<int>("timeLimit"); // seconds, 0: the default
        QTest::addColumn<QString>("fault"); // "Section|Key|Value|Why", or empty
        QTest::newRow("none") << QByteArray() << true << 0 << "";
        // Section, key and value are matched without regard to case, and the Enabled=true of Batch
        // 3 does not reach Batch 2.
        QTest::newRow("off, any letter case, other batches untouched")
            << QByteArray("[batch 2]\r\nENABLED=False\r\n[Batch 3]\r\nEnabled=true\r\n") << false
            << 0 << "";
        QTest::newRow("no, quoted, after a UTF-8 mark")
            << QByteArray("\xEF\xBB\xBF[Batch 2]\nEnabled=\"no\"\n") << false << 0 << "";
        // Each key is looked up by itself: Enabled=1 of the batch wins over off, while TimeLimit,
        // which the batch does not set, comes from [Defaults].
        QTest::newRow("defaults, the batch's own key over them")
            << QByteArray("[Defaults]\nEnabled=off\nTimeLimit=600\n[Batch 2]\nEnabled=1\n") << true
            << 600 << "";
        // The second [Batch 2] is passed over whole, not merged into the first, so its
        // Enabled=false has no effect.
        QTest::newRow("the first of a section and a key counts")
            << QByteArray("[Batch 2]\nTimeLimit=30\nTimeLimit=40\n[Batch 2]\nEnabled=false\n")
            << true << 30 << "";
        // A key that is present hides the one in [Defaults] even when it says 0. The result is 0,
        // not 90, which lets a batch opt out of a general limit.
        QTest::newRow("0 and empty are the default")
            << QByteArray("[Defaults]\nTimeLimit=90\n[Batch 2]\nTimeLimit=0\nEnabled=\n") << true
            << 0 << "";
        QTest::newRow("a limit that is no whole number")
            << QByteArray("[Batch 2]\nTimeLimit=5m\n") << true << 0
            << "Batch 2|TimeLimit|5m|Type mismatch";
        // 366 days are 366 * 86400 = 31622400 seconds, so this value is one too many.
        QTest::newRow("a limit beyond 366 days")
            << QByteArray("[Batch 2]\nTimeLimit=31622401\n") << true << 0
            << "Batch 2|TimeLimit|31622401|Overflow";
        // The fault names the section the value stands in, Defaults, not the batch that was asked
        // for, so the user is sent to the right line.
        QTest::newRow("a misspelled false, from the defaults")
            << QByteArray("[Defaults]\nEnabled=flase\n") << true << 0
            << "Defaults|Enabled|flase|Type mismatch";
        // A batch that is off does not run, so its unreadable limit is not reported as a fault.
        QTest::newRow("off with a limit that cannot be read is off")
            << QByteArray("[Batch 2]\nEnabled=false\nTimeLimit=soon\n") << false << 0 << "";
    }

    void valuesOfABatch()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        QFETCH(int, timeLimit);
        QFETCH(QString, fault);
        // parse takes the bytes themselves, so no file is needed here; the checks on the file
        // itself are tested in refusedFiles.
        const BatchOption option = BatchOptions::parse(file).of(QStringLiteral("Batch 2"));
        QCOMPARE(option.Enabled, enabled);
        QCOMPARE(option.TimeLimit, timeLimit);
        QCOMPARE(faultText(option), fault);
    }

    void retriesOfABatch_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("retries");    // of Batch 2
        QTest::addColumn<int>("retryDelay"); // minutes
        QTest::addColumn<QString>("fault");  // "Section|Key|Value|Why", or empty
        QTest::newRow("none") << QByteArray() << 0 << 0 << "";
        // The batch's own 0 wins over the 10 of the defaults, as with TimeLimit, while Retries=3
        // is inherited.
        QTest::newRow("defaults, the batch's own key over them")
            << QByteArray("[Defaults]\nRetries=3\nRetryDelay=10\n[batch 2]\nretrydelay=0\n") << 3
            << 0 << "";
        // Both upper bounds are still allowed: 100 retries, and 7 * 24 * 60 = 10080 minutes. The
        // rows with 101 and 10081 go one past them.
        QTest::newRow("the most of both")
            << QByteArray("[Batch 2]\nRetries=100\nRetryDelay=10080\n") << 100 << 10080 << "";
        // A minus sign already makes the text no whole number, so this is a type mismatch and not
        // an overflow.
        QTest::newRow("a count that is no whole number")
            << QByteArray("[Batch 2]\nRetries=-1\n") << 0 << 0
            << "Batch 2|Retries|-1|Type mismatch";
        QTest::newRow("more than 100 retries")
            << QByteArray("[Batch 2]\nRetries=101\n") << 0 << 0 << "Batch 2|Retries|101|Overflow";
        // Retries was readable and keeps its 2; the fault leaves just the delay at 0.
        QTest::newRow("a delay with a unit, from the defaults")
            << QByteArray("[Defaults]\nRetries=2\nRetryDelay=5m\n") << 2 << 0
            << "Defaults|RetryDelay|5m|Type mismatch";
        QTest::newRow("a delay beyond a week") << QByteArray("[Batch 2]\nRetryDelay=10081\n") << 0
                                               << 0 << "Batch 2|RetryDelay|10081|Overflow";
        QTest::newRow("off with retries that cannot be read is off")
            << QByteArray("[Batch 2]\nEnabled=no\nRetries=many\n") << 0 << 0 << "";
    }

    // Retries and RetryDelay are read as TimeLimit is: a value that cannot be read is a fault
    // of the batch, never a silent none.
    void retriesOfABatch()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, retries);
        QFETCH(int, retryDelay);
        QFETCH(QString, fault);
        const BatchOption option = BatchOptions::parse(file).of(QStringLiteral("Batch 2"));
        QCOMPARE(option.Retries, retries);
        QCOMPARE(option.RetryDelay, retryDelay);
        QCOMPARE(faultText(option), fault);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("setup");
        // The path stands twice in each text, and QString::arg puts it in both places.
        QTest::addColumn<QString>("problem"); // %1 the options file
        QTest::newRow("a link to an options file of one's own")
            << "link"
            << "%1 is a symbolic link; the scheduler writes only a regular file of its own "
               "there. Fix: rm %1";
        QTest::newRow("writable by every user")
            << "0666"
            << "%1 may be changed by other users (it is writable by every user). Fix: chmod "
               "go-w %1";
        QTest::newRow("a directory in its place")
            << "directory"
            << "%1 is not a regular file; the scheduler writes only a regular file of its own "
               "there. Fix: rm %1";
    }

    // An options file that others may have written switches nothing off or on: the read is
    // refused, and says why; nothing of it is read.
    void refusedFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QString, problem);
        TempHome home;
        const QString path = home.file(Options);
        // Were this text read in spite of the refusal, Batch 1 would be off; the check of Enabled
        // further down relies on that.
        const QByteArray off("[Batch 1]\nEnabled=false\n");
        if (setup == u"link") {
            home.write(QStringLiteral("mine.options"), off);
            QVERIFY(QFile::link(home.file(QStringLiteral("mine.options")), path));
        } else if (setup == u"0666") {
            home.write(Options, off);
            // A mode given when a file is created is cut down by the umask, so the write bits for
            // others are set by chmod, which the umask does not touch.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        } else {
            QVERIFY(QDir(home.path()).mkdir(Options));
        }
        const OptionsRead read = ReadBatchOptions(home.store);
        QCOMPARE(read.Status, OptionsRead::State::Refused);
        QCOMPARE(read.Problem, problem.arg(path));
        // A refused read hands back options without entries, so the batch keeps the default,
        // enabled.
        QVERIFY(read.Options.of(QStringLiteral("Batch 1")).Enabled);
        // Nor does the program write through it.
        QString error;
        QVERIFY(!WriteBatchOption(home.store, QStringLiteral("Batch 1"), BatchOptionKeys::Enabled,
                                  QStringLiteral("true"), &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        // The link's target must be unchanged too: a write that followed the link would have put
        // "true" there.
        if (setup == u"link")
            QCOMPARE(home.read(QStringLiteral("mine.options")), off);
    }

    void missingAndReadyFiles()
    {
        TempHome home;
        // No file is a normal state of its own, not a refusal.
        QCOMPARE(ReadBatchOptions(home.store).Status, OptionsRead::State::Missing);
        // Found without regard to letter case, as the batch file is.
        home.write(QStringLiteral("QUORVANDELITH.OPTIONS"), "[Batch 1]\nEnabled=false\n");
        const OptionsRead read = ReadBatchOptions(home.store);
        QCOMPARE(read.Status, OptionsRead::State::Ready);
        // The default is enabled, so a false here can come from nowhere but the file with the
        // other spelling.
        QVERIFY(!read.Options.of(QStringLiteral("Batch 1")).Enabled);
    }

    // Written whole through a swap: a new file with LF line ends; later writes change their
    // line and leave every other byte, comments and the mark included.
    void writesChangeOneLine()
    {
        TempHome home;
        QString error;
        // No options file exists yet, so this write has to create both the file and the section.
        QVERIFY2(WriteBatchOption(home.store, QStringLiteral("Batch 3"), BatchOptionKeys::Enabled,
                                  QStringLiteral("false"), &error),
                 qPrintable(error));
        QCOMPARE(home.read(Options), QByteArray("[Batch 3]\nEnabled=false\n"));

        // A mark, comments, a blank line and CR LF ends: a rewrite from parsed values would lose
        // some of these.
        const QByteArray kept("\xEF\xBB\xBF; ours\r\n[Defaults]\r\nTimeLimit=60\r\n\r\n"
                              "[Batch 3]\r\n; off for now\r\nEnabled=false\r\n");
        home.write(Options, kept);
        // "batch 3" finds [Batch 3], whose header keeps its spelling. The section has no
        // TimeLimit, so a line is added at its end, with the file's CR LF; the 60 under [Defaults]
        // is left alone.
        QVERIFY(WriteBatchOption(home.store, QStringLiteral("batch 3"), BatchOptionKeys::TimeLimit,
                                 QStringLiteral("900"), &error));
        QCOMPARE(home.read(Options), kept + "TimeLimit=900\r\n");
        const OptionsRead read = ReadBatchOptions(home.store);
        QCOMPARE(read.Status, OptionsRead::State::Ready);
        const BatchOption option = read.Options.of(QStringLiteral("Batch 3"));
        // The batch's own 900 counts over the 60 of the defaults.
        QCOMPARE(option.TimeLimit, 900);
        // No temporary file is left beside it.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{Options});
    }
};

QTEST_GUILESS_MAIN(TestBatchOptions)
#include "tst_batchoptions.moc"
