#pragma once

#include <QString>

// Section and key names of the batch file.
namespace KeyNames {
inline const QString Type = QStringLiteral("Type");
inline const QString PathAndDB = QStringLiteral("PathAndDB");
inline const QString ExecuteMacro = QStringLiteral("ExecuteMacro");
inline const QString StartTime = QStringLiteral("StartTime");
inline const QString LastBatch = QStringLiteral("LastBatch");
inline const QString PropertyForm = QStringLiteral("PropertyForm");

// "Batch 1", "ExecuteDay 3", "PropertyValue 2": the word, then the number as
// TextFromNumber writes it (with its leading blank).
QString BatchSection(int n);
QString ExecuteDay(int d);
QString PropertyValue(int k);
} // namespace KeyNames

// The office application a Type value runs its batch in ("Base" for MSAccess, "Writer" for
// MSWordVBA, "Calc" for MSExcelVBA, letter case aside), or empty for a command line.
QString OfficeApplicationFor(const QString &type);

// The document a batch's run names: its PathAndDB for an office type, none for a command line
// (which does not use it).
QString RunDocument(const QString &type, const QString &pathAndDB);
