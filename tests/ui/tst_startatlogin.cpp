/*
 * Checks how a login entry is decided and changed, by laying out a user's and two system
 * configuration directories under a temporary home and asking StartAtLogin about them. Places
 * writes entry files into these directories and makes a StartAtLogin over the same paths, so a
 * test puts its files first, then calls enabled() or setEnabled(), then looks at what is on disk.
 * Apart from those files, one overload also hands over a function that answers whether there is a
 * batch file. The last test goes through StartAtLoginSwitch, whose menu item and signal must agree
 * with the files.
 */
#include "ui/StartAtLogin.h"

#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QSignalSpy>

namespace {

// Ends in a newline and has just the one group, so a key appended to it, as in Hidden, lands in
// [Desktop Entry] on a line of its own.
const QByteArray Package = "[Desktop Entry]\nType=Application\nName=Quorvandelith\n"
                           "Exec=quorvandelith\n";
const QByteArray Hidden = Package + "Hidden=true\n";
const QByteArray GnomeOff = Package + "X-GNOME-Autostart-enabled=false\n";
// The key in another group does not count.
const QByteArray HiddenElsewhere = Package + "[Desktop Action x]\nHidden=true\n";

// A user's and two system configuration directories, each with or without an entry.
struct Places {
    TempHome home;
    QString user() const { return home.file(QStringLiteral("config")); }
    QString system(int n) const { return home.file(QStringLiteral("xdg%1").arg(n)); }
    QString entryOf(const QString &config) const
    {
        return config + QStringLiteral("/autostart/quorvandelith.desktop");
    }
    // QVERIFY returns from this helper alone: after a failure here the test is marked as failed,
    // but its function runs on. The file is closed, and so flushed, on return, before an entry
    // reads it.
    void put(const QString &config, const QByteArray &text) const
    {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/autostart")));
        QFile file(entryOf(config));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A missing file and an empty one both give an empty array, so a test that finds no Hidden
    // line here must also check for text that has to be there.
    QByteArray userText() const
    {
        QFile file(entryOf(user()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The order of the system directories matters: an entry in system(1) decides before one in
    // system(2). Pass a QString, not a bare string literal, since a char pointer converts to bool
    // more readily and would pick the other overload.
    StartAtLogin entry(const QString &program = QStringLiteral("/usr/bin/quorvandelith")) const
    {
        return StartAtLogin(user(), {system(1), system(2)}, program);
    }
    // hasBatchFile: whether the user has a batch file.
    StartAtLogin entry(bool hasBatchFile) const
    {
        // The answer is captured by value, because the function outlives this call inside the
        // returned object.
        return StartAtLogin(user(), {system(1), system(2)},
                            QStringLiteral("/usr/bin/quorvandelith"),
                            [hasBatchFile] { return hasBatchFile; });
    }
};

// The autostart entry the package installs.
QByteArray packageEntry()
{
    QFile file(QStringLiteral(QV_AUTOSTART_ENTRY));
    // qFatal ends the whole run, so no row is built from an empty text that would test something
    // else.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", QV_AUTOSTART_ENTRY);
    return file.readAll();
}

} // namespace

class TestStartAtLogin : public QObject {
    Q_OBJECT

private slots:
    void whatDecides_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("system1");
        QTest::addColumn<QByteArray>("system2");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("the package's") << QByteArray() << QByteArray() << Package << true;
        QTest::newRow("the package's, hidden") << QByteArray() << Hidden << QByteArray() << false;
        // Both system directories have an entry here. The hidden one in system1 settles it, and
        // the one in system2 that would start the program is not reached.
        QTest::newRow("the first system one decides") << QByteArray() << Hidden << Package << false;
        QTest::newRow("the user's hides the package's")
            << Hidden << QByteArray() << Package << false;
        QTest::newRow("GNOME's switch") << GnomeOff << QByteArray() << Package << false;
        QTest::newRow("the user's alone") << Package << QByteArray() << QByteArray() << true;
        QTest::newRow("the user's over a hidden one") << Package << Hidden << QByteArray() << true;
        QTest::newRow("another group's key")
            << HiddenElsewhere << QByteArray() << QByteArray() << true;
    }
    void whatDecides()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system1);
        QFETCH(QByteArray, system2);
        QFETCH(bool, enabled);
        Places places;
        // A null array stands for no file at all. An empty but non-null one would still write a
        // file, which is a different case, hence isNull() and not isEmpty().
        if (!user.isNull())
            places.put(places.user(), user);
        if (!system1.isNull())
            places.put(places.system(1), system1);
        if (!system2.isNull())
            places.put(places.system(2), system2);
        QCOMPARE(places.entry().enabled(), enabled);
    }

    // The package's entry (as installed) starts the program only for a user with a batch
    // file; checking Start at Login without one writes the user's own entry, which does.
    void thePackagesEntryStartsOnlyUsersWithABatchFile_data()
    {
        QTest::addColumn<bool>("batchFile");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a batch file") << true << QByteArray() << true;
        QTest::newRow("no batch file") << false << QByteArray() << false;
        // Package carries no condition on a batch file, so as the user's own entry it starts the
        // program even where the installed one would not.
        QTest::newRow("no batch file, switched on") << false << Package << true;
        QTest::newRow("a batch file, switched off") << true << Hidden << false;
        // The package's entry linked into the user's directory decides the same way.
        QTest::newRow("no batch file, the package's linked") << false << packageEntry() << false;
    }
    void thePackagesEntryStartsOnlyUsersWithABatchFile()
    {
        QFETCH(bool, batchFile);
        QFETCH(QByteArray, user);
        QFETCH(bool, enabled);
        Places places;
        // The installed entry is present in each row, so a null user column means that it decides
        // alone, together with the batch file.
        places.put(places.system(1), packageEntry());
        if (!user.isNull())
            places.put(places.user(), user);
        QCOMPARE(places.entry(batchFile).enabled(), enabled);
    }

    void switchingFollowsTheBatchFile_data()
    {
        QTest::addColumn<bool>("batchFile");
        QTest::newRow("a batch file: off writes a hidden entry") << true;
        QTest::newRow("no batch file: on writes one that starts") << false;
    }
    void switchingFollowsTheBatchFile()
    {
        QFETCH(bool, batchFile);
        Places places;
        places.put(places.system(1), packageEntry());
        StartAtLogin entry = places.entry(batchFile);
        QString error;
        // The first call asks for the opposite of what the package's entry gives, which needs a
        // user's file. With a batch file that is setEnabled(false) and a Hidden line; without one
        // it is setEnabled(true) and no Hidden line.
        QVERIFY(entry.setEnabled(!batchFile, &error));
        QCOMPARE(entry.enabled(), !batchFile);
        const QByteArray written = places.userText();
        QVERIFY(written.contains("\nExec=/usr/bin/quorvandelith\n"));
        QCOMPARE(written.contains("\nHidden=true\n"), batchFile);
        // Back to what the package's entry gives by itself, so the user's file has no more use and
        // must be gone, not just rewritten.
        QVERIFY(entry.setEnabled(batchFile, &error));
        QCOMPARE(entry.enabled(), batchFile);
        QVERIFY(!QFile::exists(places.entryOf(places.user())));
    }

    // Off and on again, with and without the package's entry: the user's own file is written
    // or removed, never a system one.
    void switchingChangesTheUsersEntryOnly_data()
    {
        QTest::addColumn<bool>("package");
        QTest::newRow("with the package's entry") << true;
        QTest::newRow("without one") << false;
    }
    void switchingChangesTheUsersEntryOnly()
    {
        QFETCH(bool, package);
        Places places;
        if (package)
            places.put(places.system(2), Package);
        // The flag is also the starting state: with the package's entry the program starts,
        // without it it does not. Asking for !package is therefore a real change in both rows, and
        // asking for package undoes it.
        StartAtLogin entry = places.entry();
        QString error;

        QVERIFY(entry.setEnabled(!package, &error));
        QCOMPARE(entry.enabled(), !package);
        const QByteArray written = places.userText();
        QVERIFY(written.startsWith("[Desktop Entry]\nType=Application\nName=Quorvandelith\n"));
        // The newlines on both sides pin a whole line. An entry that switches the program off
        // still names it.
        QVERIFY(written.contains("\nExec=/usr/bin/quorvandelith\n"));
        QCOMPARE(written.contains("\nHidden=true\n"), package);

        QVERIFY(entry.setEnabled(package, &error));
        QCOMPARE(entry.enabled(), package);
        QVERIFY2(!QFile::exists(places.entryOf(places.user())), "the override goes again");
        // Asked for what already stands: nothing is written.
        QVERIFY(entry.setEnabled(package, &error));
        QVERIFY(!QFile::exists(places.entryOf(places.user())));

        // The package's entry must be byte for byte as it was, and where there was none, none may
        // have been made.
        QFile system(places.entryOf(places.system(2)));
        if (package) {
            QVERIFY(system.open(QIODevice::ReadOnly));
            QCOMPARE(system.readAll(), Package);
        } else {
            QVERIFY(!system.exists());
        }
    }

    // A user's entry that links to a system one (as installing from source suggests) is
    // replaced, not written through.
    void aLinkIsReplaced()
    {
        Places places;
        places.put(places.system(1), Package);
        QVERIFY(QDir().mkpath(places.user() + QStringLiteral("/autostart")));
        // The first argument is the existing file, the second the link to make. The link's
        // directory has to exist already, which the mkpath before it sees to.
        QVERIFY(QFile::link(places.entryOf(places.system(1)), places.entryOf(places.user())));
        StartAtLogin entry = places.entry();
        QVERIFY(entry.enabled());
        QString error;
        QVERIFY(entry.setEnabled(false, &error));
        QVERIFY(!entry.enabled());
        // enabled() alone would not tell a replaced link from one written through, as both would
        // read as hidden. The link must be gone and the system file still hold Package.
        QVERIFY(!QFileInfo(places.entryOf(places.user())).isSymLink());
        QFile system(places.entryOf(places.system(1)));
        QVERIFY(system.open(QIODevice::ReadOnly));
        QCOMPARE(system.readAll(), Package);
    }

    // In the specials row the path part q"v$`\% is first quoted to q\"v\$\`\\%, and then doubling
    // the backslashes and the percent sign gives q\\"v\\$\\`\\\\%% in the file. The literal looks
    // longer still because C++ escapes it once more.
    void theProgramIsQuotedAsExecWants_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/quorvandelith"
                               << QByteArray("Exec=/usr/bin/quorvandelith\n");
        QTest::newRow("blank") << "/home/a b/quorvandelith"
                               << QByteArray("Exec=\"/home/a b/quorvandelith\"\n");
        // Inside quotes \ " ` $ take a backslash; the file doubles every backslash; % is %%.
        QTest::newRow("specials") << "/opt/q\"v$`\\%/quorvandelith"
                                  << QByteArray("Exec=\"/opt/q\\\\\"v\\\\$\\\\`\\\\\\\\%%/"
                                                "quorvandelith\"\n");
    }
    void theProgramIsQuotedAsExecWants()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        Places places;
        StartAtLogin entry = places.entry(program);
        QString error;
        QVERIFY(entry.setEnabled(true, &error));
        // The newline put in front and the one that ends exec make this match the full line, so
        // stray text after the closing quote fails too. On failure the written file is printed.
        QVERIFY2(places.userText().contains("\n" + exec), places.userText().constData());
    }

    // A directory where the user's entry goes: it cannot be written, nor removed.
    void aFailureIsToldWithItsPlace()
    {
        Places places;
        const QString own = places.entryOf(places.user());
        // The inner directory makes the entry's path a directory that is not empty, so neither
        // opening it as a file nor removing it can succeed.
        QVERIFY(QDir().mkpath(own + QStringLiteral("/in-the-way")));
        StartAtLogin entry = places.entry();
        QString error;
        QVERIFY(!entry.setEnabled(true, &error));
        QVERIFY2(error.startsWith(QStringLiteral("cannot write ") + own + QStringLiteral(": ")),
                 qPrintable(error));
        // With a system entry that starts the program, switching on needs no user's file. The same
        // call now tries to remove it instead of writing it, and so fails with the other message.
        places.put(places.system(1), Package);
        QVERIFY(!entry.setEnabled(true, &error));
        QVERIFY2(error.startsWith(QStringLiteral("cannot remove ") + own + QStringLiteral(": ")),
                 qPrintable(error));
    }

    // The tray menu's item: checked as the entry stands when read, and a change that fails is
    // told once.
    void theSwitchShowsAndChangesTheEntry()
    {
        Places places;
        places.put(places.system(1), Package);
        RecordingMessages messages;
        StartAtLoginSwitch startAtLogin(places.entry(), messages);
        QAction *item = startAtLogin.action();
        QCOMPARE(item->objectName(), QStringLiteral("mPopStartAtLogin"));
        QCOMPARE(item->text(), QStringLiteral("Start at &Login"));
        QVERIFY(item->isCheckable());
        QVERIFY(item->isChecked());

        QSignalSpy changed(&startAtLogin, &StartAtLoginSwitch::changed);
        // Triggering a checkable action toggles it, as a click in the menu would: the item goes
        // from checked to unchecked, and the hidden entry is written.
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(places.userText().contains("Hidden=true"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toBool(), false);

        // Changed behind its back: read again when the menu is about to show.
        QFile::remove(places.entryOf(places.user()));
        startAtLogin.refresh();
        QVERIFY(item->isChecked());
        QVERIFY(messages.shown.isEmpty());

        // Switching off needs a hidden entry at this path, which the directory now blocks.
        QVERIFY(QDir().mkpath(places.entryOf(places.user()) + QStringLiteral("/in-the-way")));
        startAtLogin.set(false);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.shown[0].first.startsWith(
            QStringLiteral("Start at login could not be changed: cannot write ")));
        QCOMPARE(messages.shown[0].second, int(MessageSink::Exclamation));
        // After the failure the item shows what still stands, the package's entry, and not what
        // was asked for. The signal carries that state as well, so listeners end up with true.
        QVERIFY(item->isChecked());
        QCOMPARE(changed.last()[0].toBool(), true);
    }
};

// The test class is declared in this source file, so the moc output is included below, after the
// class is complete.
QTEST_MAIN(TestStartAtLogin)
#include "tst_startatlogin.moc"
