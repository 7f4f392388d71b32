/*
 * Splits batch-file text into header blocks and the key lines under them, each with its place in
 * the text. ForEachLine feeds the lines to blocksOf, which opens a block at a header and adds
 * later lines to the newest block. Names and values are copied; places are offsets into the
 * caller's text.
 */
#include "checker/BatchBlocks.h"

#include "store/IniDocument.h"

// Subtracts pointers, so part must be a view into text's own buffer; a view of a copied string
// would give a meaningless start.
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
                                   {},
                                   {}});
        } else if (!blocks.empty() && !trimmed.isEmpty()) {
            const bool comment = trimmed.startsWith(u';');
            const QStringView line = comment ? trimmed.sliced(1).trimmed() : trimmed;
            const qsizetype equals = line.indexOf(u'=');
            const QStringView key = equals < 0 ? line : line.first(equals).trimmed();
            const QStringView value =
                equals < 0 ? QStringView() : line.sliced(equals + 1).trimmed();
            (comment ? blocks.back().commented : blocks.back().keys)
                .push_back(KeyLine{
                    key.toString(), IniDocument::withoutEnclosingQuotes(value.toString()),
                    lineNumber, pieceOf(text, key.isEmpty() ? line : key), pieceOf(text, trimmed)});
        }
        // Only a key line just added passes: a comment leaves an older line number last. With
        // Type=DOS then TYPE=Shell, "type" stays at index 0.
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
