/*
 * Drives the schedule window and its batch form by clicking their buttons and filling their
 * fields, over real files in a temporary directory, and then compares those files byte for byte. A
 * test writes the files, starts a Program on the directory and opens the window. Small helpers
 * choose a row, open the form, tick days and save, and act() joins them into the steps that the
 * table of changes replays. Message boxes are answered from program.messages.answer, which has to
 * be set before the click that raises one, and what was asked is read back from
 * program.messages.shown.
 */
#include "store/FileNames.h"
#include "ui/BatchForm.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleWindow.h"

#include "ScheduleProgram.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>

namespace {

const QString Batches = FileNames::BatchFile;
const QString Options = FileNames::OptionsFile;

// A user's file: a comment, a DOS batch with a key nothing reads, a start time written the
// Windows way, the scheduler's LastBatch; two more batches.
const QByteArray Mine = crlf({"; mine",
                              "[Batch 1]",
                              "Type=DOS",
                              "ExecuteMacro=true",
                              "Owner=me",
                              "StartTime=8:30 PM",
                              "ExecuteDay 1=2",
                              "LastBatch= 2",
                              "",
                              "[Batch 2]",
                              "Type=Shell",
                              "ExecuteMacro=sh -c \"exit 0\"",
                              "StartTime=09:00",
                              "ExecuteDay 1=3",
                              "",
                              "[Batch 3]",
                              "Type=Shell",
                              "ExecuteMacro=true 3",
                              "StartTime=10:00",
                              "ExecuteDay 1=4"});
// Batch 2 and Batch 3 have different options and Batch 1 has none, so a section that stays behind
// or goes to the wrong batch after a renumbering shows in the comparison.
const QByteArray MineOptions("[Batch 2]\nEnabled=false\n\n[Batch 3]\nTimeLimit=5\n");
// Batch1, Batch2 and Batch3 put together give Mine again. The first includes the comment at the
// top, and the first two end with the blank line before the next section. Batch3 has no blank line
// at its end, which matters when it is moved or copied.
const QByteArray Batch1 = Mine.left(Mine.indexOf("[Batch 2]"));
const QByteArray Batch2 =
    Mine.mid(Mine.indexOf("[Batch 2]"), Mine.indexOf("[Batch 3]") - Mine.indexOf("[Batch 2]"));
const QByteArray Batch3 = Mine.mid(Mine.indexOf("[Batch 3]"));

// Opens the form with the named button. A form closed earlier may still be waiting for its
// deferred deletion, so those events are delivered first; otherwise the search by name could find
// the old form in place of the new one.
frmBatch *openForm(frmSchedule &window, const char *button)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    namedChild<QPushButton>(window, button)->click();
    return namedChild<frmBatch>(window, "frmBatch");
}

// Batches are numbered from 1 and rows from 0, so Batch 3 is row 2. This relies on the table
// listing the batches in file order.
void choose(frmSchedule &window, int number)
{
    auto *table = namedChild<QTableView>(window, "tblBatches");
    table->setCurrentIndex(table->model()->index(number - 1, 0));
}

// Sets all seven boxes, so days that the form had ticked before are cleared unless they are
// listed. Day 1 is Sunday and 7 is Saturday.
void setDays(frmBatch &form, std::initializer_list<int> days)
{
    for (int day = 1; day <= 7; ++day)
        namedChild<QCheckBox>(form, QStringLiteral("chkDay%1").arg(day))
            ->setChecked(std::find(days.begin(), days.end(), day) != days.end());
}

// click() runs the form's save before it returns, so callers can look at the form and the files
// right away. The form stays visible when nothing was saved.
void save(frmBatch &form)
{
    namedChild<QPushButton>(form, "cmdSave")->click();
}

// What the user does in the window: "new", "edit N", "duplicate N", "delete N", "up N",
// "down N". The form is filled as the table's rows expect it.
void act(frmSchedule &window, const QString &step)
{
    const QStringList words = step.split(u' ');
    // "new" has no second word: value(1) then gives an empty string and toInt() gives 0, so no row
    // is chosen. For the other steps the row must be chosen before the button is clicked, since
    // the buttons work on the current row.
    const int number = words.value(1).toInt();
    if (number > 0)
        choose(window, number);
    if (words[0] == u"new") {
        frmBatch *form = openForm(window, "cmdNew");
        namedChild<QLineEdit>(*form, "txtWhat")->setText(QStringLiteral("sh -c \"date\""));
        setDays(*form, {2, 5});
        namedChild<QTimeEdit>(*form, "tmeStart")->setTime(QTime(7, 15));
        namedChild<QSpinBox>(*form, "spnRetries")->setValue(2);
        namedChild<QSpinBox>(*form, "spnRetryDelay")->setValue(5);
        save(*form);
        // QVERIFY in a helper leaves only the helper. The test is marked as failed, but its caller
        // goes on with the next step.
        QVERIFY(!form->isVisible());
    } else if (words[0] == u"edit") {
        // The start time is left alone on purpose, so that the expected file can show "8:30 PM"
        // still written as the user wrote it.
        frmBatch *form = openForm(window, "cmdEdit");
        namedChild<QLineEdit>(*form, "txtWhat")->setText(QStringLiteral("true --now"));
        setDays(*form, {4});
        namedChild<QCheckBox>(*form, "chkEnabled")->setChecked(false);
        save(*form);
        QVERIFY(!form->isVisible());
    } else {
        const QHash<QString, const char *> buttons{{"duplicate", "cmdDuplicate"},
                                                   {"delete", "cmdDelete"},
                                                   {"up", "cmdMoveUp"},
                                                   {"down", "cmdMoveDown"}};
        // Must come before the lookup: on a const hash an unknown word would give a null button
        // name.
        QVERIFY(buttons.contains(words[0]));
        namedChild<QPushButton>(window, buttons[words[0]])->click();
    }
}

} // namespace

// The batch form and the buttons of the schedule window that change the batches, through the
// real window over a real directory.
class TestBatchForm : public QObject {
    Q_OBJECT
private slots:
    void changesInTheWindow_data()
    {
        QTest::addColumn<QByteArray>("batches");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("steps"); // separated by ","
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("expectedOptions");
        QTest::addColumn<QString>("chosen"); // after the last step

        // The empty first line separates the new section from Batch 3, which ends without one.
        // Days 2 and 5 are written as ExecuteDay 1 and 2: the key counts the entries and the value
        // is the day.
        const QByteArray made = crlf({"", "[Batch 4]", "Type=Shell", "ExecuteMacro=sh -c \"date\"",
                                      "StartTime=07:15", "ExecuteDay 1=2", "ExecuteDay 2=5"});
        QTest::newRow("new: at the end, retries in the options")
            << Mine << MineOptions << "new" << Mine + made
            << MineOptions + "\n[Batch 4]\nRetries=2\nRetryDelay=5\n"
            << "Batch 4";
        // Just ExecuteMacro and the day differ from Mine. The comment, Owner, the start time and
        // LastBatch stay, and so do the other batches. Switching the batch off goes into the
        // options file, which this row does not have beforehand.
        const QByteArray edited =
            crlf({"; mine", "[Batch 1]", "Type=DOS", "ExecuteMacro=true --now", "Owner=me",
                  "StartTime=8:30 PM", "ExecuteDay 1=4", "LastBatch= 2", ""}) +
            Batch2 + Batch3;
        QTest::newRow("edit: only the changed lines")
            << Mine << QByteArray() << "edit 1" << edited
            << QByteArray("[Batch 1]\nEnabled=false\n") << "Batch 1";
        // The file must come back in the UTF-16 form it was read in, while the options are still
        // written as plain bytes.
        QTest::newRow("edit a UTF-16 file")
            << utf16(Mine, true) << QByteArray() << "edit 1" << utf16(edited, true)
            << QByteArray("[Batch 1]\nEnabled=false\n") << "Batch 1";
        QTest::newRow("new in a UTF-16 file")
            << utf16(Mine, false) << QByteArray() << "new" << utf16(Mine + made, false)
            << QByteArray("[Batch 4]\nRetries=2\nRetryDelay=5\n") << "Batch 4";
        // The options of Batch 2 go with it, and the time limit of Batch 3 follows its batch to
        // number 2. The batch that moved into the gap becomes the chosen one.
        QTest::newRow("delete: the rest renumbered, options along")
            << Mine << MineOptions << "delete 2"
            << Batch1 + QByteArray(Batch3).replace("[Batch 3]", "[Batch 2]")
            << QByteArray("[Batch 2]\nTimeLimit=5\n") << "Batch 2";
        // The blank line a moved section gets before the next one stays at the end.
        QTest::newRow("move up, then down again")
            << Mine << MineOptions << "up 3,down 2" << Mine + "\r\n"
            << MineOptions + "\n"
            << "Batch 3";
        // Both sections change their numbers as well as their places, in both files. Batch 3 had
        // nothing after it, so a blank line is put between it and the section that now follows;
        // the old Batch 2 takes its own blank line along to the end.
        QTest::newRow("move up") << Mine << MineOptions << "up 3"
                                 << Batch1 + QByteArray(Batch3).replace("[Batch 3]", "[Batch 2]") +
                                        "\r\n" +
                                        QByteArray(Batch2).replace("[Batch 2]", "[Batch 3]")
                                 << QByteArray(
                                        "[Batch 2]\nTimeLimit=5\n\n[Batch 3]\nEnabled=false\n\n")
                                 << "Batch 2";
        // The copies become Batch 4 and Batch 5, in the order of the steps. chopped(2) takes off
        // the CRLF of the blank line that ends Batch2, and the empty string opening the next
        // section puts it back. Batch 1 has no options, so no [Batch 5] appears in the options
        // file.
        QTest::newRow("duplicate: without LastBatch, options copied")
            << Mine << MineOptions << "duplicate 2,duplicate 1"
            << Mine + "\r\n" + QByteArray(Batch2).replace("[Batch 2]", "[Batch 4]").chopped(2) +
                   crlf({"", "[Batch 5]", "Type=DOS", "ExecuteMacro=true", "Owner=me",
                         "StartTime=8:30 PM", "ExecuteDay 1=2"})
            << MineOptions + "\n[Batch 4]\nEnabled=false\n"
            << "Batch 5";
    }

    void changesInTheWindow()
    {
        QFETCH(QByteArray, batches);
        QFETCH(QByteArray, options);
        QFETCH(QString, steps);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, expectedOptions);
        QFETCH(QString, chosen);
        TempHome home;
        home.write(Batches, batches);
        // An empty column means that there is no options file at all, not an empty one.
        if (!options.isEmpty())
            home.write(Options, options);
        Program program(home.path());
        program.messages.answer = MessageSink::Yes; // Delete, and the checks' question
        frmSchedule *window = program.openSchedule();
        // The steps share one window and each starts from what the last one left. In "up 3,down 2"
        // the batch has become number 2 by the second step.
        for (const QString &step : steps.split(u','))
            act(*window, step);
        QCOMPARE(home.read(Batches), expected);
        QCOMPARE(home.read(Options), expectedOptions);
        // The window shows the file as saved, with the batch the change was about chosen.
        auto *table = namedChild<QTableView>(*window, "tblBatches");
        QCOMPARE(table->currentIndex().data(ScheduleModel::SectionRole).toString(), chosen);
    }

    // The whole list of messages is compared, so a second question would fail as well as different
    // words or buttons. After No the file must be unchanged to the byte.
    void deleteAsksFirst()
    {
        TempHome home;
        home.write(Batches, Mine);
        Program program(home.path());
        program.messages.answer = MessageSink::No;
        frmSchedule *window = program.openSchedule();
        act(*window, "delete 2");
        QCOMPARE(program.messages.shown,
                 (QList<QPair<QString, int>>{
                     {"Delete Batch 2? Its options go with it, and the batches after it move up "
                      "one number.",
                      MessageSink::YesNo | MessageSink::Question}}));
        QCOMPARE(home.read(Batches), Mine);
    }

    // A program that is not there: the warning stands under the fields, and the save asks.
    void warningsAreShownAndAskedAbout()
    {
        TempHome home;
        home.write(Batches, Mine);
        Program program(home.path());
        program.messages.answer = MessageSink::No;
        frmSchedule *window = program.openSchedule();
        choose(*window, 2);
        frmBatch *form = openForm(*window, "cmdEdit");
        auto *warnings = namedChild<QLabel>(*form, "lblWarnings");
        // isHidden() tells whether the label itself was hidden, whatever the state of the windows
        // around it.
        QVERIFY(warnings->isHidden());
        namedChild<QLineEdit>(*form, "txtWhat")->setText(QStringLiteral("/nonexistent/qv-tool"));
        save(*form);
        QVERIFY(form->isVisible());
        QCOMPARE(home.read(Batches), Mine);
        // The line is the one in the batch file: nine lines up to the blank one after Batch 1,
        // then [Batch 2], Type, and ExecuteMacro as the twelfth.
        QVERIFY2(warnings->text().startsWith("Line 12: ") &&
                     warnings->text().contains("/nonexistent/qv-tool"),
                 qPrintable(warnings->text()));
        QVERIFY(!warnings->isHidden());
        QCOMPARE(program.messages.shown.last(),
                 (QPair<QString, int>("The checks warn of one thing in Batch 2 (listed in the "
                                      "form). Save it as it is?",
                                      MessageSink::YesNo | MessageSink::Question)));
        // The same form is saved again after the No, which shows that the refusal kept the typed
        // text and that the question is asked anew.
        program.messages.answer = MessageSink::Yes;
        save(*form);
        QVERIFY(!form->isVisible());
        QVERIFY(home.read(Batches).contains("ExecuteMacro=/nonexistent/qv-tool\r\n"));
    }

    // The scheduler writes LastBatch while the form is open: nothing is written over it; the
    // form reads the file again and keeps what was typed, and the next Save saves.
    void aFileChangedWhileTheFormIsOpen()
    {
        TempHome home;
        home.write(Batches, Mine);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        choose(*window, 3);
        frmBatch *form = openForm(*window, "cmdEdit");
        namedChild<QLineEdit>(*form, "txtWhat")->setText(QStringLiteral("true 33"));
        // Added at the very end, the line belongs to [Batch 3], the batch that is open in the
        // form.
        const QByteArray scanned = Mine + "LastBatch= 3\r\n";
        home.write(Batches, scanned);
        save(*form);
        QVERIFY(form->isVisible());
        QCOMPARE(home.read(Batches), scanned);
        QVERIFY(program.messages.shown.last().first.contains("changed on disk since the form "
                                                             "read it"));
        save(*form);
        QVERIFY(!form->isVisible());
        // The \r in the pattern ties it to the end of the line, so just the command of Batch 3 is
        // replaced. The LastBatch written in between must still be there.
        QCOMPARE(home.read(Batches), QByteArray(scanned).replace("true 3\r", "true 33\r"));
    }

    // Values the fields cannot hold stand as written when the user changes something else: a
    // limit clamped to the field's range would make a batch that is not run (its value does
    // not read) run after an edit of its command.
    void optionsTheFieldsCannotHoldStay_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::newRow("beyond their ranges")
            << QByteArray("[Batch 3]\nTimeLimit=99999999\nRetries=500\nRetryDelay=99999\n");
        QTest::newRow("unreadable") << QByteArray("[Batch 3]\nTimeLimit=5m\nRetries=two\n");
        QTest::newRow("negative") << QByteArray("[Batch 3]\nTimeLimit=-1\nRetries=-2\n");
    }
    void optionsTheFieldsCannotHoldStay()
    {
        QFETCH(QByteArray, options);
        TempHome home;
        home.write(Batches, Mine);
        home.write(Options, options);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        choose(*window, 3);
        frmBatch *form = openForm(*window, "cmdEdit");
        namedChild<QLineEdit>(*form, "txtWhat")->setText(QStringLiteral("true 33"));
        save(*form);
        QVERIFY(!form->isVisible());
        QCOMPARE(home.read(Batches), QByteArray(Mine).replace("true 3\r", "true 33\r"));
        // Compared whole, so an option rewritten in another form, or dropped because it could not
        // be read, fails too.
        QCOMPARE(home.read(Options), options);
    }

    // What the form saves, the next scan runs: the scheduler reads the file the form wrote.
    void theNextScanRunsWhatWasSaved()
    {
        TempHome home;
        // The directory has no batch file yet, so this also covers saving the first batch of all.
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        frmBatch *form = openForm(*window, "cmdNew");
        namedChild<QLineEdit>(*form, "txtWhat")
            ->setText(QStringLiteral("sh -c \"echo ran > '%1'\"").arg(home.file("ran.txt")));
        setDays(*form, {3}); // Start is a Tuesday
        namedChild<QTimeEdit>(*form, "tmeStart")->setTime(QTime(11, 0));
        save(*form);
        QVERIFY(!form->isVisible());
        program.runBatch();
        // Waits and tries again, since the command runs in a process of its own and may finish
        // after runBatch returns.
        QTRY_COMPARE(home.read("ran.txt"), QByteArray("ran\n"));
        QVERIFY(home.read(Batches).contains("LastBatch="));
    }

    // An office batch: the document and the macro, and the Type of its office.
    void anOfficeBatch()
    {
        TempHome home;
        home.write("sales.ods", "not really");
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        frmBatch *form = openForm(*window, "cmdNew");
        auto *document = namedChild<QLineEdit>(*form, "txtDocument");
        QVERIFY(document->isHidden());
        // Choosing this entry turns the form to an office batch: the document field appears, and
        // the field that held a command now takes a macro.
        namedChild<QComboBox>(*form, "cboRuns")->setCurrentIndex(2);
        QVERIFY(!document->isHidden());
        QCOMPARE(namedChild<QLabel>(*form, "lblWhat")->text(), QStringLiteral("&Macro:"));
        document->setText(home.file("sales.ods"));
        namedChild<QLineEdit>(*form, "txtWhat")
            ->setText(QStringLiteral("Standard.Module1.Refresh"));
        setDays(*form, {2, 3, 4, 5, 6});
        save(*form);
        QVERIFY(!form->isVisible());
        // StartTime=08:00 was never set here, so it is what a new form offers. The first section
        // of a new file has no blank line before it.
        QCOMPARE(
            home.read(Batches),
            crlf({"[Batch 1]", "Type=MSExcelVBA", qPrintable("PathAndDB=" + home.file("sales.ods")),
                  "ExecuteMacro=Standard.Module1.Refresh", "StartTime=08:00", "ExecuteDay 1=2",
                  "ExecuteDay 2=3", "ExecuteDay 3=4", "ExecuteDay 4=5", "ExecuteDay 5=6"}));
        // Options left as the form offers them are not written, so no options file is made.
        QVERIFY(!QFile::exists(home.file(Options)));
        QCOMPARE(window->model().rowCount(), 1);
    }
};

QTEST_MAIN(TestBatchForm)
#include "tst_batchform.moc"
