/*
 * Drives BatchFileEdit against real files in a temporary folder: a test writes the batch file and
 * often an options file, reads them into an edit, changes the edit in memory and saves it, then
 * compares the bytes on disk. The table-driven test covers what each operation does to the text,
 * its encoding and its line ends. The others cover finding the file, refusals, and saves that meet
 * a changed file or a held lock. Batches are known by number alone, so removing or moving one has
 * to renumber the sections of both files together.
 */
#include "platform/FileLock.h"
#include "store/BatchFileEdit.h"
#include "store/FileNames.h"

#include "TestSupport.h"

#include <QFile>

namespace {

const QString Batches = FileNames::BatchFile;
const QString Options = FileNames::OptionsFile;

// Three batches with what a user's file holds besides them: a comment before the first,
// an unknown key, the scheduler's LastBatch, a commented-out line.
const QByteArray ThreeBatches = crlf({"; my batches",
                                      "[Batch 1]",
                                      "Type=Shell",
                                      "ExecuteMacro=one",
                                      "StartTime=08:00",
                                      "ExecuteDay 1=2",
                                      "LastBatch= 2",
                                      "",
                                      "[Batch 2]",
                                      "Type=Shell",
                                      "Note=mine",
                                      "ExecuteMacro=two",
                                      "StartTime=09:00",
                                      "ExecuteDay 1=3",
                                      "",
                                      "[Batch 3]",
                                      "Type=DOS",
                                      "ExecuteMacro=three",
                                      ";StartTime=07:00",
                                      "StartTime=10:00",
                                      "ExecuteDay 1=4"});
// Batch 1 has no section here, and the other two hold different keys, so after a renumbering it
// shows whose options went where. The LF line ends differ from the batch file's CR LF, so a mix-up
// of the two would show as well.
const QByteArray ThreeOptions("[Defaults]\nTimeLimit=60\n\n[Batch 2]\nEnabled=false\n\n"
                              "[Batch 3]\nTimeLimit=5\n");

QByteArray lf(const QByteArray &text)
{
    // QByteArray::replace changes the array it is called on, so it works on a copy of the const
    // argument.
    QByteArray out = text;
    return out.replace("\r\n", "\n");
}

// Applies op ("remove 2", "move 3 1", "duplicate 1", "add", "edit 2") to the edit.
void apply(BatchFileEdit &edit, const QString &op)
{
    const QStringList words = op.split(u' ');
    // value(1) gives an empty string when there is no second word, so "add" gets 0 here and does
    // not use it.
    const int a = words.value(1).toInt();
    QString error;
    // The QVERIFY2 and QFAIL below return from this helper alone. The calling test goes on to its
    // save with the failure already recorded.
    if (words[0] == u"remove")
        edit.remove(a);
    else if (words[0] == u"move")
        edit.move(a, words.value(2).toInt());
    else if (words[0] == u"duplicate")
        QVERIFY2(edit.duplicate(a, &error), qPrintable(error));
    else if (words[0] == u"add")
        QVERIFY2(edit.add({"Shell", "", "new", "06:30", {1, 7}}, &error), qPrintable(error));
    else if (words[0] == u"edit")
        WriteFields(edit.batches(), a, {"Shell", "", "changed", "09:00", {2, 6}});
    else
        QFAIL(qPrintable(op));
}

} // namespace

// The form's changes to the batch file and its options, as the store makes them.
class TestBatchFileEdit : public QObject {
    Q_OBJECT
private slots:
    // Each row gives both files before the operation, the operation in the words apply() reads,
    // and both files after it. Empty bytes stand for a file that is not there, except in
    // "expected", where they mean that the batch file is not compared.
    void changes_data()
    {
        QTest::addColumn<QByteArray>("batches");
        QTest::addColumn<QByteArray>("options"); // empty: no file
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("expectedOptions");

        // Batch 2 goes with its options, and Batch 3 takes its number in both files: its
        // TimeLimit=5 now stands under [Batch 2], and the Enabled=false of the removed batch is
        // gone. Were the options left alone, the old Batch 3 would be switched off by them.
        QTest::newRow("remove renumbers the rest and their options")
            << ThreeBatches << ThreeOptions << "remove 2"
            << crlf({"; my batches", "[Batch 1]", "Type=Shell", "ExecuteMacro=one",
                     "StartTime=08:00", "ExecuteDay 1=2", "LastBatch= 2", "", "[Batch 2]",
                     "Type=DOS", "ExecuteMacro=three", ";StartTime=07:00", "StartTime=10:00",
                     "ExecuteDay 1=4"})
            << QByteArray("[Defaults]\nTimeLimit=60\n\n[Batch 2]\nTimeLimit=5\n");
        // No batch follows, so nothing is renumbered. The blank line before the removed section
        // belongs to the section above it and stays, in both files.
        QTest::newRow("remove the last")
            << ThreeBatches << ThreeOptions << "remove 3"
            << ThreeBatches.left(ThreeBatches.indexOf("[Batch 3]"))
            << QByteArray("[Defaults]\nTimeLimit=60\n\n[Batch 2]\nEnabled=false\n\n");
        // Batch 3 ended the file without a blank line, so one is put between it and the section
        // that now follows. The old Batch 2 takes its own blank line along to the end of the file.
        // The options file shows the same two effects.
        QTest::newRow("move up takes the section, its lines and options along")
            << ThreeBatches << ThreeOptions << "move 3 2"
            << crlf({"; my batches",
                     "[Batch 1]",
                     "Type=Shell",
                     "ExecuteMacro=one",
                     "StartTime=08:00",
                     "ExecuteDay 1=2",
                     "LastBatch= 2",
                     "",
                     "[Batch 2]",
                     "Type=DOS",
                     "ExecuteMacro=three",
                     ";StartTime=07:00",
                     "StartTime=10:00",
                     "ExecuteDay 1=4",
                     "",
                     "[Batch 3]",
                     "Type=Shell",
                     "Note=mine",
                     "ExecuteMacro=two",
                     "StartTime=09:00",
                     "ExecuteDay 1=3",
                     ""})
            << QByteArray("[Defaults]\nTimeLimit=60\n\n[Batch 2]\nTimeLimit=5\n\n"
                          "[Batch 3]\nEnabled=false\n\n");
        // The comment above [Batch 1] belongs to the file and stays on top, while LastBatch moves
        // with its section, value unchanged. Batch 1 had no options, so the options file has no
        // [Batch 2] afterwards; the old [Batch 2] there becomes [Batch 1].
        QTest::newRow("move down, a batch without options")
            << ThreeBatches << ThreeOptions << "move 1 2"
            << crlf({"; my batches",
                     "[Batch 1]",
                     "Type=Shell",
                     "Note=mine",
                     "ExecuteMacro=two",
                     "StartTime=09:00",
                     "ExecuteDay 1=3",
                     "",
                     "[Batch 2]",
                     "Type=Shell",
                     "ExecuteMacro=one",
                     "StartTime=08:00",
                     "ExecuteDay 1=2",
                     "LastBatch= 2",
                     "",
                     "[Batch 3]",
                     "Type=DOS",
                     "ExecuteMacro=three",
                     ";StartTime=07:00",
                     "StartTime=10:00",
                     "ExecuteDay 1=4"})
            << QByteArray("[Defaults]\nTimeLimit=60\n\n[Batch 1]\nEnabled=false\n\n"
                          "[Batch 3]\nTimeLimit=5\n");
        // The copy gets the next free number, 4, after a separating blank line. LastBatch is left
        // out, since the copy has not run yet. Batch 1 has no options section to copy, so that
        // file stays as it is.
        QTest::newRow("duplicate: at the end, without LastBatch, options copied")
            << ThreeBatches << ThreeOptions << "duplicate 1"
            << ThreeBatches + crlf({"", "[Batch 4]", "Type=Shell", "ExecuteMacro=one",
                                    "StartTime=08:00", "ExecuteDay 1=2"})
            << ThreeOptions;
        // The commented-out StartTime is copied too. The new options section ends its lines with
        // LF, as the rest of that file does, though the batch file uses CR LF.
        QTest::newRow("duplicate with options")
            << ThreeBatches << ThreeOptions << "duplicate 3"
            << ThreeBatches + crlf({"", "[Batch 4]", "Type=DOS", "ExecuteMacro=three",
                                    ";StartTime=07:00", "StartTime=10:00", "ExecuteDay 1=4"})
            << ThreeOptions + "\n[Batch 4]\nTimeLimit=5\n";
        // chopped(2) takes off the last CR LF. The add has to complete that line first, or the new
        // text would run on from "ExecuteDay 1=4". The number in an ExecuteDay key is a slot and
        // its value is the day, so days 1 and 7 fill slots 1 and 2. No options file may appear.
        QTest::newRow("add to a file without a last line end")
            << ThreeBatches.chopped(2) << QByteArray() << "add"
            << ThreeBatches + crlf({"", "[Batch 4]", "Type=Shell", "ExecuteMacro=new",
                                    "StartTime=06:30", "ExecuteDay 1=1", "ExecuteDay 2=7"})
            << QByteArray();
        // With nothing before it, the first section gets no blank line above it.
        QTest::newRow("add makes a missing file, CR LF")
            << QByteArray() << QByteArray() << "add"
            << crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=new", "StartTime=06:30",
                     "ExecuteDay 1=1", "ExecuteDay 2=7"})
            << QByteArray();
        // The new days 2 and 6 fill slots 1 and 2: slot 1 already holds 2, slot 2 goes from 4 to
        // 6, and slot 3 is taken out, or day 5 would still run. StartTime is the same as before,
        // and the unknown key stays.
        QTest::newRow("edit in an LF file: changed lines only, day slots from the first")
            << lf(crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=one", "StartTime=09:00",
                        "ExecuteDay 1=2", "ExecuteDay 2=4", "ExecuteDay 3=5", "Other=x"}))
            << QByteArray() << "edit 1"
            << lf(crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=changed", "StartTime=09:00",
                        "ExecuteDay 1=2", "ExecuteDay 2=6", "Other=x"}))
            << QByteArray();
        // The comment on top outlives the removal of the section below it, while LastBatch goes
        // with Batch 1. The last argument of utf16 picks the byte order: false little-endian, true
        // big-endian.
        QTest::newRow("UTF-16 little-endian stays so, mark kept")
            << utf16(ThreeBatches, false) << QByteArray() << "remove 1"
            << utf16(crlf({"; my batches", "[Batch 1]", "Type=Shell", "Note=mine",
                           "ExecuteMacro=two", "StartTime=09:00", "ExecuteDay 1=3", "", "[Batch 2]",
                           "Type=DOS", "ExecuteMacro=three", ";StartTime=07:00", "StartTime=10:00",
                           "ExecuteDay 1=4"}),
                     false)
            << QByteArray();
        // The added lines have to be written in the file's own encoding and byte order; plain
        // bytes appended to UTF-16 text would make it unreadable from there on.
        QTest::newRow("UTF-16 big-endian, a new batch")
            << utf16(crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=caf\xc3\xa9"}), true)
            << QByteArray() << "add"
            << utf16(crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=caf\xc3\xa9", "", "[Batch 2]",
                           "Type=Shell", "ExecuteMacro=new", "StartTime=06:30", "ExecuteDay 1=1",
                           "ExecuteDay 2=7"}),
                     true)
            << QByteArray();
        // A lone E9 byte is not valid UTF-8. Decoding the file as UTF-8 and encoding it again
        // would replace that byte, so the comment line shows whether it came through. The section
        // has no StartTime or days yet, and the edit adds them after its last key.
        QTest::newRow("not UTF-8: kept byte for byte")
            << crlf({"; caf\xe9", "[Batch 1]", "Type=Shell", "ExecuteMacro=one"}) << QByteArray()
            << "edit 1"
            << crlf({"; caf\xe9", "[Batch 1]", "Type=Shell", "ExecuteMacro=changed",
                     "StartTime=09:00", "ExecuteDay 1=2", "ExecuteDay 2=6"})
            << QByteArray();
        // Moving batch 1 to place 3 changes the section name from [Batch 1] to [Batch 3]; the mark
        // in front and the CR LF stay.
        QTest::newRow("options with a UTF-8 mark and CR LF")
            << ThreeBatches << QByteArray("\xEF\xBB\xBF[Batch 1]\r\nEnabled=no\r\n") << "move 1 3"
            << QByteArray() // the batch file is not compared here
            << QByteArray("\xEF\xBB\xBF[Batch 3]\r\nEnabled=no\r\n");
    }

    // Runs one row through the order an edit needs: read, change, save. It then compares the files
    // on disk rather than the state of the edit.
    void changes()
    {
        QFETCH(QByteArray, batches);
        QFETCH(QByteArray, options);
        QFETCH(QString, op);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, expectedOptions);
        TempHome home;
        // An empty column writes no file at all, so the edit meets a missing file, not an empty
        // one.
        if (!batches.isEmpty())
            home.write(Batches, batches);
        if (!options.isEmpty())
            home.write(Options, options);
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY2(edit.read(&error), qPrintable(error));
        apply(edit, op);
        QCOMPARE(edit.save(&error), BatchFileEdit::Saved::Saved);
        if (!expected.isEmpty())
            QCOMPARE(home.read(Batches), expected);
        QCOMPARE(home.read(Options), expectedOptions);
        // A missing file and an empty one both compare equal to empty bytes above; this tells them
        // apart. An options file must not be created, or left behind empty, when there is nothing
        // to put in it.
        QCOMPARE(QFile::exists(home.file(Options)), !expectedOptions.isEmpty());
    }

    // The file the scan reads, in whatever letter case it is spelled.
    void findsTheFileAsTheScanDoes()
    {
        TempHome home;
        home.write("quorvandelith.INI", crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=one"}));
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY(edit.read(&error));
        QCOMPARE(edit.batchCount(), 1);
        edit.remove(1);
        QCOMPARE(edit.save(&error), BatchFileEdit::Saved::Saved);
        // Removing the sole batch empties the file under the spelling it was found by. A save to
        // the usual spelling would leave two batch files side by side, which the next line rules
        // out.
        QCOMPARE(home.read("quorvandelith.INI"), QByteArray());
        QVERIFY(!QFile::exists(home.file(Batches)));
    }

    void aFileChangedSinceReadIsNotWritten()
    {
        TempHome home;
        home.write(Batches, ThreeBatches);
        home.write(Options, ThreeOptions);
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY(edit.read(&error));
        edit.remove(1);
        // The scheduler writes LastBatch meanwhile.
        const QByteArray scanned = ThreeBatches + "LastBatch= 4\r\n";
        home.write(Batches, scanned);
        // A batch file that differs from what was read gives Changed, a result apart from Failed,
        // and the newer text stays. The options stay too, since their renumbering is of no use
        // without the batch file's.
        QCOMPARE(edit.save(&error), BatchFileEdit::Saved::Changed);
        QCOMPARE(home.read(Batches), scanned);
        QCOMPARE(home.read(Options), ThreeOptions);
    }

    // The options file is changed by hand while the batch file is written: the batch file is
    // put back, so that no scan sees its new numbering with the old options.
    void anOptionsFileChangedMeanwhileLeavesBothAsTheyWere()
    {
        TempHome home;
        home.write(Batches, ThreeBatches);
        home.write(Options, ThreeOptions);
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY(edit.read(&error));
        // Batch 3 becomes 1, 1 becomes 2 and 2 becomes 3. Both options sections change their names
        // by this, so the save has to write both files.
        edit.move(3, 1);
        const QByteArray byHand = ThreeOptions + "[Batch 1]\nEnabled=false\n";
        home.write(Options, byHand);
        // Unlike a changed batch file, a changed options file gives Failed, with the reason in the
        // error text.
        QCOMPARE(edit.save(&error), BatchFileEdit::Saved::Failed);
        QCOMPARE(error, home.file(Options) + " could not be written (it changed on disk since it "
                                             "was read); nothing was saved.");
        QCOMPARE(home.read(Batches), ThreeBatches);
        QCOMPARE(home.read(Options), byHand);
    }

    // A scan holds the lock: the save waits for it, then gives up, writing neither file.
    void aRunningScanHoldsTheSaveOff()
    {
        TempHome home;
        home.write(Batches, ThreeBatches);
        home.write(Options, ThreeOptions);
        // Takes the same lock file that a save needs, standing in for a scan under way.
        FileLock scan(home.file(FileNames::ScanLock));
        QCOMPARE(scan.acquire(), FileLock::Outcome::Acquired);
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY(edit.read(&error));
        edit.remove(1);
        // The second argument bounds the wait for the lock; a small value keeps the test short.
        QCOMPARE(edit.save(&error, 100), BatchFileEdit::Saved::Failed);
        QCOMPARE(error, QStringLiteral("A scan of the batch file is running its batches; nothing "
                                       "was saved. Save again once it has ended."));
        QCOMPARE(home.read(Batches), ThreeBatches);
        scan.release();
        // The failed save left the edit as it was, so the same object can be saved again without a
        // new read. Removing Batch 1 moves the options of 2 and 3 to 1 and 2.
        QCOMPARE(edit.save(&error), BatchFileEdit::Saved::Saved);
        QCOMPARE(home.read(Options), QByteArray("[Defaults]\nTimeLimit=60\n\n[Batch 1]\n"
                                                "Enabled=false\n\n[Batch 2]\nTimeLimit=5\n"));
    }

    // An options file that is a link could be anyone's: neither file is touched.
    void anOptionsLinkStopsTheChange()
    {
        TempHome home;
        home.write(Batches, ThreeBatches);
        home.write("elsewhere", ThreeOptions);
        QVERIFY(QFile::link(home.file("elsewhere"), home.file(Options)));
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        // The refusal comes at the read, before a change can be made that could not be saved.
        QVERIFY(!edit.read(&error));
        QVERIFY2(error.contains("symbolic link"), qPrintable(error));
    }

    // A new batch where a section of its name stands without a Type would take that
    // section's other keys: refused.
    void aSectionWithoutTypeWhereTheNewOneGoes()
    {
        TempHome home;
        // "Typ" is not "Type", so the second section does not count as a batch. With one batch
        // counted, a new one would be number 2, the very name that is taken.
        home.write(Batches,
                   crlf({"[Batch 1]", "Type=Shell", "ExecuteMacro=one", "[Batch 2]", "Typ=Shell"}));
        BatchFileEdit edit(home.path() + u'/');
        QString error;
        QVERIFY(edit.read(&error));
        QVERIFY(!edit.add({"Shell", "", "x", "08:00", {1}}, &error));
        QCOMPARE(error, QStringLiteral("The batch file has a [Batch 2] section without a Type, "
                                       "where the new batch would go: mend or remove it in the "
                                       "Script Editor first."));
        // A copy would go to the same place, so it is refused as well.
        QVERIFY(!edit.duplicate(1, &error));
    }
};

QTEST_GUILESS_MAIN(TestBatchFileEdit)
#include "tst_batchfileedit.moc"
