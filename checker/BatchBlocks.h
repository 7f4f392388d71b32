#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <vector>

// A batch-file text as the store reads it, with the places of what it read: headers, and
// key lines under them (lines before the first header left out). Comments are apart: the
// store does not read them.

struct Piece {
    qsizetype start = 0;
    qsizetype length = 0;
};

struct KeyLine {
    QString name;  // trimmed
    QString value; // trimmed, without one enclosing pair of quotes
    int line = 0;
    Piece keyText;
    Piece lineText;
};

struct Block {
    QString name; // between "[" and the first "]", trimmed
    int line = 0;
    Piece headerText;
    std::vector<KeyLine> keys;
    QHash<QString, int> firstKey; // case-folded name -> index of its first line in keys
    // Commented-out key lines (";Type=Shell"): name and value after the ";".
    std::vector<KeyLine> commented;
};

Piece pieceOf(QStringView text, QStringView part);

std::vector<Block> blocksOf(QStringView text);

// Calls visit(lineNumber, line) for each line of text, 1-based, any line end (CR LF, LF or a
// lone CR) ending one line.
template <typename Visit> void ForEachLine(QStringView text, Visit visit)
{
    int lineNumber = 0;
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        visit(++lineNumber, text.sliced(start, end - start));
        if (end == text.size())
            return;
        const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
        start = end + (crlf ? 2 : 1);
    }
}
