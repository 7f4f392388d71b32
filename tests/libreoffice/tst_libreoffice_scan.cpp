#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include <QProcess>

// The program itself, with a real office: what a user of --scan sees.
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
        DueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("first.ods")),
                 QStringLiteral("Fails")) +
        DueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                 QStringLiteral("Module1.WriteSeen")) +
        DueBatch(3, QStringLiteral("MSExcelVBA"), path(QStringLiteral("second.ods")),
                 QStringLiteral("WriteSeen")) +
        DueBatch(4, QStringLiteral("MSExcelVBA"), QString(), QStringLiteral("NoSuchMacro"));
    home.write(QStringLiteral("Quorvandelith.ini"), batches.toUtf8());

    RunScan(home.path(), cache.path(), 90000);
    if (QTest::currentTestFailed())
        return;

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
