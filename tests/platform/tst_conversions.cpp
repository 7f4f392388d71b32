/*
 * Checks the conversions between text, numbers, dates and times, mostly through tables of input
 * and expected result. Text is read leniently, up to the first character that does not fit, while
 * start times are strict and fail with a type mismatch. Rounding to the integer types goes to the
 * even neighbour at a half and fails with an overflow when the rounded value is out of range. No
 * state is shared between the tests; each _data slot supplies the rows for the slot of the same
 * name.
 */
#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"

#include <QtTest>
#include <limits>

class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void numberFromText_data();
    void numberFromText();
    void numberFromTextOverflow();
    void textFromNumber_data();
    void textFromNumber();
    void rounding_data();
    void rounding();
    void weekdayNumber();
    void startTime_data();
    void startTime();
    void startTimeRejects_data();
    void startTimeRejects();
    void dateAndTimeTexts();
};

void TestConversions::numberFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // Text without a leading number gives 0 and is no failure; the same goes for "abc", "True" and
    // a sign alone.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("plain") << "42" << 42.0;
    // The leading blank is the one TextFromNumber() writes before a number that is not negative,
    // so its output can be read back.
    QTest::newRow("leading blank as written back") << " 3" << 3.0;
    QTest::newRow("blanks inside are removed") << "1 2 3" << 123.0;
    QTest::newRow("tabs and line feeds removed") << "\t4\n5" << 45.0;
    // Unlike blanks, tabs and line feeds, a carriage return ends the number: "4\r5" is 4, where
    // "\t4\n5" is 45.
    QTest::newRow("carriage return stops") << "4\r5" << 4.0;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("plus") << "+7" << 7.0;
    QTest::newRow("fraction") << "2.5" << 2.5;
    // Reading stops at the second point, which leaves 1.2.
    QTest::newRow("point only once") << "1.2.3" << 1.2;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing garbage") << "12abc" << 12.0;
    QTest::newRow("no leading number") << "abc" << 0.0;
    QTest::newRow("word no") << "no" << 0.0;
    QTest::newRow("word True") << "True" << 0.0;
    QTest::newRow("exponent E") << "1E3" << 1000.0;
    QTest::newRow("exponent D") << "2d2" << 200.0;
    QTest::newRow("exponent signed") << "5E-1" << 0.5;
    // An exponent letter with no digits after it is dropped, and the 7 before it counts.
    QTest::newRow("exponent without digits") << "7E" << 7.0;
    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex lower") << "&hff" << 255.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    // 8 is no octal digit, so only the 7 is read.
    QTest::newRow("octal stops at 8") << "&O78" << 7.0;
    QTest::newRow("ampersand alone") << "&" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("comma is no decimal point") << "2,5" << 2.0;
}

void TestConversions::numberFromText()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(NumberFromText(text), expected);
}

void TestConversions::numberFromTextOverflow()
{
    // The largest double is about 1.8E308, so 1E400 has to throw instead of giving infinity.
    QVERIFY_THROWS_EXCEPTION(Failure, NumberFromText(QStringLiteral("1E400")));
}

void TestConversions::textFromNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // The blank holds the place of the sign, so 6 gives " 6" and -2 gives "-2".
    QTest::newRow("zero") << 0.0 << " 0";
    // The sign of a negative zero is dropped; it reads the same as zero.
    QTest::newRow("negative zero") << -0.0 << " 0";
    QTest::newRow("six") << 6.0 << " 6";
    QTest::newRow("minus two") << -2.0 << "-2";
    QTest::newRow("one and a half") << 1.5 << " 1.5";
    QTest::newRow("two") << 2.0 << " 2";
    QTest::newRow("below one") << 0.25 << " 0.25";
    // At most fifteen significant digits are written, so one third ends after fifteen threes.
    QTest::newRow("fifteen digits") << 1.0 / 3.0 << " 0.333333333333333";
    QTest::newRow("large whole") << 2147483648.0 << " 2147483648";
    QTest::newRow("exponent") << 1e20 << " 1E+20";
    QTest::newRow("small exponent") << -1e-20 << "-1E-20";
}

void TestConversions::textFromNumber()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(TextFromNumber(value), expected);
}

void TestConversions::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("bits"); // 8 = byte, 16, 32
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("byte half to even down") << 2.5 << 8 << false << qint64(2);
    QTest::newRow("byte half to even up") << 3.5 << 8 << false << qint64(4);
    QTest::newRow("byte 255") << 255.0 << 8 << false << qint64(255);
    QTest::newRow("byte 255.4") << 255.4 << 8 << false << qint64(255);
    // The range is checked on the rounded value: 255.5 goes to the even neighbour 256, which no
    // longer fits, while 255.4 goes to 255 and does.
    QTest::newRow("byte 255.5 overflows") << 255.5 << 8 << true << qint64(0);
    QTest::newRow("byte 300 overflows") << 300.0 << 8 << true << qint64(0);
    // -0.5 goes to the even neighbour 0, so a negative input can still fit a byte.
    QTest::newRow("byte -0.5 rounds to 0") << -0.5 << 8 << false << qint64(0);
    QTest::newRow("byte -1 overflows") << -1.0 << 8 << true << qint64(0);
    QTest::newRow("int16 max") << 32767.0 << 16 << false << qint64(32767);
    QTest::newRow("int16 beyond") << 32768.0 << 16 << true << qint64(0);
    QTest::newRow("int16 min") << -32768.0 << 16 << false << qint64(-32768);
    QTest::newRow("int32 max") << 2147483647.0 << 32 << false << qint64(2147483647);
    // Midway between 2147483647 and 2147483648 the even one is the larger, which is one above the
    // maximum.
    QTest::newRow("int32 max + 0.5 is even neighbour up")
        << 2147483647.5 << 32 << true << qint64(0);
    QTest::newRow("int32 beyond") << 2147483648.0 << 32 << true << qint64(0);
    // Written as a subtraction because 2147483648 by itself does not fit an int.
    QTest::newRow("int32 min") << -2147483648.0 << 32 << false << qint64(-2147483647 - 1);
    // NaN compares false with every bound, so a test for "too large" or "too small" alone would
    // let it through.
    QTest::newRow("int32 nan") << std::numeric_limits<double>::quiet_NaN() << 32 << true
                               << qint64(0);
}

void TestConversions::rounding()
{
    QFETCH(double, value);
    QFETCH(int, bits);
    QFETCH(bool, overflows);
    QFETCH(qint64, expected);
    // Widens each result to qint64, so one expected column serves the three target types; a width
    // other than 8 or 16 means 32.
    auto convert = [&]() -> qint64 {
        switch (bits) {
        case 8:
            return RoundToByte(value);
        case 16:
            return RoundToInt16(value);
        default:
            return RoundToInt32(value);
        }
    };
    // Rows that overflow carry an expected value of 0, which is not looked at here.
    if (overflows) {
        try {
            convert();
            QFAIL("no overflow");
        } catch (const Failure &failure) {
            QCOMPARE(failure.description(), QStringLiteral("Overflow"));
        }
    } else {
        QCOMPARE(convert(), expected);
    }
}

// Numbers run from 1 for Sunday to 7 for Saturday; the loop covers one whole week from a known
// Sunday.
void TestConversions::weekdayNumber()
{
    // 2026-12-13 is a Sunday.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(WeekdayNumber(QDate(2026, 12, 13).addDays(i)), i + 1);
}

void TestConversions::startTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("hh:mm") << "08:00" << qint64(8 * 3600);
    QTest::newRow("h:mm") << "8:00" << qint64(8 * 3600);
    QTest::newRow("hh:mm:ss") << "20:30:15" << qint64(20 * 3600 + 30 * 60 + 15);
    QTest::newRow("midnight") << "00:00" << qint64(0);
    // Blanks at either end are ignored: 2 * 3600 + 30 * 60 gives 9000 seconds.
    QTest::newRow("blanks round") << "  02:30 " << qint64(2 * 3600 + 30 * 60);
    QTest::newRow("PM") << "8:30 PM" << qint64(20 * 3600 + 30 * 60);
    // Twelve in the morning is hour 0, so 12:15 AM is 15 minutes, or 900 seconds, after midnight.
    QTest::newRow("AM") << "12:15 AM" << qint64(15 * 60);
    QTest::newRow("hour with PM") << "8 PM" << qint64(20 * 3600);
}

void TestConversions::startTime()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    QCOMPARE(StartTimeSeconds(text), seconds);
}

void TestConversions::startTimeRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("word") << "soon";
    // An hour or minute out of range is refused, not carried over into the next day or hour.
    QTest::newRow("hour 25") << "25:00";
    QTest::newRow("minutes 61") << "10:61";
}

void TestConversions::startTimeRejects()
{
    QFETCH(QString, text);
    try {
        StartTimeSeconds(text);
        QFAIL("converted");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), QStringLiteral("Type mismatch"));
    }
}

void TestConversions::dateAndTimeTexts()
{
    // The 600 milliseconds are there to tell cutting off from rounding: TimeText() keeps second 9,
    // while SecondsSinceMidnight() rounds up to 10.
    const QDateTime when(QDate(2026, 3, 4), QTime(7, 5, 9, 600));
    QCOMPARE(DateText(when), QStringLiteral("03-04-2026"));
    QCOMPARE(TimeText(when), QStringLiteral("07:05:09"));
    QCOMPARE(SecondsSinceMidnight(when), 7 * 3600 + 5 * 60 + 10);
    // Halves go to the even second here too: 2.5 gives 2, and 3.5 below gives 4.
    QCOMPARE(SecondsSinceMidnight(QDateTime(QDate(2026, 3, 4), QTime(0, 0, 2, 500))), 2);
    QCOMPARE(SecondsSinceMidnight(QDateTime(QDate(2026, 3, 4), QTime(0, 0, 3, 500))), 4);

    // A start time with a date lies beyond every time of day.
    QVERIFY(StartTimeSeconds(QStringLiteral("2026-12-15 08:00")) > 86400);
    // A date without a time is accepted as well, and still comes out above the 86400 seconds of a
    // day.
    QVERIFY(StartTimeSeconds(QStringLiteral("2026-12-15")) > 86400);
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
