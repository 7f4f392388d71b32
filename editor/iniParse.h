#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

// The syntax check of a batch-file text. Positions and lengths are in UTF-16 code units
// of the text, as QString and the editor's text widget count them.
struct SyntaxCheckReport {
    QStringList Notices; // shown in order before FinalMessage
    QString FinalMessage;
    bool HasSelection = false;
    qsizetype SelectionStart = 0; // 0-based
    qsizetype SelectionLength = 0;
};

extern const std::array<QString, 16> ValidKeyNames;
extern const std::array<QString, 5> ValidTypeNames;

// The check proper: a pure function of the text, stopping at the first error.
SyntaxCheckReport CheckScriptText(QStringView text);
