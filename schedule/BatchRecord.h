#pragma once

#include <QString>

// The batch that the scan is evaluating or running.
struct BatchRecord {
    QString BatchSection; // "Batch 1"
    QString Type;         // as read, not upper-cased
    qint64 StartTime = 0; // seconds, as StartTimeSeconds gives them
    QString PathAndDB;
    QString ExecuteMacro;
};
