#pragma once

#include <QString>

// A value of one batch that does not convert while the scan reads it: the batch is not run,
// and the scan goes on with the next one. Not a run: nothing of it reaches the run history.
struct BatchFault {
    QString Section;     // "Batch 1"
    QString Description; // the runtime's text: "Type mismatch", "Overflow"
    QString Detail;      // where it stood: Batch 1, key StartTime, value "7.30"

    // "Type mismatch: Batch 1, key StartTime, value "7.30"", as --list and the schedule
    // window show it.
    QString text() const { return Description + QStringLiteral(": ") + Detail; }
    bool operator==(const BatchFault &) const = default;

    // Where a value stood: Batch 1, key StartTime, value "7.30".
    static QString where(const QString &section, const QString &key, const QString &value)
    {
        return QStringLiteral("%1, key %2, value \"%3\"").arg(section, key, value);
    }
};
