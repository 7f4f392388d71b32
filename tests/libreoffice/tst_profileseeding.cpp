// The settings written into our private office profiles, without an office.

#include "libreoffice/ProfileSeeding.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One setting on one line, as the office keeps it in its user settings file. valuesOf relies on
// this layout, with path before name and value directly inside prop.
QByteArray item(const QByteArray &path, const QByteArray &name, const QByteArray &value)
{
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
}

// The root element declares the oor prefix that the items use; without it the file would not be
// valid XML. Items go between this and kTail.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                         "xmlns:oor=\"http://openoffice.org/2001/registry\">\n";
const QByteArray kTail = "</oor:items>\n";
const QByteArray kFontCaches = "/org.openoffice.Office.Common/Cache/Font";

// vbaItem("Calc", "Load", "false") sets Load to false under
// /org.openoffice.Office.Calc/Filter/Import/VBA.
QByteArray vbaItem(const QByteArray &application, const QByteArray &name, const QByteArray &value)
{
    return item("/org.openoffice.Office." + application + "/Filter/Import/VBA", name, value);
}

// The values the file gives the setting, in file order.
QStringList valuesOf(const QByteArray &text, const QByteArray &path, const QByteArray &name)
{
    // The paths hold dots, which would match any character if they were not escaped. The part
    // after the name skips further attributes such as oor:op.
    const QRegularExpression pattern(
        QStringLiteral(R"(<item oor:path="%1"><prop oor:name="%2"[^>]*><value>([^<]*)</value>)")
            .arg(QRegularExpression::escape(QString::fromLatin1(path)),
                 QRegularExpression::escape(QString::fromLatin1(name))));
    QStringList values;
    for (auto it = pattern.globalMatch(QString::fromUtf8(text)); it.hasNext();)
        values << it.next().captured(1);
    // A list and not one value, so a test can tell a setting that is missing (empty list) from one
    // written twice (two entries).
    return values;
}

} // namespace

class TestProfileSeeding : public QObject {
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
};

void TestProfileSeeding::settings_data()
{
    QTest::addColumn<QByteArray>("before"); // the user settings file; none when null
    QTest::addColumn<QString>("useLocking");
    QTest::addColumn<QString>("glyphsCache");

    // With no file to start from, the values expected here are the ones that SeedProfile itself
    // chooses.
    QTest::newRow("new profile") << QByteArray() << "false"
                                 << "50000";
    // Two of the four macro settings are there and false, and the other two are missing. Seeding
    // has to replace the first kind and add the second.
    QTest::newRow("macros turned off") << kHead + vbaItem("Calc", "Load", "false") +
                                              vbaItem("Writer", "Executable", "false") + kTail
                                       << "false"
                                       << "50000";
    // Unlike the macro settings, these two keep the value that they already have.
    QTest::newRow("a setting of the office's own is kept")
        << kHead + item("/org.openoffice.Office.Common/Misc", "UseLocking", "true") +
               item(kFontCaches, "GlyphsCacheSize", "20000000") + kTail
        << "true"
        << "20000000";
}

void TestProfileSeeding::settings()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, useLocking);
    QFETCH(QString, glyphsCache);
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    const QString file = profile.filePath(QStringLiteral("user/registrymodifications.xcu"));
    // Null and not merely empty: a null value leaves out the folder too, so SeedProfile has to
    // create both by itself.
    if (!before.isNull()) {
        QVERIFY(QDir().mkpath(profile.filePath(QStringLiteral("user"))));
        // Closed when this block ends, so the text is on disk before SeedProfile reads the file.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(before);
    }
    SeedProfile(profile.path());
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray after = in.readAll();
    // New items have to go in before the closing tag. Anything written after it would break the
    // file.
    QVERIFY2(after.trimmed().endsWith("</oor:items>"), after.constData());
    // Office files' macros are imported as code that runs, each setting once.
    for (const QByteArray application : {"Calc", "Writer"})
        for (const QByteArray name : {"Load", "Executable"})
            QCOMPARE(valuesOf(after, "/org.openoffice.Office." + application + "/Filter/Import/VBA",
                              name),
                     QStringList{QStringLiteral("true")});
    // A list of one value also shows that no second entry was added beside the one being kept.
    QCOMPARE(valuesOf(after, "/org.openoffice.Office.Common/Misc", "UseLocking"),
             QStringList{useLocking});
    // Each distinct text laid out stays in these caches for the office's life.
    QCOMPARE(valuesOf(after, kFontCaches, "GlyphsCacheSize"), QStringList{glyphsCache});
    // No row sets this one beforehand, so seeding has to add it each time, even where its
    // neighbour GlyphsCacheSize is kept.
    QCOMPARE(valuesOf(after, kFontCaches, "TextRunsCacheSize"), QStringList{QStringLiteral("100")});
}

QTEST_GUILESS_MAIN(TestProfileSeeding)
#include "tst_profileseeding.moc"
