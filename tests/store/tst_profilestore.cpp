#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

const QString Ini = FileNames::BatchFile;

void makeOld(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

class TestProfileStore : public QObject {
    Q_OBJECT
private slots:
    void directoryFromEnvironment();
    void missingFileReadsEmpty();
    void longValueIsCut();
    void cutCountsCharactersNotBytes();
    void fileNameMatchedWithoutCase();
    void newFileGetsAskedSpellingAndPrivateDirectory();
    void editBetweenCallsIsSeen();
    void writeKeepsPermissionsAndOtherBytes();
    void unchangedWriteDoesNotTouchFile();
    void readOnlyFileIsNotWritten();
    void oldFileIsReadOncePerManyCalls();
    void readScopeNeverLosesAnEdit();
};

void TestProfileStore::directoryFromEnvironment()
{
    const QByteArray saved = qgetenv("QUORVANDELITH_HOME");
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("QUORVANDELITH_HOME", "/tmp/qv-home");
    QCOMPARE(ProfileStore::DirectoryFromEnvironment(), QStringLiteral("/tmp/qv-home/"));
    qputenv("QUORVANDELITH_HOME", "/tmp/qv-home/");
    QCOMPARE(ProfileStore::DirectoryFromEnvironment(), QStringLiteral("/tmp/qv-home/"));
    qunsetenv("QUORVANDELITH_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg");
    QCOMPARE(ProfileStore::DirectoryFromEnvironment(), QStringLiteral("/tmp/xdg/quorvandelith/"));
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/someone");
    QCOMPARE(ProfileStore::DirectoryFromEnvironment(),
             QStringLiteral("/home/someone/.config/quorvandelith/"));
    qunsetenv("HOME");
    QCOMPARE(ProfileStore::DirectoryFromEnvironment(), QString());
    qputenv("HOME", savedHome);
    if (!savedXdg.isNull())
        qputenv("XDG_CONFIG_HOME", savedXdg);
    qputenv("QUORVANDELITH_HOME", saved);
}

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
    QCOMPARE(home.store.GetProfileValue("Batch 1", "ExecuteMacro", Ini), QString(499, u'x'));
}

void TestProfileStore::cutCountsCharactersNotBytes()
{
    TempHome home;
    QString value;
    for (int i = 0; i < 300; ++i)
        value += QString::fromUtf8("ü😀"); // 2 characters, 3 UTF-16 units, 6 bytes
    home.write(Ini, "[Batch 1]\r\nExecuteMacro=" + value.toUtf8() + "\r\n");
    const QString got = home.store.GetProfileValue("Batch 1", "ExecuteMacro", Ini);
    QCOMPARE(got.toUcs4().size(), 499);
    QVERIFY(value.startsWith(got));
}

void TestProfileStore::fileNameMatchedWithoutCase()
{
    TempHome home;
    home.write(QStringLiteral("quorvandelith.ini"), "[Batch 1]\nType=DOS\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DOS"));
    QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", "0", Ini));
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"quorvandelith.ini"});
    QCOMPARE(home.read("quorvandelith.ini"), QByteArray("[Batch 1]\nType=DOS\nLastBatch=0\n"));
    QCOMPARE(home.store.ProfileFilePath(QStringLiteral("QUORVANDELITH.INI")),
             home.file("quorvandelith.ini"));
}

void TestProfileStore::newFileGetsAskedSpellingAndPrivateDirectory()
{
    TempHome home;
    const QString dir = home.path() + QStringLiteral("/sub/qv");
    ProfileStore store(dir);
    QCOMPARE(store.ProfileFilePath(Ini), dir + u'/' + Ini);
    QVERIFY(store.SetProfileValue("Batch 1", "LastBatch", "0", Ini));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{Ini});
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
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
    QVERIFY(home.store.SetProfileValue("Batch 1", "Type", "CCC", Ini));
    home.writeNow(Ini, "[Batch 1]\nType=DDD\n");
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("DDD"));
    // Replaced by another file (as editors save), and removed.
    home.write(QStringLiteral("other"), "[Batch 1]\nType=EEE\n");
    QVERIFY(QFile::remove(home.file(Ini)));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QString());
    QVERIFY(QFile::rename(home.file("other"), home.file(Ini)));
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("EEE"));
}

void TestProfileStore::writeKeepsPermissionsAndOtherBytes()
{
    TempHome home;
    const QByteArray before =
        "; mine\r\n[Batch 1]\r\nType=DOS\r\nLastBatch=0\r\n\r\n[Batch 2]\r\nType=DOS";
    home.write(Ini, before);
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

void TestProfileStore::unchangedWriteDoesNotTouchFile()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\r\nLastBatch=0\r\n");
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
    QFile::setPermissions(home.file(Ini), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QString error;
    QVERIFY(!home.store.SetProfileValue("Batch 1", "LastBatch", " 3", Ini, &error));
    QCOMPARE(error, QStringLiteral("Cannot write Quorvandelith.ini: the file is read-only"));
    QCOMPARE(home.read(Ini), before);
    QCOMPARE(home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("0"));
    // A new file in a directory that cannot be created fails the same way, with a cause.
    ProfileStore unreachable(QStringLiteral("/proc/qv-cannot-exist"));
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
    const qint64 before = home.store.fileReads();
    for (int n = 1; n <= 50; ++n) {
        const QString section = QStringLiteral("Batch %1").arg(n);
        QCOMPARE(home.store.GetProfileValue(section, "Type", Ini), QStringLiteral("DOS"));
        QCOMPARE(home.store.GetProfileValue(section, "ExecuteDay 1", Ini), QStringLiteral("2"));
    }
    QCOMPARE(home.store.fileReads() - before, 1);
}

void TestProfileStore::readScopeNeverLosesAnEdit()
{
    TempHome home;
    home.write(Ini, "[Batch 1]\nType=AAA\nLastBatch=0\n");
    {
        ProfileStore::ReadScope scope(home.store);
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
        home.write(Ini, "[Batch 1]\nType=BBB\nLastBatch=0\n");
        // Reads inside the scope trust the first look...
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("AAA"));
        // ...but a write checks the disk, so the edit is kept.
        QVERIFY(home.store.SetProfileValue("Batch 1", "LastBatch", " 3", Ini));
        QCOMPARE(home.read(Ini), QByteArray("[Batch 1]\nType=BBB\nLastBatch= 3\n"));
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("BBB"));
        home.write(Ini, "[Batch 1]\nType=CCC\nLastBatch= 3\n");
    }
    QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("CCC"));
    {
        ProfileStore::ReadScope scope(home.store);
        QCOMPARE(home.store.GetProfileValue("Batch 1", "Type", Ini), QStringLiteral("CCC"));
    }
}

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
