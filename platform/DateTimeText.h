#pragma once

#include <QDateTime>
#include <QString>

// Date and time texts and conversions that the scheduler shows or reads.

// "mm-dd-yyyy" whatever the locale.
QString DateText(const QDateTime &when);
// "hh:mm:ss" on the 24-hour clock whatever the locale.
QString TimeText(const QDateTime &when);

// "mm-dd-yyyy KL. hh:mm:ss", as the status captions show a moment.
QString StampText(const QDateTime &when);

// Seconds since midnight, rounded to a whole second (halfway goes to the even neighbour).
qint32 SecondsSinceMidnight(const QDateTime &when);

// A start time converted to seconds on a scale on which every time of day lies in
// 0..86399 and a value that also holds a calendar date lies far beyond it (days since
// 1899-12-30 times 86400, plus the time), so such a start time is never reached.
// Accepts times of day ("8:00", "08:00", "20:30:00", "8:30 PM", "8 PM"), the system
// locale's time formats, and a date (ISO or the locale's short form) with an optional time.
// Throws Failure("Type mismatch") for anything else, the empty text included.
qint64 StartTimeSeconds(const QString &text);
