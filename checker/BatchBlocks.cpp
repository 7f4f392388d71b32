#include "checker/BatchBlocks.h"

#include "store/IniDocument.h"

Piece pieceOf(QStringView text, QStringView part)
{
    return Piece{part.data() - text.data(), part.size()};
}

std::vector<Block> blocksOf(QStringView text)
{
    std::vector<Block> blocks;
    ForEachLine(text, [&](int lineNumber, QStringView line) {
        const QStringView trimmed = line.trimmed();
        const qsizetype close = trimmed.indexOf(u']');
        if (trimmed.startsWith(u'[') && close > 0) {
            blocks.push_back(Block{trimmed.sliced(1, close - 1).trimmed().toString(),
                                   lineNumber,
                                   pieceOf(text, trimmed.first(close + 1)),
                                   {},
                                   {}});
        } else if (!blocks.empty() && !trimmed.isEmpty() && !trimmed.startsWith(u';')) {
            const qsizetype equals = trimmed.indexOf(u'=');
            const QStringView key = equals < 0 ? trimmed : trimmed.first(equals).trimmed();
            const QStringView value =
                equals < 0 ? QStringView() : trimmed.sliced(equals + 1).trimmed();
            blocks.back().keys.push_back(KeyLine{
                key.toString(), IniDocument::withoutEnclosingQuotes(value.toString()), lineNumber,
                pieceOf(text, key.isEmpty() ? trimmed : key), pieceOf(text, trimmed)});
        }
        if (!blocks.empty() && !blocks.back().keys.empty() &&
            blocks.back().keys.back().line == lineNumber) {
            Block &block = blocks.back();
            const QString folded = block.keys.back().name.toCaseFolded();
            if (!block.firstKey.contains(folded))
                block.firstKey.insert(folded, int(block.keys.size()) - 1);
        }
    });
    return blocks;
}
