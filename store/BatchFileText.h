#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// An ini text (the batch file's or the options file's) as lines, changed section by section
// as the scan reads it (IniDocument.h: a section is its first header of that name, letter
// case and blanks inside the brackets aside; a key the first of its name in it; ";" lines are
// comments). Every line a change does not touch keeps its exact text and line end; new lines
// get the text's first line end, or newLine when it has none.
class IniText {
public:
    IniText() = default;
    IniText(QStringView text, QString newLine);

    QString text() const;

    bool hasSection(const QString &section) const;
    // The value as the scan reads it: trimmed, one pair of enclosing quotes taken off; empty
    // when the section or key is missing.
    QString value(const QString &section, const QString &key) const;
    // Sets the key in its line, or adds it after the section's last non-blank line, or adds
    // the section at the end; an empty value removes the key's line instead. Line breaks in
    // the value become blanks.
    void setValue(const QString &section, const QString &key, const QString &value);

    // Renumbers the sections "Batch 1" ... "Batch count": the batch numbered n becomes
    // newNumbers[n - 1], or goes, lines and all, where that is 0. The sections take the places
    // in the text that they held, in their new order, a header keeping what stands outside
    // its brackets. Sections of other names stay where and as they are.
    void renumber(const std::vector<int> &newNumbers);

    // Adds a copy of section at the end as section `to`, without the keys named in leave out
    // and without its trailing blank lines. Nothing when section is missing.
    void appendCopy(const QString &section, const QString &to, const QStringList &leaveOut);

private:
    struct Line {
        QString text;
        QString eol; // "\r\n", "\n", "\r" or empty on a last line without one
    };
    struct Range {
        int header;
        int end; // the next header, or the end of the text
    };
    std::optional<Range> find(const QString &section) const;
    std::optional<int> keyLine(const Range &range, const QString &key) const;
    void endLastLine();

    std::vector<Line> m_lines;
    QString m_eol;
};

// What a batch runs and when, as its keys hold it.
struct BatchFields {
    QString Type;
    QString PathAndDB;
    QString ExecuteMacro;
    QString StartTime;
    QList<int> Days; // the ExecuteDay slots' weekdays up to the first missing, empty or 0
    bool operator==(const BatchFields &) const = default;
};

// The most batches a file holds: the scan reads [Batch 1] to [Batch 255].
inline constexpr int MostBatches = 255;

// The batches the scan reaches in a batch-file text: [Batch 1] onwards up to the first
// number without a Type, at most 255.
int BatchCount(const IniText &batches);
BatchFields FieldsOf(const IniText &batches, int number);
// Writes the fields of batch number that differ from what it holds; days that differ are
// written from ExecuteDay 1 on, the slots after them removed. A new batch's section gets its
// keys in the order Type, PathAndDB, ExecuteMacro, StartTime, ExecuteDay 1 ...
void WriteFields(IniText &batches, int number, const BatchFields &fields);
