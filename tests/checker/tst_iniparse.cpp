/*
 * Feeds configuration texts to CheckScriptText and compares the returned SyntaxCheckReport with
 * expected findings. checkCases() holds the hand-written table: checksText() runs it as it stands,
 * and agreesAcrossLineEnds() runs its CR LF texts again with other line ends. The tests with
 * generated, odd or random texts have no table and lean on verifyWellFormed(), which checks what
 * must hold between message, outcome and selection for whatever text was given. Positions count
 * UTF-16 code units from the start of the whole text, so changing a sample text moves the numbers
 * expected after it.
 */
#include "checker/iniParse.h"

#include <QRandomGenerator>
#include <QTest>

#include <utility>
#include <vector>

namespace {

// These three strings are compared as whole messages, and verifyWellFormed() also uses the last
// two to tell a report without a selection from one with an error. A change of wording in the
// checker must be repeated here.
const QString kNotice = QStringLiteral("There are no more valid settings in Quorvandelith.ini");
const QString kNoErrors = QStringLiteral("No syntax errors!");
const QString kNoSections = QStringLiteral("No valid Quorvandelith.ini is loaded");

// A header with its CR LF, as the editor writes it.
QString batch(int n)
{
    // The length grows with the digits of n: 11 characters for batch(1), 12 for batch(10). The
    // fixed offsets in checkCases() therefore hold only with one-digit numbers in front of them.
    return QStringLiteral("[Batch %1]\r\n").arg(n);
}

// The example batch file of the documentation, CR LF lines.
QString exampleFile()
{
    return QStringLiteral("[Batch 1]\r\n"
                          "Type=MSAccess\r\n"
                          "PathAndDB=C:\\Data\\Orders.mdb\r\n"
                          "ExecuteMacro=NightlyExport\r\n"
                          "StartTime=02:30\r\n"
                          "ExecuteDay 1=2\r\n"
                          "ExecuteDay 2=4\r\n"
                          "PropertyForm=1\r\n"
                          "PropertyValue 1=i41\r\n"
                          "PropertyValue 2=Daily\r\n"
                          "[Batch 2]\r\n"
                          "Type=DOS\r\n"
                          "ExecuteMacro=C:\\Jobs\\Backup.bat\r\n"
                          "StartTime=23:00\r\n"
                          "ExecuteDay 1=6\r\n");
}

// What every report must satisfy, whatever the text.
void verifyWellFormed(const QString &text, const SyntaxCheckReport &report)
{
    // Only the wording is checked here, as the number of notices depends on the text. A failing
    // QCOMPARE returns from this helper alone; the calling test function runs on.
    for (const QString &notice : report.Notices)
        QCOMPARE(notice, kNotice);
    const QString &message = report.FinalMessage;
    // Both messages mean that no error was found, so there must be nothing to select, and the rest
    // of the function, which needs a selection, is left out.
    if (message == kNoErrors || message == kNoSections) {
        QCOMPARE(report.Outcome, message == kNoErrors ? SyntaxCheckOutcome::NoErrors
                                                      : SyntaxCheckOutcome::NothingLoaded);
        QVERIFY(!report.HasSelection);
        return;
    }
    QVERIFY2(report.HasSelection, qPrintable(message));
    QVERIFY(report.SelectionStart >= 0);
    QVERIFY(report.SelectionLength >= 0);
    // Checked before the text is cut out below, because QString::mid() shortens a range that runs
    // past the end without complaint and would hide a selection that is too long.
    QVERIFY(report.SelectionStart + report.SelectionLength <= text.size());
    const QString selected = text.mid(report.SelectionStart, report.SelectionLength);
    for (const auto &[prefix, outcome] :
         {std::pair(QStringLiteral("Invalid Key, "), SyntaxCheckOutcome::InvalidKey),
          std::pair(QStringLiteral("Invalid Value, "), SyntaxCheckOutcome::InvalidValue)}) {
        if (message.startsWith(prefix)) {
            // The message decides which outcome is expected. "Invalid Key, Name" starts with the
            // 13 characters of the key prefix, so the outcome must be InvalidKey and the selected
            // text must be "Name".
            QCOMPARE(report.Outcome, outcome);
            // The selection lies on the very text named in the message.
            QCOMPARE(selected, message.mid(prefix.size()));
            return;
        }
    }
    // Section errors get no comparison of the selected text, because the selection can hold more
    // than the name: for "[ Foo ]" the message names "Foo" while "[ Foo" is selected.
    QVERIFY2(message.startsWith(QStringLiteral("Invalid Section, ")), qPrintable(message));
    QCOMPARE(report.Outcome, SyntaxCheckOutcome::InvalidSection);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but supplies the rows for the slot of the same name without that ending, so the two must be
// renamed together.
class TestIniParse : public QObject {
    Q_OBJECT

private slots:
    void checksText_data();
    void checksText();
    void agreesAcrossLineEnds_data();
    void agreesAcrossLineEnds();
    void tablesHoldTheAcceptedNames();
    void countsHeaderPositionBeyond16Bits();
    void checksLargeValidTextToTheEnd();
    void survivesOddTexts_data();
    void survivesOddTexts();
    void survivesRandomTexts();
};

// One row of the table. The name is a QByteArray because it has to own its characters: many names
// come from qPrintable() on a temporary string that is gone once the row has been added.
struct CheckCase {
    QByteArray name;
    QString text;
    int notices;
    QString message;
    // When false, start and length carry no expectation and checksText() does not compare them.
    bool hasSelection;
    int start;
    int length;
};

// Both table-driven tests call this. A new row whose line ends are all CR LF is therefore also run
// with LF and with CR, without further work.
std::vector<CheckCase> checkCases()
{
    std::vector<CheckCase> cases;
    const QString b1 = batch(1); // 11 characters
    // The defaults suit rows that expect no error; a row that expects one passes true with its
    // start and length.
    const auto row = [&cases](const char *name, const QString &text, int notices,
                              const QString &message, bool hasSelection = false, int start = 0,
                              int length = 0) {
        cases.push_back(
            CheckCase{QByteArray(name), text, notices, message, hasSelection, start, length});
    };

    // No sections at all.
    row("empty text", QString(), 0, kNoSections);
    row("keys without header", QStringLiteral("Type=DOS\r\nStartTime=1\r\n"), 0, kNoSections);
    row("only =", QStringLiteral("="), 0, kNoSections);

    // What the editor creates for a new file, with and without a line end.
    row("new file with line end", b1, 0, kNoErrors);
    row("new file without line end", QStringLiteral("[Batch 1]"), 0, kNoErrors);
    row("example file", exampleFile(), 0, kNoErrors);

    // Section rule.
    for (const char *header : {"[Batch1]", "[BATCH 2]", "[ batch 7 ]", "[Batch 007]", "[Batch -3]",
                               "[Batch 1.5]", "[Batch 1E3]"})
        row(header, QString::fromLatin1(header) + QStringLiteral("\r\nType=DOS\r\n"), 0, kNoErrors);
    // The message names the header without its brackets, while the selection takes them in: 5
    // characters of "Batch" plus 2 gives 7. The word alone is not enough, a number has to follow
    // it.
    row("[Batch]", QStringLiteral("[Batch]\r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Section, Batch"), true, 0, 7);
    row("[Batch x]", QStringLiteral("[Batch x]\r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Section, Batch x"), true, 0, 9);
    row("[Batchelor]", QStringLiteral("[Batchelor]\r\n"), 0,
        QStringLiteral("Invalid Section, Batchelor"), true, 0, 11);
    row("[Run 1]", QStringLiteral("[Run 1]\r\n"), 0, QStringLiteral("Invalid Section, Run 1"), true,
        0, 7);
    row("[]", QStringLiteral("[]\r\n"), 0, QStringLiteral("Invalid Section, "), true, 0, 2);
    row("[Batch 1a]", QStringLiteral("[Batch 1a]\r\n"), 0,
        QStringLiteral("Invalid Section, Batch 1a"), true, 0, 10);
    // Unlike blanks, a tab is not trimmed. It stays in the name, which makes 8 characters plus 2
    // brackets.
    row("[Batch 1<tab>]", QStringLiteral("[Batch 1\t]\r\n"), 0,
        QStringLiteral("Invalid Section, Batch 1\t"), true, 0, 10);
    // The length is taken from the trimmed name, 3 + 2 = 5, but the start is still the bracket, so
    // the selection covers "[ Foo" and stops before " ]".
    row("blanks inside brackets shorten the selection", QStringLiteral("[ Foo ]\r\n"), 0,
        QStringLiteral("Invalid Section, Foo"), true, 0, 5);
    // 11 characters of the first header plus 10 of "Type=DOS" with its CR LF put the second
    // bracket at 21.
    row("invalid second header", b1 + QStringLiteral("Type=DOS\r\n[Batch X]\r\n"), 0,
        QStringLiteral("Invalid Section, Batch X"), true, 21, 9);

    // Text before the first header is not examined.
    row("keys above first header", QStringLiteral("Foo=1\r\n") + b1 + QStringLiteral("Type=DOS"), 0,
        kNoErrors);

    // Key rule: containment, case-sensitive.
    for (const char *key : {"ype", "Day", "PropertyValue", "Batch", "", "ExecuteDay 7"})
        row(qPrintable(QStringLiteral("key '%1' passes").arg(QLatin1String(key))),
            b1 + QString::fromLatin1(key) + QStringLiteral("=x\r\n"), 0, kNoErrors);
    // A key must occur within an accepted name in the same case. "ExecuteDay 8" and "PropertyValue
    // 4" fail because the numbered names end at 7 and 3.
    for (const char *key : {"type", "TYPE", "ExecuteDay 8", "PropertyValue 4", "Name"}) {
        const QString k = QString::fromLatin1(key);
        row(qPrintable(QStringLiteral("key '%1' fails").arg(k)), b1 + k + QStringLiteral("=x\r\n"),
            0, QStringLiteral("Invalid Key, ") + k, true, 11, int(k.size()));
    }
    // The selection goes to the first place where the subject occurs, not to the line at fault:
    // the key stands at 20, but the same four letters already occur at 12 behind the semicolon.
    row("invalid key selected in earlier comment", b1 + QStringLiteral(";Kind=x\r\nKind=1\r\n"), 0,
        QStringLiteral("Invalid Key, Kind"), true, 12, 4);
    row("tab stays in the key", b1 + QStringLiteral("Type\t=DOS\r\n"), 0,
        QStringLiteral("Invalid Key, Type\t"), true, 11, 5);
    row("blanks round key and value", b1 + QStringLiteral("  Type  =  DOS  \r\n"), 0, kNoErrors);
    // A key is everything up to the next "=", line ends included: 4 characters of "junk", 2 of CR
    // LF and 9 of "StartTime" make 15.
    row("line without = joins the next key", b1 + QStringLiteral("junk\r\nStartTime=1\r\n"), 0,
        QStringLiteral("Invalid Key, junk\r\nStartTime"), true, 11, 15);
    // Only one line end is skipped after a header, so the second one becomes the start of the key.
    row("blank line before first key", b1 + QStringLiteral("\r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Key, \r\nType"), true, 11, 6);
    row("blank line before next header",
        b1 + QStringLiteral("Type=DOS\r\n\r\n") + batch(2) + QStringLiteral("Type=DOS\r\n"), 0,
        kNoErrors);
    // Directly after a header the search for "=" does not stop at a bracket, so the second header
    // is read as part of the key: 9 + 2 + 4 = 15 characters.
    row("header right after header", b1 + batch(2) + QStringLiteral("Type=DOS\r\n"), 0,
        QStringLiteral("Invalid Key, [Batch 2]\r\nType"), true, 11, 15);
    // The blank and the CR are skipped as if they were the two characters of a line end. The LF at
    // 11 is left over and begins the key.
    row("blank after ] shifts the skip", QStringLiteral("[Batch 1] \r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Key, \nType"), true, 11, 5);
    row("LF after header is one line end", QStringLiteral("[Batch 1]\nType=Foo\n"), 0,
        QStringLiteral("Invalid Value, Foo"), true, 15, 3);
    row("lone CR line ends", QStringLiteral("[Batch 1]\rType=DOS\rName=1\r"), 0,
        QStringLiteral("Invalid Key, Name"), true, 19, 4);
    // Each line end counts with its own length: 10 characters up to "Type", 10 more up to
    // "StartTime" and 12 more up to "Name" give 32.
    row("mixed line ends", QStringLiteral("[Batch 1]\nType=DOS\r\nStartTime=1\rName=x\n"), 0,
        QStringLiteral("Invalid Key, Name"), true, 32, 4);

    // Comments.
    row("comment joins next line", b1 + QStringLiteral("; note\r\nType=Foo\r\n"), 0, kNoErrors);
    // A bracket starts a new section even within a comment line. It stands 6 characters into the
    // line that begins at 21, hence 27.
    row("comment with brackets ends the section",
        b1 + QStringLiteral("Type=DOS\r\n; see [notes]\r\nStartTime=1\r\n"), 0,
        QStringLiteral("Invalid Section, notes"), true, 27, 7);
    row("comment with brackets at the end", b1 + QStringLiteral("Type=DOS\r\n; see [notes]\r\n"), 0,
        QStringLiteral("Invalid Section, notes"), true, 27, 7);

    // Type rule.
    for (const char *value :
         {"MSAccess", "MSWordVBA", "MSExcelVBA", "DOS", "Shell", "Access", "VBA", "Excel", "S", ""})
        row(qPrintable(QStringLiteral("Type=%1 passes").arg(QLatin1String(value))),
            b1 + QStringLiteral("Type=") + QString::fromLatin1(value) + QStringLiteral("\r\n"), 0,
            kNoErrors);
    // An empty value passes, as the empty string is contained in every name.
    row("Type= at the very end", b1 + QStringLiteral("Type="), 0, kNoErrors);
    row("Type=msaccess", b1 + QStringLiteral("Type=msaccess\r\n"), 0,
        QStringLiteral("Invalid Value, msaccess"), true, 16, 8);
    // "Word" alone would be contained in "MSWordVBA", but the whole value is looked up, and "Word
    // 97" is in no accepted name.
    row("Type=Word 97", b1 + QStringLiteral("Type=Word 97\r\n"), 0,
        QStringLiteral("Invalid Value, Word 97"), true, 16, 7);
    // The value itself stands at 16, but the first "Batch" of the text is the one in the header,
    // at 1.
    row("invalid value selected in header", b1 + QStringLiteral("Type=Batch\r\n"), 0,
        QStringLiteral("Invalid Value, Batch"), true, 1, 5);
    // Values are examined for Type only. Repeated keys, repeated headers and numbers out of order
    // are accepted as well.
    row("other values not examined",
        b1 + QStringLiteral("StartTime=soon\r\nType=DOS\r\nType=DOS\r\n") + batch(3) +
            QStringLiteral("Type=DOS\r\n") + b1 + QStringLiteral("Type=DOS\r\n"),
        0, kNoErrors);
    // "XDOS" fails although it contains "DOS": the accepted name must contain the value, not the
    // other way round. The full word in the message shows that a lone LF costs the value no
    // character.
    row("LF after value keeps its last character", b1 + QStringLiteral("Type=DOS\nType=XDOS\n"), 0,
        QStringLiteral("Invalid Value, XDOS"), true, 25, 4);
    row("LF right after = gives empty value", b1 + QStringLiteral("Type=\nName=x\r\n"), 0,
        QStringLiteral("Invalid Key, Name"), true, 17, 4);
    row("last line without line end", b1 + QStringLiteral("Type=Shell"), 0, kNoErrors);
    row("second = belongs to the value", b1 + QStringLiteral("ExecuteMacro=C:\\run.bat x=1"), 0,
        kNoErrors);
    row("NUL inside a value", b1 + QStringLiteral("Type=D") + QChar(0) + QStringLiteral("S\r\n"), 0,
        QStringLiteral("Invalid Value, D") + QChar(0) + QStringLiteral("S"), true, 16, 3);

    // Header position counts every "[" of the text.
    row("[ in a value moves the header selection",
        b1 + QStringLiteral("PathAndDB=C:\\[x]\\db.mdb\r\n[Batch X]\r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Section, Batch X"), true, 24, 9);

    // Notices.
    row("no = after header", b1 + QStringLiteral("Type DOS\r\n"), 1, kNoErrors);
    // The first header is followed by text without "=" and gives the notice. The second has
    // nothing after its line end and gives none.
    row("two empty headers", b1 + batch(2), 1, kNoErrors);
    row("two headers with junk",
        b1 + QStringLiteral("foo\r\n") + batch(2) + QStringLiteral("foo\r\n"), 2, kNoErrors);
    // Together with the next row this fixes the limit: a remainder of two characters without "="
    // is passed over, three give a notice.
    row("two characters after header", b1 + QStringLiteral("ab"), 0, kNoErrors);
    row("three characters after header", b1 + QStringLiteral("abc"), 1, kNoErrors);
    row("notice then error", b1 + QStringLiteral("foo\r\n[Bad]\r\n"), 1,
        QStringLiteral("Invalid Section, Bad"), true, 16, 5);
    row("lines after last key ignored", b1 + QStringLiteral("Type=DOS\r\njunk\r\n"), 0, kNoErrors);

    // Brackets that do not pair up.
    row("only [", QStringLiteral("["), 0, QStringLiteral("Invalid Section, "), true, 0, 1);
    // Without a closing bracket the name ends at the line end, and only the opening one is added
    // to the length: 7 + 1 = 8.
    row("header without ]", QStringLiteral("[Batch 1\r\nType=DOS\r\n"), 0,
        QStringLiteral("Invalid Section, Batch 1"), true, 0, 8);
    row("second header without ]", b1 + QStringLiteral("Type=DOS\r\n[Batch 2 \r\nType=DOS"), 0,
        QStringLiteral("Invalid Section, Batch 2"), true, 21, 8);
    // With no opening bracket the trimmed line itself is named and selected. Position 21 is the
    // blank, so the selection starts at 22.
    row("stray ] between sections",
        b1 + QStringLiteral("Type=DOS\r\n ] \r\n") + batch(2) + QStringLiteral("Type=DOS\r\n"), 0,
        QStringLiteral("Invalid Section, ]"), true, 22, 1);
    row("stray ] above first header", QStringLiteral("Foo=a]b\r\n") + b1, 0,
        QStringLiteral("Invalid Section, Foo=a]b"), true, 0, 7);
    row("only ]", QStringLiteral("]"), 0, kNoSections);

    // Positions in UTF-16 code units: the emoji takes two.
    row("selection after a surrogate pair",
        b1 + QStringLiteral("ExecuteMacro=") + QString::fromUtf8("\xF0\x9F\x98\x80") +
            QStringLiteral("\r\nName=x\r\n"),
        0, QStringLiteral("Invalid Key, Name"), true, 28, 4);
    return cases;
}

void TestIniParse::checksText_data()
{
    // Names and types must agree with the QFETCH lines of checksText(), and the order with the
    // values streamed into each row.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasSelection");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    for (const CheckCase &c : checkCases())
        QTest::newRow(c.name.constData())
            << c.text << c.notices << c.message << c.hasSelection << c.start << c.length;
}

void TestIniParse::checksText()
{
    QFETCH(QString, text);
    QFETCH(int, notices);
    QFETCH(QString, message);
    QFETCH(bool, hasSelection);
    QFETCH(int, start);
    QFETCH(int, length);

    const SyntaxCheckReport report = CheckScriptText(text);
    // Builds a list of that many copies of the notice, so number and wording are checked in one
    // comparison.
    QCOMPARE(report.Notices, QStringList(notices, kNotice));
    QCOMPARE(report.FinalMessage, message);
    QCOMPARE(report.HasSelection, hasSelection);
    if (hasSelection) {
        QCOMPARE(report.SelectionStart, qsizetype(start));
        QCOMPARE(report.SelectionLength, qsizetype(length));
    }
    // The table has no column for the outcome; this call checks it against the message.
    verifyWellFormed(text, report);
}

// Every case written with CR LF gets the same findings with LF and with lone CR line ends,
// its selection in the positions of that text: one character per line end there, and the
// half of a CR LF that a subject may start with is the LF itself, or the place after the CR.
// A subject's line-end characters differ in kind, not in meaning.
void TestIniParse::agreesAcrossLineEnds_data()
{
    QTest::addColumn<QString>("crlfText");
    QTest::addColumn<QString>("lineEnd");
    for (const CheckCase &c : checkCases()) {
        // With the CR LF pairs taken out, a CR or LF that is left must have stood alone, and such
        // a text is skipped. A text without any line end is skipped too, since converting it would
        // change nothing.
        QString plain = c.text;
        plain.remove(QStringLiteral("\r\n"));
        if (plain.contains(u'\r') || plain.contains(u'\n') || !c.text.contains(u'\n'))
            continue; // only texts whose every line end is CR LF
        QTest::addRow("%s, LF", c.name.constData()) << c.text << QStringLiteral("\n");
        QTest::addRow("%s, CR", c.name.constData()) << c.text << QStringLiteral("\r");
    }
}

void TestIniParse::agreesAcrossLineEnds()
{
    QFETCH(QString, crlfText);
    QFETCH(QString, lineEnd);
    // Takes its argument by value because remove() changes the string in place.
    const auto withoutLineEnds = [](QString s) { return s.remove(u'\r').remove(u'\n'); };
    // Translates a position in the CR LF text to the converted one, where each pair before it has
    // shrunk by one character. In "[Batch 1] \r\nType" the subject starts at 11, between CR and
    // LF: no whole pair lies before it, so LF text gives 10, the LF itself, and CR text gives 11,
    // the place after the CR.
    const auto convertedPosition = [&](qsizetype p) {
        const qsizetype pairsBefore = crlfText.first(p).count(QStringLiteral("\r\n"));
        const bool insidePair =
            p > 0 && p < crlfText.size() && crlfText[p - 1] == u'\r' && crlfText[p] == u'\n';
        return p - pairsBefore - (insidePair && lineEnd == u"\n" ? 1 : 0);
    };

    const QString text = QString(crlfText).replace(QStringLiteral("\r\n"), lineEnd);
    const SyntaxCheckReport crlf = CheckScriptText(crlfText);
    const SyntaxCheckReport report = CheckScriptText(text);
    QCOMPARE(report.Outcome, crlf.Outcome);
    QCOMPARE(report.Notices, crlf.Notices);
    // A subject can span lines, as in "junk\r\nStartTime", and then its line ends differ between
    // the two messages.
    QCOMPARE(withoutLineEnds(report.FinalMessage), withoutLineEnds(crlf.FinalMessage));
    QCOMPARE(report.HasSelection, crlf.HasSelection);
    if (crlf.HasSelection) {
        const qsizetype start = convertedPosition(crlf.SelectionStart);
        QCOMPARE(report.SelectionStart, start);
        // The length is the distance between the converted ends because pairs inside the selection
        // shrink as well: "junk\r\nStartTime" runs from 11 to 26, converted from 10 to 24, so 15
        // becomes 14.
        QCOMPARE(report.SelectionLength,
                 convertedPosition(crlf.SelectionStart + crlf.SelectionLength) - start);
    }
    verifyWellFormed(text, report);
}

void TestIniParse::tablesHoldTheAcceptedNames()
{
    QCOMPARE(ValidKeyNames().front(), QStringLiteral("Type"));
    // Fourth and tenth index hold the first and last of the seven numbered days, which ties down
    // the order and the absence of gaps between them.
    QCOMPARE(ValidKeyNames()[4], QStringLiteral("ExecuteDay 1"));
    QCOMPARE(ValidKeyNames()[10], QStringLiteral("ExecuteDay 7"));
    QCOMPARE(ValidKeyNames().back(), QStringLiteral("PropertyValue 3"));
    QCOMPARE(ValidTypeNames.front(), QStringLiteral("MSAccess"));
    QCOMPARE(ValidTypeNames.back(), QStringLiteral("Shell"));
}

// A 16-bit header position would wrap and select the wrong place.
void TestIniParse::countsHeaderPositionBeyond16Bits()
{
    QString text;
    // Lines of 22 characters without a header are not examined, so they only push the header back,
    // here to 40018 and thus past 32767.
    while (text.size() <= 40000)
        text += QStringLiteral("ExecuteMacro=run.bat\r\n");
    const qsizetype headerAt = text.size();
    text += QStringLiteral("[Batch X]\r\nType=DOS\r\n");

    const SyntaxCheckReport report = CheckScriptText(text);
    QCOMPARE(report.FinalMessage, QStringLiteral("Invalid Section, Batch X"));
    QCOMPARE(report.SelectionStart, headerAt);
    QCOMPARE(report.SelectionLength, qsizetype(9));

    // The same far into a file of many sections whose values hold "[".
    QString sections;
    int n = 1;
    while (sections.size() <= 100000) {
        sections += batch(n++) + QStringLiteral("PathAndDB=C:\\[data]\\db.mdb\r\n");
    }
    sections += QStringLiteral("[Batch X]\r\n");
    const SyntaxCheckReport far = CheckScriptText(sections);
    QCOMPARE(far.FinalMessage, QStringLiteral("Invalid Section, Batch X"));
    // One header per "[" passed: the selection lands on the n-th "[" of the text.
    qsizetype expected = -1;
    // Each section has two brackets, its header and "[data]", while "[Batch X]" is the n-th
    // header. After two sections n is 3, and the third bracket of the text is the header of the
    // second section.
    for (int i = 0; i < n; ++i)
        expected = sections.indexOf(u'[', expected + 1);
    // Makes sure the generated text is long enough for the expected place to lie beyond the signed
    // 16-bit range.
    QVERIFY(expected > 32767);
    QCOMPARE(far.SelectionStart, expected);
}

void TestIniParse::checksLargeValidTextToTheEnd()
{
    QString text;
    int n = 1;
    while (text.size() < 1024 * 1024) {
        text += batch(n++) + QStringLiteral("Type=DOS\r\nExecuteMacro=C:\\Jobs\\Backup.bat\r\n"
                                            "StartTime=23:00\r\nExecuteDay 1=6\r\n");
    }
    // The only error is in the last line, so a check that gave up early would report no errors.
    // "Wrong" and its CR LF take the last 7 characters, which gives the expected start.
    text += QStringLiteral("Type=Wrong\r\n");
    const SyntaxCheckReport report = CheckScriptText(text);
    QCOMPARE(report.FinalMessage, QStringLiteral("Invalid Value, Wrong"));
    QCOMPARE(report.SelectionStart, text.size() - 7);
}

void TestIniParse::survivesOddTexts_data()
{
    QTest::addColumn<QString>("text");
    // No findings are listed for these texts; they need only yield a well-formed report. CR and LF
    // are spelled out in the row names to keep each name on one line.
    for (const char *odd : {"[",
                            "]",
                            "=",
                            "[[[[",
                            "]]]][[[[",
                            "[]]]",
                            "[Batch 1]=",
                            "[Batch 1]\r\n=",
                            "[Batch 1]\r\n==",
                            "[Batch 1]\n=\n",
                            "[Batch 1]\r\n;",
                            "\r",
                            "\n",
                            "\r\n\r\n",
                            "[Batch 1]\r\nType=\r",
                            "[Batch 1]\r\nType=\n",
                            "[Batch 1]\r\n\n=\n[",
                            "[Batch 1]\r\n=[]",
                            "   [   ]   ",
                            "[Batch 1]\r\nType=DOS\r\n]",
                            "[Batch 1]\r\nType=DOS\r\n[",
                            "[Batch 1]\r\nType=DOS\r\n[]"})
        QTest::newRow(qPrintable(QString::fromLatin1(odd)
                                     .replace(u'\r', QLatin1String("\\r"))
                                     .replace(u'\n', QLatin1String("\\n"))))
            << QString::fromLatin1(odd);
    // Built from QChar because the list above consists of C strings, which end at the first NUL.
    QTest::newRow("NULs") << QString(5, QChar(0));
    QTest::newRow("header of NULs") << (QStringLiteral("[Batch 1]") + QString(3, QChar(0)));
    QTest::newRow("lone surrogate")
        << (batch(1) + QStringLiteral("Type=") + QChar(0xD800) + QStringLiteral("\r\n"));
    // The three long texts put one steering character, or one key, at a size where work or stack
    // use that grows too fast per character would show.
    QTest::newRow("1 MB of [") << QString(1024 * 1024, u'[');
    QTest::newRow("1 MB of =") << QString(1024 * 1024, u'=');
    QTest::newRow("1 MB key") << (batch(1) + QString(1024 * 1024, u'a') + u'=');
}

void TestIniParse::survivesOddTexts()
{
    QFETCH(QString, text);
    verifyWellFormed(text, CheckScriptText(text));
}

// Texts built from the characters that steer the check, in every order.
void TestIniParse::survivesRandomTexts()
{
    static const QString pieces[] = {
        QStringLiteral("["),    QStringLiteral("]"),         QStringLiteral("="),
        QStringLiteral(";"),    QStringLiteral("\r"),        QStringLiteral("\n"),
        QStringLiteral(" "),    QStringLiteral("\r\n"),      QStringLiteral("Batch 1"),
        QStringLiteral("Type"), QStringLiteral("DOS"),       QStringLiteral("x"),
        QStringLiteral("\t"),   QStringLiteral("[Batch 1]"), QStringLiteral("StartTime"),
    };
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Gives 0 to 23 pieces, so the empty text is among those tried.
        const int count = int(random.bounded(24));
        for (int i = 0; i < count; ++i)
            text += pieces[random.bounded(int(std::size(pieces)))];
        verifyWellFormed(text, CheckScriptText(text));
        // The failed comparison has only left verifyWellFormed(), so the loop has to ask for the
        // failure itself. It prints the text, which no row name would show, and stops before
        // further rounds bury it.
        if (QTest::currentTestFailed()) {
            qWarning() << "text:" << text;
            return;
        }
    }
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestIniParse)
#include "tst_iniparse.moc"
