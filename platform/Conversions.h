#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

// Number <-> text conversions shared by the scan, the runners and the store's callers.

// The numeric value of a text. Blanks, tabs and line feeds are removed from the whole
// text first; then the longest leading number is read: optional sign, digits with at most
// one ".", optional exponent (E or D, optional sign, digits), or "&H" hexadecimal / "&O"
// octal digits. "." is the decimal point in every locale. No leading number gives 0.
// Throws Failure("Overflow") when the number does not fit in a double.
double NumberFromText(const QString &text);

// Decimal text of a number: one blank before a value >= 0, "-" before a negative one.
// Whole numbers as digits (' 6', '-2'); fractions with "." and at most 15 significant
// digits, no trailing zeros, a 0 before the point (' 1.5', ' 0.25'); very large or small
// magnitudes in exponent form (' 1E+20').
QString TextFromNumber(double value);

// Rounding to the nearest whole number, a value exactly halfway going to the even
// neighbour, into the given range. Each throws Failure("Overflow") outside its range
// (and for NaN).
quint8 RoundToByte(double value);
qint16 RoundToInt16(double value);
qint32 RoundToInt32(double value);

// Weekday number of a date: 1 = Sunday, 2 = Monday, ... 7 = Saturday.
int WeekdayNumber(const QDate &date);
