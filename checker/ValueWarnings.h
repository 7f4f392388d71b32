#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// Findings beyond the syntax check: lines the scheduler reads differently from how they
// stand. They never change the syntax check's own outcome or messages.
struct CheckWarning {
    QString Message;
    int Line = 0;                 // 1-based
    QString Section;              // the batch it concerns ("Batch 3"), or empty
    qsizetype SelectionStart = 0; // in UTF-16 code units of the text, as the syntax check
    qsizetype SelectionLength = 0;
    QString File; // the file it concerns when not the batch file ("Quorvandelith.options")
};

// Each "key=value" line (not a comment or header) whose value reaches the read limit of
// 499 characters: it is cut when read, and a cut command line or macro name is not run.
// Lines end at CR LF, LF or a lone CR.
std::vector<CheckWarning> ValueLimitWarnings(QStringView text);
