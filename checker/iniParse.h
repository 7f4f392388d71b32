#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

// The syntax check of a batch-file text. Positions and lengths are in UTF-16 code units
// of the text, as QString and the editor's text widget count them, so that a selection
// can be applied to the text box unchanged.
// In this order: the report's messages are looked up by it.
enum class SyntaxCheckOutcome {
    NoErrors,       // "No syntax errors!"
    NothingLoaded,  // "No valid Quorvandelith.ini is loaded"
    InvalidSection, // "Invalid Section, ..."
    InvalidKey,     // "Invalid Key, ..."
    InvalidValue,   // "Invalid Value, ..."
};

struct SyntaxCheckReport {
    SyntaxCheckOutcome Outcome = SyntaxCheckOutcome::NoErrors; // what FinalMessage says
    QStringList Notices;                                       // shown in order before FinalMessage
    QString FinalMessage;
    bool HasSelection = false;    // true for the error outcomes only
    qsizetype SelectionStart = 0; // 0-based
    qsizetype SelectionLength = 0;
};

// The key names accepted (the batch file's keys, as the store names them), and the Type
// values accepted, in the order they are tried. A key or Type value passes when it is
// contained in one entry (case-sensitive).
const std::array<QString, 16> &ValidKeyNames();
extern const std::array<QString, 5> ValidTypeNames;

// The check proper: a pure function of the text that walks it once from the top and
// stops at the first error. FinalMessage is one of
//   "No syntax errors!"                          (no selection)
//   "No valid Quorvandelith.ini is loaded"       (the text holds no "["; no selection)
//   "Invalid Section, " + section name           (selection from the header's "[")
//   "Invalid Key, " + key                        (selection on the first occurrence)
//   "Invalid Value, " + Type value               (selection on the first occurrence)
// Notices hold "There are no more valid settings in Quorvandelith.ini" once for each
// header after which no "=" follows anywhere and more than 2 characters remain.
//
// Only the blank (U+0020) is trimmed; tabs and line ends stay part of names, keys and
// values. The check reads every line end (CR LF, LF, or a lone CR) as CR LF: it skips the
// "]" of a header and two characters more, and cuts a value one character before its line
// feed. A text with LF or CR line ends gets the findings of the same text with CR LF;
// positions, lengths and the subject quoted in FinalMessage are those of the text given.
//
// A section name is "Batch" in any letter case followed by a plain decimal number (sign,
// digits, at most one ".", exponent E); blanks around the number are allowed.
//
// A header whose brackets do not pair up (a "[" with no "]" after it, or a "]" standing
// before the next "[") ends as "Invalid Section, " followed by the line at fault, blank-
// trimmed: for a missing "]" the text after the "[" to the end of its line, selected from
// the "["; for a stray "]" the line holding it, selected whole.
//
// Any text is accepted (NUL, lone CR, unpaired surrogates); the cost grows linearly with
// the length of the text.
SyntaxCheckReport CheckScriptText(QStringView text);
