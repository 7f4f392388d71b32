/*
 * Turns loosely written number text into doubles, doubles back into display text, and doubles into
 * bounded integers. Reading strips blanks first, then takes either the radix path or the decimal
 * path, which gathers a plain ASCII number for the C library to parse. The three integer
 * conversions share one template that rounds before it checks the range. Text without a leading
 * number yields 0, while a value out of range throws.
 */
#include "platform/Conversions.h"

#include "platform/Failure.h"

#include <QByteArray>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// ASCII digits only: accepted characters are later narrowed to char, which would garble digits of
// other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    const QChar u = c.toUpper();
    if (u >= u'A' && u <= u'F')
        return u.unicode() - u'A' + 10;
    return -1;
}

// Stops at the first character that is no digit of the radix: "&H1F" gives 1 * 16 + 15 = 31,
// "&O18" gives 1, and a bare "&H" gives 0. Adding up in a double keeps "&HFFFF" at 65535 instead
// of wrapping negative.
double radixValue(const QString &s, qsizetype from, int radix)
{
    double value = 0;
    for (qsizetype i = from; i < s.size(); ++i) {
        const int digit = digitValue(s.at(i));
        if (digit < 0 || digit >= radix)
            break;
        value = value * radix + digit;
    }
    return value;
}

double roundHalfEven(double value)
{
    // nearbyint rounds with the current mode, which is round-to-nearest-even by default.
    return std::nearbyint(value);
}

template <typename T> T roundInto(double value)
{
    const double r = roundHalfEven(value);
    // The rounded value is tested, so for a byte 255.4 passes as 255 while 255.5 becomes 256 and
    // throws. NaN needs its own test because both comparisons are false for it, and casting it to
    // an integer is undefined.
    if (std::isnan(r) || r < double(std::numeric_limits<T>::min()) ||
        r > double(std::numeric_limits<T>::max()))
        throw Failure(FailureText::Overflow);
    return static_cast<T>(r);
}

} // namespace

double NumberFromText(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            s.append(c);
    }
    if (s.size() >= 2 && s.at(0) == u'&') {
        const QChar kind = s.at(1).toUpper();
        if (kind == u'H')
            return radixValue(s, 2, 16);
        if (kind == u'O')
            return radixValue(s, 2, 8);
        return 0;
    }

    // Collect the longest leading part that forms a decimal number.
    QByteArray number;
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        number.append(char(s.at(i++).unicode()));
    bool digits = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isDigit(c)) {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        number.append(char(c.unicode()));
    }
    // A lone sign or point ends here as 0.
    if (!digits)
        return 0;
    // Either letter is written as "e", since strtod does not know "D": "1D3" gives 1000. An
    // exponent without digits is dropped, so "1E+" gives 1.
    if (i < s.size() && (s.at(i).toUpper() == u'E' || s.at(i).toUpper() == u'D')) {
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < s.size() && (s.at(j) == u'+' || s.at(j) == u'-'))
            exponent.append(char(s.at(j++).unicode()));
        bool expDigits = false;
        for (; j < s.size() && isDigit(s.at(j)); ++j) {
            exponent.append(char(s.at(j).unicode()));
            expDigits = true;
        }
        if (expDigits)
            number.append(exponent);
    }
    // Parsed in the C locale: "." is the decimal point whatever the user's locale says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double value = strtod_l(number.constData(), nullptr, cLocale);
    // strtod returns infinity for a number too large, such as "1E400".
    if (!std::isfinite(value))
        throw Failure(FailureText::Overflow);
    return value;
}

QString TextFromNumber(double value)
{
    if (value == 0)
        return QStringLiteral(" 0");
    // Fifteen digits hide binary noise: 0.1 + 0.2 shows as 0.3. The sign is left out here and put
    // in front at the end.
    QString digits = QString::number(std::fabs(value), 'g', 15);
    const qsizetype e = digits.indexOf(u'e');
    if (e >= 0) {
        // 'g' writes "1e+20"; the runtime writes "1E+20" with at least two exponent digits.
        QString mantissa = digits.left(e);
        QString exponent = digits.mid(e + 1);
        const QChar sign = exponent.at(0);
        exponent = exponent.mid(1);
        while (exponent.size() > 2 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        digits = mantissa + u'E' + sign + exponent.rightJustified(2, u'0');
    }
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits;
}

quint8 RoundToByte(double value)
{
    return roundInto<quint8>(value);
}
qint16 RoundToInt16(double value)
{
    return roundInto<qint16>(value);
}
qint32 RoundToInt32(double value)
{
    return roundInto<qint32>(value);
}

int WeekdayNumber(const QDate &date)
{
    // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 + 1 = 7.
    // An invalid date has day 0 and gives 1 too.
    return date.dayOfWeek() % 7 + 1;
}
