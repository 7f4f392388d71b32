#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include <QProcess>

namespace {

// A batch that is due every day from midnight.
QString dueBatch(int number, const QString &type, const QString &file, const QString &macro)
{
    QString text = QStringLiteral("[Batch %1]\r\nType=%2\r\nPathAndDB=%3\r\nExecuteMacro=%4\r\n"
                                  "StartTime=00:00\r\n")
                       .arg(number)
                       .arg(type, file, macro);
    for (int day = 1; day <= 7; ++day)
        text += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day);
    return text;
}

} // namespace

// The program itself, with real offices: what a user of --scan sees.
class TestLibreOfficeScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanRunsMacrosLogsFailuresAndLeavesNoOffice();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_seenFile;
};

void TestLibreOfficeScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    const auto module = [&](const QString &tag, const QString &extra) {
        return QList<BasicModule>{
            {{},
             QStringLiteral("Module1"),
             QStringLiteral("Sub WriteSeen\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + u':') +
                                                 QStringLiteral(" & ThisComponent.getURL()")) +
                 QStringLiteral("End Sub\n") + extra}};
    };
    const QString fails = QStringLiteral("Sub Fails\n    Dim a As Double, b As Double\n"
                                         "    a = 1 / b\nEnd Sub\n");
    LibreOfficeProcess builder;
    QString error;
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("first.ods")),
                                   module(QStringLiteral("calc"), fails), &error),
             qPrintable(error));
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("second.ods")),
                                   module(QStringLiteral("second"), {}), &error),
             qPrintable(error));
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("swriter"), QStringLiteral("writer8"),
                                   path(QStringLiteral("letter.odt")),
                                   module(QStringLiteral("writer"), {}), &error),
             qPrintable(error));
}

void TestLibreOfficeScan::scanRunsMacrosLogsFailuresAndLeavesNoOffice()
{
    const QStringList fixtures = {QStringLiteral("first.ods"), QStringLiteral("second.ods"),
                                  QStringLiteral("letter.odt")};
    QMap<QString, QByteArray> hashes;
    for (const QString &name : fixtures)
        hashes.insert(name, FileHash(path(name)));

    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QString batches =
        dueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("first.ods")),
                 QStringLiteral("Fails")) +
        dueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                 QStringLiteral("Module1.WriteSeen")) +
        dueBatch(3, QStringLiteral("MSExcelVBA"), path(QStringLiteral("second.ods")),
                 QStringLiteral("WriteSeen")) +
        dueBatch(4, QStringLiteral("MSExcelVBA"), QString(), QStringLiteral("NoSuchMacro"));
    home.write(QStringLiteral("Quorvandelith.ini"), batches.toUtf8());

    QProcess scan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    scan.setProcessEnvironment(env);
    scan.start(QStringLiteral(QV_BINARY), {QStringLiteral("--scan")});
    QVERIFY(scan.waitForFinished(90000));
    const QByteArray err = scan.readAllStandardError();
    QVERIFY2(scan.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(scan.exitCode(), 0);
    QCOMPARE(err, QByteArray());

    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             QByteArray("[Batch 1]\r\nFails=Division by zero.\r\n\r\n"
                        "[Batch 4]\r\nNoSuchMacro=The macro \"NoSuchMacro\" was not found\r\n"));
    // Batch 3 names another workbook but runs in the one Batch 1 opened.
    QFile seen(m_seenFile);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(seen.readAll()),
             QStringLiteral("writer:%1\ncalc:%2\n")
                 .arg(FileUrl(path(QStringLiteral("letter.odt"))),
                      FileUrl(path(QStringLiteral("first.ods")))));

    // Every office the scan started has ended with it.
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
    for (const QString &name : fixtures)
        QVERIFY2(FileHash(path(name)) == hashes.value(name), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestLibreOfficeScan)
#include "tst_libreoffice_scan.moc"
