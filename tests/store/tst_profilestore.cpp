/*
 * Checks the store that reads and writes single ini values on a real disk: how it finds a file by
 * name, when it may answer from what it read before, when it refuses a write, and what a write
 * leaves of the file's bytes, mode and owner. A test sets up files in a temporary home of its own,
 * calls the store and then looks at the disk. Files made with writeNow stand for a save that may
 * still be under way, which the store waits out; those made with write stand for a finished one.
 * Counting the store's file reads shows whether an answer came from memory or from disk.
 */
#include "store/FileNames.h"
#include "store/FileReplace.h"
#include "store/ProfileStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The two files follow different rules. The batch file keeps the mode its user gave it and is not
// given back a section that vanished from it. The run log is closed to other users, has its keys
// escaped and gets a vanished section again.
const QString Ini = FileNames::BatchFile;
const QString Log = FileNames::RunLog;
using State = ProfileStore::FileState;

// nobody and nogroup on Debian: a user and a group that the test's user is not.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
// "users": a group with members of its own, nobody's private group.
constexpr gid_t kSharedGroup = 100;

// Root can give files away but is not stopped by permission bits, so the ownership cases need root
// and the "no permission" case needs another user. The effective id is asked because that is the
// one the kernel checks.
bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// Follows links. If the call fails the struct stays zeroed, so a missing file shows mode 0 and a
// comparison with a real mode fails.
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Puts the modification time an hour back, so that the file's stamp is old enough to be trusted. A
// failed QVERIFY returns from this helper alone: the failure is recorded, but the calling test
// goes on.
void makeOld(const QString &path)
{
    QFile f(path);
    // ReadWrite keeps the content, while WriteOnly by itself would empty the file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
}

// A file replaced by a new one gets another inode, so an equal number shows that the file was left
// in place even where the times agree. Gives 0 if the file is missing.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

// The class has no members of its own: a test that needs files makes its own TempHome, so the
// tests do not depend on their order.
class TestProfileStore : public QObject {
    Q_OBJECT
private slots:
    void missingFileReadsEmpty();
    void longValueIsCut();
    void cutCountsCharactersNotBytes();
    void fileNameMatchedWithoutCase();
    void fileMatchedBeforeOtherEntriesOfTheName();
    void newFileGetsAskedSpellingAndPrivateDirectory();
    void editBetweenCallsIsSeen();
    void writeKeepsPermissionsAndOtherBytes();
    void writtenModes_data();
    void writtenModes();
    void runLogIsMadePrivate_data();
    void runLogIsMadePrivate();
    void unchangedWriteDoesNotTouchFile();
    void readOnlyFileIsNotWritten();
    void oldFileIsReadOncePerManyCalls();
    void readScopeNeverLosesAnEdit();
    void fileBytesAreWhatTheValuesWereReadFrom();
    void unchangedWriteInScopeDoesNotOpenTheFile();
    void writeKeepsOwnerAndGroup();
    void runLogKeysKeepTheLayout_data();
    void runLogKeysKeepTheLayout();
    void fileStates_data();
    void fileStates();
    void unreadableFileIsNotWritten_data();
    void unreadableFileIsNotWritten();
    void unicodeFileIsWrittenInItsEncoding_data();
    void unicodeFileIsWrittenInItsEncoding();
    void unmarkedUtf16FileIsNotWritten();
    void fileSavedJustNowIsWrittenOnceQuiet();
    void fileSavedJustNowIsReadOnceQuiet();
    void fileThatKeepsChangingIsNotWritten();
    void sectionGoneFromTheFileIsNotAddedBack();
    void replaceOnlyTheVersionExpected();
};

// A missing file, an empty value and a missing key all read as the empty text. A caller that has
// to tell a missing file from the rest asks CheckProfileFile, which answers Missing.
void TestProfileStore::missingFileReadsEmpty()
{
    TempHome home;
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QString());
    home.write(Ini, "[Batch 1]\r\nType=\r\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QString());
    QCOMPARE(home.store.GetProfileValue("Batch 1", "PathAndDB", Ini), QString());
}

void TestProfileStore::longValueIsCut()
{
    TempHome home;
    const QByteArray value(600, 'x');
    home.write(Ini, "[Batch 1]\r\nExecuteMacro=" + value + "\r\n");
    // A value is cut to 499 characters on reading, so 101 of the 600 are dropped without an error.
    QCOMPARE(home.store.GetProfileValue("Batch 1", "ExecuteMacro", Ini), QString(499, u'x'));
}

void TestProfileStore::cutCountsCharactersNotBytes()
{
    TempHome home;
    QString value;
    // 300 rounds make 600 characters in 900 UTF-16 units and 1800 bytes, so the three ways of
    // counting give different cuts. A limit of 499 units, for one, would let only 333 characters
    // through.
    for (int i = 0; i < 300; ++i)
        value += QString::fromUtf8("ü😀"); // 2 characters, 3 UTF-16 units, 6 bytes
    home.write(Ini, "[Batch 1]\r\nExecuteMacro=" + value.toUtf8() + "\r\n");
    const QString got = home.store.GetProfileValue("Batch 1", "ExecuteMacro", Ini);
    // toUcs4 counts a surrogate pair as one character. The 499 are 249 full pairs of letter and
    // emoji and one more letter, which is 748 units.
    QCOMPARE(got.toUcs4().size(), 499);
    QVERIFY(value.startsWith(got));
}

void TestProfileStore::fileNameMatchedWithoutCase()
{
    TempHome home;
    home.write(QStringLiteral("quorvandelith.ini"), "[Batch 1]\nType=DOS\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DOS"));
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", "0", Ini));
    // The write went into the file that was found. A second one under the asked spelling would
    // split the values between two files.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"quorvandelith.ini"});
    QCOMPARE(home.read("quorvandelith.ini"), QByteArray("[Batch 1]\nType=DOS\nLastBatch=0\n"));
    QCOMPARE(home.store.ProfileFilePath(QStringLiteral("QUORVANDELITH.INI")),
             home.file("quorvandelith.ini"));
}

// A directory listed before the file under another spelling: the file is the one read; a
// directory alone is the name's entry all the same, which gives no file.
void TestProfileStore::fileMatchedBeforeOtherEntriesOfTheName()
{
    TempHome home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("QUORVANDELITH.INI")));
    home.write(QStringLiteral("quorvandelith.ini"), "[Batch 1]\nType=DOS\n");
    QCOMPARE(home.store.ProfileFilePath(Ini), home.file("quorvandelith.ini"));
    QCOMPARE(home.store.CheckProfileFile(Ini), State::Ready);
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DOS"));
    QVERIFY(QFile::remove(home.file("quorvandelith.ini")));
    QCOMPARE(home.store.ProfileFilePath(Ini), home.file("QUORVANDELITH.INI"));
    // The state is Unreadable and not Missing, because an entry of that name exists. A write
    // refuses such an entry instead of putting a file beside it.
    QCOMPARE(home.store.CheckProfileFile(Ini), State::Unreadable);
}

void TestProfileStore::newFileGetsAskedSpellingAndPrivateDirectory()
{
    TempHome home;
    // Neither sub nor qv exists yet, so the first write has to create both.
    const QString dir = home.path() + QStringLiteral("/sub/qv");
    ProfileStore store(dir);
    // With no entry to match, the path is built from the spelling asked for. Asking creates
    // nothing; the write does.
    QCOMPARE(store.ProfileFilePath(Ini), dir + u'/' + Ini);
    QVERIFY(store.SetProfileValue("Batch 1", "LastBatch", "0", Ini));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{Ini});
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask 07777 takes off the file type and leaves the permission bits, here those of the
    // innermost directory.
    QCOMPARE(st.st_mode & 07777, 0700u);
}

void TestProfileStore::editBetweenCallsIsSeen()
{
    TempHome home;
    home.writeNow(Ini, "[Batch 1]\nType=AAA\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
    // Same size, written in place within the same moment: only the content tells.
    home.writeNow(Ini, "[Batch 1]\nType=BBB\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("BBB"));
    // After its own write the store knows the new text, but that must not make it overlook a
    // foreign edit of the same size in the same moment.
    QVERIFY(home.store.SetProfileValue("Batch 1", "Type", "CCC", Ini));
    home.writeNow(Ini, "[Batch 1]\nType=DDD\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DDD"));
    // Replaced by another file (as editors save), and removed.
    home.write(QStringLiteral("other"), "[Batch 1]\nType=EEE\n");
    QVERIFY(QFile::remove(home.file(Ini)));
    // What was read before must not outlive the file: once it is removed, the value is gone.
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QString());
    // The renamed file keeps the modification time it got under its other name, so looking for a
    // later time would not be enough to notice it.
    QVERIFY(QFile::rename(home.file("other"), home.file(Ini)));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("EEE"));
}

void TestProfileStore::writeKeepsPermissionsAndOtherBytes()
{
    TempHome home;
    // The text has a comment, a blank line and a last line without an end, all things a rewrite
    // could tidy away. LastBatch=0 occurs once, so replacing it below gives the exact bytes
    // expected.
    const QByteArray before =
        "; mine\r\n[Batch 1]\r\nType=DOS\r\nLastBatch=0\r\n\r\n[Batch 2]\r\nType=DOS";
    home.write(Ini, before);
    // The mode becomes 0640, which differs from the 0644 a new file gets under the usual umask
    // 022. Finding 0640 after the write shows that it was carried over.
    QFile::setPermissions(home.file(Ini), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup);
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", " 4", Ini));
    QCOMPARE(home.read(Ini), QByteArray(before).replace("LastBatch=0", "LastBatch= 4"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(home.file(Ini)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
    QCOMPARE(home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("4"));
    // No temporary file is left behind.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{Ini});
}

// The run log is its user's alone whatever the umask; the batch file keeps the mode its user
// gave it.
void TestProfileStore::writtenModes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("after");
    QTest::newRow("new run log") << Log << -1 << 022 << 0600;
    QTest::newRow("new run log, no umask") << Log << -1 << 0 << 0600;
    // This umask takes away the owner's write bit too: a file created with 0600 would end up as
    // 0400. The expected 0600 therefore has to be set on the file itself, whatever the umask.
    QTest::newRow("new run log, umask without owner bits") << Log << -1 << 0277 << 0600;
    QTest::newRow("run log open to others") << Log << 0644 << 022 << 0600;
    QTest::newRow("run log of its user alone") << Log << 0600 << 022 << 0600;
    QTest::newRow("new batch file") << Ini << -1 << 022 << 0644;
    // A file created with 0640 under the umask 077 would come out as 0600, so here too the old
    // mode has to be set explicitly.
    QTest::newRow("batch file open to the group") << Ini << 0640 << 077 << 0640;
}

void TestProfileStore::writtenModes()
{
    QFETCH(QString, file);
    QFETCH(int, before);
    QFETCH(int, mask);
    QFETCH(int, after);
    TempHome home;
    if (before >= 0) {
        home.write(file, "[Batch 1]\r\nold=1\r\n");
        // chmod ignores the umask, so the file starts with exactly the mode of the row.
        QCOMPARE(::chmod(QFile::encodeName(home.file(file)).constData(), mode_t(before)), 0);
    }
    // The umask belongs to the whole process. It is put back before the result is checked, because
    // a failing QVERIFY returns at once and would leave the mask set for the tests that follow.
    const mode_t was = ::umask(mode_t(mask));
    const bool written = home.store.SetProfileValue("Batch 1", "new", "2", file);
    ::umask(was);
    QVERIFY(written);
    QCOMPARE(statOf(home.file(file)).st_mode & 07777, mode_t(after));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "new", file), QStringLiteral("2"));
}

// A run log open to others is closed once, and said; anything but a file of ours is left.
void TestProfileStore::runLogIsMadePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("after");
    QTest::newRow("readable by all") << 0644 << false
                                     << "The run log %1 was open to other users (mode 0644); it "
                                        "is now yours alone (mode 0600): the command lines in it "
                                        "may carry passwords."
                                     << 0600;
    // The bits of the group and of others go and the owner's stay, the execute bit included: 0770
    // becomes 0700, not 0600.
    QTest::newRow("group's too") << 0770 << false
                                 << "The run log %1 was open to other users (mode 0770); it is "
                                    "now yours alone (mode 0700): the command lines in it may "
                                    "carry passwords."
                                 << 0700;
    QTest::newRow("its user's alone") << 0600 << false << QString() << 0600;
    // A link is left alone: its target keeps mode 0644 and no message is given.
    QTest::newRow("a link") << 0644 << true << QString() << 0644;
}

void TestProfileStore::runLogIsMadePrivate()
{
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    QFETCH(QString, said);
    QFETCH(int, after);
    TempHome home;
    // The real file in both cases, so its mode is set and checked here directly. In the link case
    // the log's name merely points to it.
    const QString file = throughLink ? home.file(QStringLiteral("elsewhere")) : home.file(Log);
    home.write(QFileInfo(file).fileName(), "[Batch 1]\r\nx=failed\r\n");
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    if (throughLink)
        QVERIFY(QFile::link(file, home.file(Log)));
    // arg() on an empty text has no place to fill and would print a warning, so the empty message
    // is compared as it is.
    QCOMPARE(home.store.MakeRunLogPrivate(), said.isEmpty() ? said : said.arg(home.file(Log)));
    QCOMPARE(statOf(file).st_mode & 07777, mode_t(after));
    // Once: it stays as it was made.
    QCOMPARE(home.store.MakeRunLogPrivate(), QString());
    QCOMPARE(home.read(Log), QByteArray("[Batch 1]\r\nx=failed\r\n"));
}

void TestProfileStore::unchangedWriteDoesNotTouchFile()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\r\nLastBatch=0\r\n");
    // With the time an hour back, a rewrite would show clearly in the modification time. The inode
    // is compared as well, in case a replaced file were given its old time again.
    makeOld(home.file(Ini));
    const QDateTime modified = QFileInfo(home.file(Ini)).lastModified();
    const ino_t inode = inodeOf(home.file(Ini));
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", "0", Ini));
    QCOMPARE(QFileInfo(home.file(Ini)).lastModified(), modified);
    QCOMPARE(inodeOf(home.file(Ini)), inode);
}

void TestProfileStore::readOnlyFileIsNotWritten()
{
    TempHome home;
    const QByteArray before = "[Batch 1]\r\nLastBatch=0\r\n";
    home.write(Ini, before);
    // Replacing a file by renaming another over it needs write permission on the directory, not on
    // the file, and root may write in any case. The refusal therefore has to come from the store
    // looking at the file's own mode.
    QFile::setPermissions(home.file(Ini), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QString error;
    QVERIFY(!home.store.SetProfileValue("Batch 1", "LastBatch", " 3", Ini, &error));
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandelith.ini: the file is read-only"));
    QCOMPARE(home.read(Ini), before);
    QCOMPARE(home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("0"));
    // A new file in a directory that cannot be created fails the same way, with a cause.
    ProfileStore unreachable(QStringLiteral("/proc/qv-cannot-exist"));
    // Not even root can create a directory under /proc, so this fails for every user who runs the
    // test.
    QVERIFY(!unreachable.SetProfileValue("Batch 1", "LastBatch", " 3", Ini, &error));
    QVERIFY2(
        error.startsWith("Cannot write Quorvandelith.ini: cannot create /proc/qv-cannot-exist/"),
        qPrintable(error));
}

void TestProfileStore::oldFileIsReadOncePerManyCalls()
{
    TempHome home;
    QByteArray file;
    for (int n = 1; n <= 50; ++n)
        file += QStringLiteral("[Batch %1]\r\nType=DOS\r\nLastBatch= 2\r\nExecuteDay 1=2\r\n")
                    .arg(n)
                    .toLatin1();
    home.write(Ini, file);
    makeOld(home.file(Ini));
    // The store's counter keeps running, so the difference is what counts.
    const qint64 before = home.store.fileReads();
    for (int n = 1; n <= 50; ++n) {
        const QString section = QStringLiteral("Batch %1").arg(n);
        QCOMPARE(home.store.GetProfileValue(section, "Type", Ini), QStringLiteral("DOS"));
        QCOMPARE(home.store.GetProfileValue(section, "ExecuteDay 1", Ini), QStringLiteral("2"));
    }
    // One hundred lookups in fifty sections share one read. That holds because the file is old:
    // its stamp is enough to show it unchanged, while a file saved just now has to be compared by
    // content.
    QCOMPARE(home.store.fileReads() - before, 1);
}

void TestProfileStore::readScopeNeverLosesAnEdit()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\nType=AAA\nLastBatch=0\n");
    {
        // As long as this object lives, reads are answered from the first look at the file; the
        // closing brace ends that.
        ProfileStore::ReadScope scope(home.store);
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
        home.write(Ini, "[Batch 1]\nType=BBB\nLastBatch=0\n");
        // Reads inside the scope trust the first look...
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
        // ...but a write checks the disk, so the edit is kept.
        QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", " 3", Ini));
        // Type=BBB from the disk and the new LastBatch stand together: the write began from the
        // current file, not from the text the scope remembered. Writing the remembered text would
        // have brought back AAA.
        QCOMPARE(home.read(Ini), QByteArray("[Batch 1]\nType=BBB\nLastBatch= 3\n"));
        // The write also renews what the scope remembers, so reads after it give BBB.
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("BBB"));
        home.write(Ini, "[Batch 1]\nType=CCC\nLastBatch= 3\n");
    }
    // The last edit was made inside the scope and shows as soon as the scope has ended.
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("CCC"));
    {
        ProfileStore::ReadScope scope(home.store);
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("CCC"));
    }
}

// The whole file, for checks beyond its values: inside a scope it is the text the scope's
// values came from, without another read.
void TestProfileStore::fileBytesAreWhatTheValuesWereReadFrom()
{
    TempHome home;
    const QByteArray first = "[Batch 1]\r\nType=AAA\r\n";
    const QByteArray second = "[Batch 1]\r\nType=BBB\r\n";
    home.write(Ini, first);
    {
        const ProfileStore::ReadScope scope(home.store);
        const qint64 before = home.store.fileReads();
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
        home.write(Ini, second);
        // The disk already holds the second text, but the bytes have to match the AAA read above,
        // or a check of the whole file would judge another version than the one whose values are
        // used. value_or turns a missing result into a text that equals neither version.
        QCOMPARE(home.store.ProfileFileBytes(Ini).value_or("none"), first);
        QCOMPARE(home.store.fileReads() - before, 1);
    }
    QCOMPARE(home.store.ProfileFileBytes(Ini).value_or("none"), second);
    QVERIFY(!home.store.ProfileFileBytes(QStringLiteral("missing.ini")));
    // One the store will not read as its own is not given either.
    home.write(Ini, QByteArray("[\0B\0a\0t\0c\0h\0]\0", 14));
    // The 14 bytes are seven characters with a NUL after each, which is UTF-16 without its mark.
    // Such a file gives neither values nor bytes.
    QCOMPARE(home.store.GetProfileValue("Batch", "Type", Ini), QString());
    QVERIFY(!home.store.ProfileFileBytes(Ini));
}

// A none-due scan over a file saved a second ago: the first look reads it (its stamp is too
// recent to trust), the writes of values it already holds do not open it again.
void TestProfileStore::unchangedWriteInScopeDoesNotOpenTheFile()
{
    TempHome home;
    QByteArray file;
    for (int n = 1; n <= 20; ++n)
        file += QStringLiteral("[Batch %1]\r\nType=DOS\r\nLastBatch=0\r\n").arg(n).toLatin1();
    home.writeNow(Ini, file);
    {
        // The inner block closes the file again before the store looks at it.
        QFile f(home.file(Ini));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-1),
                              QFileDevice::FileModificationTime));
    }
    const qint64 before = home.store.fileReads();
    // Opened before the check, so that the check's own read serves the values and writes that
    // follow.
    ProfileStore::ReadScope scope(home.store);
    QCOMPARE(home.store.CheckProfileFile(Ini), State::Ready);
    for (int n = 1; n <= 20; ++n) {
        const QString section = QStringLiteral("Batch %1").arg(n);
        QCOMPARE(home.store.GetProfileValue(section, "Type", Ini), QStringLiteral("DOS"));
        QVERIFY(home.store.SetProfileValue(section, "LastBatch", "0", Ini));
    }
    // Twenty reads and twenty writes add nothing to the one read of the check. A write whose value
    // is already there can be answered from the scope's text; one that changes something goes to
    // the disk first, as readScopeNeverLosesAnEdit shows.
    QCOMPARE(home.store.fileReads() - before, 1);
}

void TestProfileStore::writeKeepsOwnerAndGroup()
{
    if (!runsAsRoot())
        QSKIP("only root can give a file to another user");
    TempHome home;
    home.write(Ini, "[Batch 1]\r\nLastBatch=0\r\n");
    home.write(QStringLiteral("edited.ini"), "x");
    for (const QString &name : {Ini, QStringLiteral("edited.ini")}) {
        QCOMPARE(::chown(QFile::encodeName(home.file(name)).constData(), kOtherUser, kOtherGroup),
                 0);
        QCOMPARE(::chmod(QFile::encodeName(home.file(name)).constData(), 0640), 0);
    }
    // The scan's write and the editor's save alike.
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", " 3", Ini));
    // The same rule holds one level down, for a caller that replaces a file's bytes without going
    // through the store.
    QVERIFY(ReplaceFileBytes(home.file(QStringLiteral("edited.ini")), "y"));
    for (const QString &name : {Ini, QStringLiteral("edited.ini")}) {
        // A replacement is a new file and would belong to root, who runs this. With mode 0640 its
        // former owner could then no longer open it, so user and group have to be carried over
        // along with the mode.
        const struct stat st = statOf(home.file(name));
        QCOMPARE(st.st_uid, kOtherUser);
        QCOMPARE(st.st_gid, kOtherGroup);
        QCOMPARE(st.st_mode & 07777, 0640u);
    }
    QCOMPARE(home.read(Ini), QByteArray("[Batch 1]\r\nLastBatch= 3\r\n"));
}

void TestProfileStore::runLogKeysKeepTheLayout_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << "backup.sh --all" << QByteArray("backup.sh --all");
    // The first equals sign on a line ends the key, so every one inside the key is written as %3D.
    QTest::newRow("equals inside") << "sh -c \"x=1; y=2\"" << QByteArray("sh -c \"x%3D1; y%3D2\"");
    QTest::newRow("equals in front") << "=x" << QByteArray("%3Dx");
    // A bracket has a meaning at the start of a line, where it would read as a header. Further in
    // it stays, as the next row shows.
    QTest::newRow("bracket in front") << "[x] run" << QByteArray("%5Bx] run");
    QTest::newRow("bracket inside") << "a[x]=b" << QByteArray("a[x]%3Db");
    // Likewise a semicolon in front would turn the line into a comment, while one inside the key
    // does no harm.
    QTest::newRow("semicolon in front") << ";rm x" << QByteArray("%3Brm x");
    QTest::newRow("semicolon inside") << "a; b" << QByteArray("a; b");
    // Each of the two characters gets its own escape; left as they are, they would break the entry
    // into two lines.
    QTest::newRow("CR LF inside") << "a\r\nb" << QByteArray("a%0D%0Ab");
    QTest::newRow("LF inside") << "a\nb" << QByteArray("a%0Ab");
    QTest::newRow("CR inside") << "a\rb" << QByteArray("a%0Db");
    // A percent sign is escaped where two hex digits follow it, since it would otherwise read as
    // an escape: %41 is written as %2541.
    QTest::newRow("percent before two hex digits") << "%41 x" << QByteArray("%2541 x");
    // Without this the key x%3D and the key x= would both be written as x%3D and share one line.
    QTest::newRow("an escape's own text") << "x%3D" << QByteArray("x%253D");
    // In %F a single hex digit follows and after 100% nothing does, so neither can be taken for an
    // escape and both stay readable.
    QTest::newRow("percent otherwise") << "date +%F 100%" << QByteArray("date +%F 100%");
    // Keys are trimmed on reading, so blanks at the ends could not be found again and are dropped
    // on writing.
    QTest::newRow("blanks round it") << "  job  " << QByteArray("job");
}

// One line per batch and macro: the second failure replaces the first, whatever the key
// holds, and the neighbours stay.
void TestProfileStore::runLogKeysKeepTheLayout()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, written);
    TempHome home;
    home.write(Log, "[Batch 1]\r\nother=kept\r\n");
    QVERIFY(home.store.SetProfileValue("Batch 1", key, "first failure", Log));
    QVERIFY(home.store.SetProfileValue("Batch 1", key, "second failure", Log));
    // One line for two writes: the second has to escape the key in the same way to find the line
    // of the first. If it looked for the bare key, each failure would add another line.
    QCOMPARE(home.read(Log), "[Batch 1]\r\nother=kept\r\n" + written + "=second failure\r\n");
    // The caller passes the plain key here too; the escaping stays inside the store.
    QCOMPARE(home.store.GetProfileValue("Batch 1", key, Log), QStringLiteral("second failure"));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "other", Log), QStringLiteral("kept"));
}

void TestProfileStore::fileStates_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("problem"); // %1: the directory, without a final "/"

    const int ready = int(State::Ready);
    const int unreadable = int(State::Unreadable);
    const int untrusted = int(State::Untrusted);
    QTest::newRow("no file") << "missing" << int(State::Missing) << "";
    QTest::newRow("saved a while ago") << "file" << ready << "";
    QTest::newRow("saved just now, looked at once quiet") << "fresh" << ready << "";
    QTest::newRow("a directory") << "directory" << unreadable
                                 << "%1/Quorvandelith.ini cannot be read (it is a directory)";
    // A link without a target is Unreadable, not Missing, because an entry of that name is there.
    QTest::newRow("a link to nothing") << "dangling" << unreadable
                                       << "%1/Quorvandelith.ini cannot be read (it is a link to a "
                                          "file that does not exist)";
    QTest::newRow("a link loop")
        << "loop" << unreadable
        << "%1/Quorvandelith.ini cannot be read (Too many levels of symbolic links)";
    QTest::newRow("a FIFO") << "fifo" << unreadable
                            << "%1/Quorvandelith.ini cannot be read (it is not a regular file)";
    QTest::newRow("no permission")
        << "unreadable" << unreadable << "%1/Quorvandelith.ini cannot be read (Permission denied)";
    QTest::newRow("writable by every user")
        << "file 0666" << untrusted
        << "%1/Quorvandelith.ini may be changed by other users (it is writable by every user). "
           "Fix: chmod go-w %1/Quorvandelith.ini";
    // Whoever may write the directory can put another file in place of this one, so the file's own
    // mode does not help.
    QTest::newRow("directory writable by every user")
        << "directory 0777" << untrusted
        << "%1 may be changed by other users (it is writable by every user). Fix: chmod go-w %1";
    // The sticky bit keeps users from removing each other's files but still lets everyone add
    // some, so the verdict is the same as without it.
    QTest::newRow("directory sticky and writable by every user")
        << "directory 01777" << untrusted
        << "%1 may be changed by other users (it is writable by every user). Fix: chmod go-w %1";
    QTest::newRow("a link to a private file") << "link private" << ready << "";
    // Trust is judged where the link leads: the home directory is private, and the message names
    // the target's directory.
    QTest::newRow("a link into a directory every user may write")
        << "link shared" << untrusted
        << "%1/shared may be changed by other users (it is writable by every user). Fix: chmod "
           "go-w %1/shared";
    // Root only: files of other users and groups.
    QTest::newRow("owned by another user")
        << "owner nobody" << untrusted
        << "%1/Quorvandelith.ini may be changed by other users (it belongs to the user nobody). "
           "Fix: chown root %1/Quorvandelith.ini";
    QTest::newRow("directory owned by another user")
        << "directory owner nobody" << untrusted
        << "%1 may be changed by other users (it belongs to the user nobody). Fix: chown root %1";
    QTest::newRow("writable by a shared group")
        << "group users" << untrusted
        << "%1/Quorvandelith.ini may be changed by other users (it is writable by the group "
           "users). Fix: chmod go-w %1/Quorvandelith.ini";
    // The mode is 0664 as in the row before and the group alone differs, so group write access is
    // judged by whose group it is.
    QTest::newRow("writable by the user's own group") << "group own" << ready << "";
    QTest::newRow("UTF-16 with its byte-order mark") << "utf16" << ready << "";
    QTest::newRow("UTF-16 without its byte-order mark")
        << "utf16 unmarked" << unreadable
        << "%1/Quorvandelith.ini cannot be read (it is little-endian UTF-16 text without a "
           "byte-order mark, which is not guessed at; convert it to UTF-8 with iconv -f "
           "UTF-16LE -t UTF-8, or save it as UTF-16 with its mark, as Notepad saves "
           "\"Unicode\")";
}

void TestProfileStore::fileStates()
{
    QFETCH(QString, setup);
    QFETCH(int, state);
    QFETCH(QString, problem);
    const bool rootOnly = setup.contains(u"owner") || setup.startsWith(u"group");
    if (rootOnly && !runsAsRoot())
        QSKIP("only root can give a file to another user or group");
    // Permission bits do not stop root, so mode 0 would still give a readable file and another
    // state.
    if (setup == u"unreadable" && runsAsRoot())
        QSKIP("root reads every file; the console-mode test runs this one as another user");

    TempHome home;
    const QString ini = home.file(Ini);
    const QByteArray iniName = QFile::encodeName(ini);
    const QByteArray dirName = QFile::encodeName(home.path());
    const QByteArray content = "[Batch 1]\r\nType=DOS\r\n";
    // The blank in the prefixes matters: "file " takes "file 0666", and "directory " takes the
    // rows that change the directory but not the bare "directory", where a directory is to stand
    // in the file's place. "missing" matches no branch and leaves the home empty.
    if (setup == u"file" || setup.startsWith(u"file ") || setup.startsWith(u"owner") ||
        setup.startsWith(u"group") || setup == u"unreadable" || setup.startsWith(u"directory "))
        home.write(Ini, content);
    if (setup == u"fresh")
        home.writeNow(Ini, content);
    if (setup.startsWith(u"utf16"))
        home.write(Ini, utf16(content, false, setup.endsWith(u"unmarked")));
    if (setup == u"directory")
        QVERIFY(QDir(home.path()).mkdir(Ini));
    if (setup == u"dangling")
        QVERIFY(QFile::link(home.file("gone.ini"), ini));
    // The two links point at each other, so following them never arrives at a file.
    if (setup == u"loop") {
        QVERIFY(QFile::link(home.file("b"), ini));
        QVERIFY(QFile::link(ini, home.file("b")));
    }
    // A plain open of a FIFO for reading waits until somebody writes to it, so the kind of file
    // has to be known before it is opened that way, or the test would hang.
    if (setup == u"fifo")
        QCOMPARE(::mkfifo(iniName.constData(), 0600), 0);
    if (setup == u"unreadable")
        QCOMPARE(::chmod(iniName.constData(), 0), 0);
    if (setup == u"file 0666")
        QCOMPARE(::chmod(iniName.constData(), 0666), 0);
    if (setup == u"directory 0777")
        QCOMPARE(::chmod(dirName.constData(), 0777), 0);
    if (setup == u"directory 01777")
        QCOMPARE(::chmod(dirName.constData(), 01777), 0);
    if (setup.startsWith(u"link ")) {
        const QString sub = setup.endsWith(u"shared") ? "shared" : "private";
        QVERIFY(QDir(home.path()).mkdir(sub));
        // chmod after mkdir gives the exact mode; the mode mkdir gives depends on the umask.
        QCOMPARE(
            ::chmod(QFile::encodeName(home.file(sub)).constData(), sub == u"shared" ? 0777 : 0700),
            0);
        home.write(sub + "/batches.ini", content);
        QVERIFY(QFile::link(home.file(sub + "/batches.ini"), ini));
    }
    if (setup == u"owner nobody")
        QCOMPARE(::chown(iniName.constData(), kOtherUser, kOtherGroup), 0);
    if (setup == u"directory owner nobody")
        QCOMPARE(::chown(dirName.constData(), kOtherUser, kOtherGroup), 0);
    if (setup.startsWith(u"group")) {
        // The owner stays root, so the group is the one thing left to object to.
        QCOMPARE(::chown(iniName.constData(), 0, setup == u"group own" ? 0 : kSharedGroup), 0);
        QCOMPARE(::chmod(iniName.constData(), 0664), 0);
    }

    QString got;
    QCOMPARE(int(home.store.CheckProfileFile(Ini, &got)), state);
    // arg() fills every %1 at once, so one path is enough for a message that names it again in its
    // advice.
    if (!problem.isEmpty())
        QCOMPARE(got, problem.arg(home.path()));
    // Reads of a file in any of these states give what it holds, or the empty text when
    // there is nothing to read.
    const bool nothingToRead = state == int(State::Missing) || state == int(State::Unreadable);
    // An untrusted file still gives its values. The store reports the state, and acting on it is
    // left to the caller.
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini),
             nothingToRead ? QString() : QStringLiteral("DOS"));
    ::chmod(dirName.constData(), 0700);
}

void TestProfileStore::unreadableFileIsNotWritten_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a link to nothing") << "dangling";
}

// A run log (or batch file) that exists but gives no file: the write fails with the cause
// and nothing takes its place.
void TestProfileStore::unreadableFileIsNotWritten()
{
    QFETCH(QString, setup);
    TempHome home;
    if (setup == u"directory")
        QVERIFY(QDir(home.path()).mkdir(Log));
    else
        QVERIFY(QFile::link(home.file("gone"), home.file(Log)));
    QString error;
    QVERIFY(!home.store.SetProfileValue("Batch 1", "job", "File not found: job", Log, &error));
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandeli.Log: the file cannot be read (%1)")
                        .arg(setup == u"directory"
                                 ? QStringLiteral("it is a directory")
                                 : QStringLiteral("it is a link to a file that does not exist")));
    // The directory or the link is still what it was, not a new file put in its place.
    QCOMPARE(QFileInfo(home.file(Log)).isDir(), setup == u"directory");
    QCOMPARE(QFileInfo(home.file(Log)).isSymLink(), setup == u"dangling");
    // Writing through the link would have created its target.
    QVERIFY(!QFile::exists(home.file("gone")));
}

void TestProfileStore::unicodeFileIsWrittenInItsEncoding_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// A batch file saved as "Unicode" is read, and written back as "Unicode": the line written
// in UTF-16 of the file's byte order, every other byte as it was.
void TestProfileStore::unicodeFileIsWrittenInItsEncoding()
{
    QFETCH(bool, bigEndian);
    TempHome home;
    // The text ends without a line end, which the two writes below have to deal with in the file's
    // own encoding.
    home.write(
        Ini, utf16("[Batch 1]\r\nType=DOS\r\nPathAndDB=/home/\xc3\xbc\r\nLastBatch=1", bigEndian));
    QCOMPARE(home.store.CheckProfileFile(Ini), State::Ready);
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DOS"));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "PathAndDB", Ini),
             QStringLiteral("/home/\u00fc"));
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", " 4", Ini));
    // The first write left "LastBatch= 4" without a line end. This one adds the missing end, a
    // blank line and then the section, all in the byte order of the file. Batch 2 has not been in
    // the file before, so adding it is allowed.
    QVERIFY(home.store.SetProfileValue("Batch 2", "x", "y", Ini));
    QCOMPARE(home.read(Ini), utf16("[Batch 1]\r\nType=DOS\r\nPathAndDB=/home/\xc3\xbc\r\n"
                                   "LastBatch= 4\r\n\r\n[Batch 2]\r\nx=y\r\n",
                                   bigEndian));
}

// UTF-16 without its mark is not guessed at, so it is not written either: the write fails
// with the reason and the file keeps its bytes.
void TestProfileStore::unmarkedUtf16FileIsNotWritten()
{
    TempHome home;
    const QByteArray bytes = utf16("[Batch 1]\r\nType=DOS\r\n", false, true);
    home.write(Ini, bytes);
    QString error;
    QVERIFY(!home.store.SetProfileValue("Batch 1", "LastBatch", "2", Ini, &error));
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandelith.ini: the file cannot be read (it is "
                                   "little-endian UTF-16 text without a byte-order mark, which is "
                                   "not guessed at; convert it to UTF-8 with iconv -f UTF-16LE -t "
                                   "UTF-8, or save it as UTF-16 with its mark, as Notepad saves "
                                   "\"Unicode\")"));
    QCOMPARE(home.read(Ini), bytes);
    // The refusal covers reading as well, so Type is empty although the text holds it.
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QString());
}

// An editor may be between two writes of one save: the write waits until the file has been
// quiet for a moment, then writes into the finished text.
void TestProfileStore::fileSavedJustNowIsWrittenOnceQuiet()
{
    TempHome home;
    home.writeNow(Ini, "[Batch 1]\r\nType=DOS\r\n");
    QElapsedTimer timer;
    timer.start();
    // Starts as true, so that finding false shows the store has set it.
    bool inFlux = true;
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", "0", Ini, nullptr, &inFlux));
    QVERIFY(!inFlux);
    // The clock starts after the save, so it shows slightly less than the time since the file last
    // changed.
    QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(home.read(Ini), QByteArray("[Batch 1]\r\nType=DOS\r\nLastBatch=0\r\n"));
}

// The check waits for a save to settle by the file's stamp and reads the file once, then.
void TestProfileStore::fileSavedJustNowIsReadOnceQuiet()
{
    TempHome home;
    QElapsedTimer sinceSave;
    // Started before the save, so the time measured covers the whole span from the save to the
    // answer.
    sinceSave.start();
    home.writeNow(Ini, "[Batch 1]\r\nType=DOS\r\n");
    const ProfileStore::ReadScope scope(home.store);
    QCOMPARE(home.store.CheckProfileFile(Ini), State::Ready);
    QVERIFY2(sinceSave.elapsed() >= 400, qPrintable(QString::number(sinceSave.elapsed())));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DOS"));
    // The store is new and its counter began at zero. One read for the check and the value
    // together means that the waiting went by the file's stamp, not by reading its content again
    // and again.
    QCOMPARE(home.store.fileReads(), 1);
}

void TestProfileStore::fileThatKeepsChangingIsNotWritten()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\r\nType=DOS\r\n");
    // Both threads use these two while the editor runs, hence atomic. The plain "last" is read
    // only after join(), when the editor can no longer write it.
    std::atomic<bool> stop = false;
    std::atomic<int> saves = 0;
    QByteArray last;
    std::thread editor([&] {
        // A save every 20 ms is far more often than the 400 ms and more of quiet that the tests
        // above measure, so the file does not settle while this loop runs. The number makes each
        // text differ from the one before.
        for (int save = 0; !stop; ++save) {
            last = QStringLiteral("; save %1\r\n[Batch 1]\r\nType=DOS\r\n").arg(save).toLatin1();
            home.writeNow(Ini, last);
            ++saves;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The store must meet a file already being saved, not the old one.
    while (saves == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QString error;
    bool inFlux = false;
    const bool written =
        home.store.SetProfileValue("Batch 1", "LastBatch", "0", Ini, &error, &inFlux);
    const State state = home.store.CheckProfileFile(Ini);
    // The editor is stopped and joined before the first check. A failing check returns from the
    // test, and destroying a thread that was not joined ends the whole program.
    stop = true;
    editor.join();
    QCOMPARE(state, State::ChangedJustNow);
    // Each call read the changing file once, when it gave up on it.
    QVERIFY2(home.store.fileReads() <= 2, qPrintable(QString::number(home.store.fileReads())));
    QVERIFY(!written);
    QVERIFY(inFlux);
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandelith.ini: it was changed just now and "
                                   "may be half written"));
    // The file holds the editor's last save: neither the store's line nor an older text has got
    // into it.
    QCOMPARE(home.read(Ini), last);
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{Ini});
}

// The scan read [Batch 2]; the file was then saved anew without it. Adding it back would
// leave a stray section in the user's new text.
void TestProfileStore::sectionGoneFromTheFileIsNotAddedBack()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\r\nType=DOS\r\n[Batch 2]\r\nType=DOS\r\n");
    // This read is what makes the difference: the store has now seen [Batch 2] in the file and can
    // tell that it has gone. A section it has not met is simply added, as in the Unicode test.
    QCOMPARE(home.store.GetProfileValue("Batch 2", "Type", Ini), QStringLiteral("DOS"));
    const QByteArray rewritten = "[Batch 1]\r\nType=DOS\r\n";
    home.write(Ini, rewritten);
    QString error;
    bool inFlux = false;
    QVERIFY(!home.store.SetProfileValue("Batch 2", "LastBatch", " 3", Ini, &error, &inFlux));
    // The flag is the same as for a file that keeps changing: the caller learns that the refusal
    // is due to an edit under way and not to a lasting cause such as a read-only file.
    QVERIFY(inFlux);
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandelith.ini: it is being rewritten "
                                   "([Batch 2] is gone from it)"));
    QCOMPARE(home.read(Ini), rewritten);
    // A run log that the user emptied is no such case: nobody reads it.
    QVERIFY(home.store.SetProfileValue("Batch 2", "job", "failed", Log));
    // The log now has lost a section that was there a moment ago, as the batch file did above, yet
    // the next write puts it back.
    home.write(Log, "");
    QVERIFY(home.store.SetProfileValue("Batch 2", "job", "failed again", Log));
    QCOMPARE(home.read(Log), QByteArray("[Batch 2]\r\njob=failed again\r\n"));
}

void TestProfileStore::replaceOnlyTheVersionExpected()
{
    TempHome home;
    home.write(Ini, "mine");
    // Taken while the file says "mine". The next write makes the stamp stale, as when somebody
    // saves between a program's reading and its writing.
    const auto stamp = StampOf(home.file(Ini));
    QVERIFY(stamp);
    home.write(Ini, "theirs");
    FileStamp written;
    // The expected stamp is compared with the file on disk, and a difference gives Changed and
    // leaves the file alone. An empty optional stands for "no file expected", so it fails as soon
    // as there is one.
    QCOMPARE(ReplaceFileVersion(home.file(Ini), "ours", stamp, &written, nullptr),
             ReplaceResult::Changed);
    // No file was expected, and there is one.
    QCOMPARE(ReplaceFileVersion(home.file(Ini), "ours", std::nullopt, &written, nullptr),
             ReplaceResult::Changed);
    QCOMPARE(home.read(Ini), QByteArray("theirs"));
    // With a stamp taken just before, the versions agree and the replacement goes through.
    QCOMPARE(ReplaceFileVersion(home.file(Ini), "ours", StampOf(home.file(Ini)), &written, nullptr),
             ReplaceResult::Replaced);
    QCOMPARE(home.read(Ini), QByteArray("ours"));
    // The stamp handed back is that of the file now on disk, so a caller can use it as the
    // expected version of its next write.
    QCOMPARE(StampOf(home.file(Ini)), std::optional(written));
    // Hidden files are listed too, so a temporary file left by the two refused calls or by the
    // successful one would show up here.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{Ini});
}

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
