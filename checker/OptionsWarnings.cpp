/*
 * Checks the text of an options file against the text of its batch file. The batch file is first
 * reduced to the set of case-folded section names the scan gets to, and each options section is
 * held against that set. Its keys then go through a table that pairs a key name with a value test
 * and a phrase for the message, even when the section itself was reported. Findings pass through
 * one local function that adds the file name, line and selection.
 */
#include "checker/OptionsWarnings.h"

#include "checker/BatchBlocks.h"
#include "store/BatchOptions.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"

#include <QSet>

#include <algorithm>

namespace {

// The keys of the options file, with what a value of each must be.
struct Key {
    const QString &name;
    bool (*readable)(const QString &, QString *);
    QString means;
};
// The tests drop the parsed value and keep whether there was one. The lambdas capture nothing,
// which lets them convert to the plain function pointer in readable.
const Key Keys[] = {
    {BatchOptionKeys::Enabled,
     [](const QString &v, QString *why) { return EnabledValue(v, why).has_value(); },
     QStringLiteral("true or false")},
    {BatchOptionKeys::TimeLimit,
     [](const QString &v, QString *why) { return TimeLimitValue(v, why).has_value(); },
     QStringLiteral("whole seconds, at most %1").arg(BatchOptionLimits::MostTimeLimit)},
    {BatchOptionKeys::Retries,
     [](const QString &v, QString *why) { return RetriesValue(v, why).has_value(); },
     QStringLiteral("a count, at most %1").arg(BatchOptionLimits::MostRetries)},
    {BatchOptionKeys::RetryDelay,
     [](const QString &v, QString *why) { return RetryDelayValue(v, why).has_value(); },
     QStringLiteral("whole minutes, at most %1").arg(BatchOptionLimits::MostRetryDelay)},
};

// The batches the scan reaches, case-folded: [Batch 1] up to the first without a Type.
QSet<QString> reachedBatches(QStringView batchFile)
{
    QHash<QString, const Block *> firstOfName;
    const std::vector<Block> blocks = blocksOf(batchFile);
    // Of two sections with the same name the first counts. The stored pointers stay good because
    // blocks is not changed afterwards.
    for (const Block &block : blocks)
        if (!firstOfName.contains(block.name.toCaseFolded()))
            firstOfName.insert(block.name.toCaseFolded(), &block);
    QSet<QString> reached;
    for (int n = 1; n <= 255; ++n) {
        const QString name = KeyNames::BatchSection(n).toCaseFolded();
        const Block *block = firstOfName.value(name);
        const int type = block ? block->firstKey.value(KeyNames::Type.toCaseFolded(), -1) : -1;
        // A gap, a missing Type and an empty one all end the list: with a Type in batches 1 and 3
        // but no batch 2, the set holds batch 1 alone.
        if (type < 0 || block->keys[size_t(type)].value.isEmpty())
            break;
        reached.insert(name);
    }
    return reached;
}

} // namespace

std::vector<CheckWarning> OptionsFileWarnings(QStringView options, QStringView batchFile)
{
    std::vector<CheckWarning> out;
    const auto warn = [&](int line, Piece piece, const QString &message) {
        // message is appended after the arg calls, so a % in it is not taken for a placeholder.
        out.push_back(CheckWarning{
            QStringLiteral("%1, line %2: ").arg(FileNames::OptionsFile).arg(line) + message, line,
            QString(), piece.start, piece.length, FileNames::OptionsFile});
    };
    const QSet<QString> reached = reachedBatches(batchFile);
    const bool leadingMark = options.startsWith(QChar(0xFEFF));
    for (const Block &block : blocksOf(leadingMark ? options.sliced(1) : options)) {
        // Without its leading byte order mark the text handed to blocksOf starts one unit later,
        // so a piece at 0 there must be selected at 1 in options.
        const Piece shift{leadingMark ? 1 : 0, 0};
        const auto at = [&](Piece piece) { return Piece{piece.start + shift.start, piece.length}; };
        const bool defaults =
            block.name.compare(BatchOptionKeys::Defaults, Qt::CaseInsensitive) == 0;
        if (!defaults && !reached.contains(block.name.toCaseFolded()))
            warn(block.line, at(block.headerText),
                 QStringLiteral("[%1] is no batch of the batch file, which the scan reads from "
                                "[Batch 1] up to the first section without a Type; the "
                                "sections here are [Defaults] and those batches")
                     .arg(block.name));
        const QString notRun = defaults ? QStringLiteral("no batch without a value of its own runs")
                                        : QStringLiteral("the batch does not run");
        for (const KeyLine &key : block.keys) {
            const auto known = std::find_if(std::begin(Keys), std::end(Keys), [&](const Key &k) {
                return key.name.compare(k.name, Qt::CaseInsensitive) == 0;
            });
            if (known == std::end(Keys)) {
                warn(key.line, at(key.keyText),
                     QStringLiteral("the key %1 is never read: the keys are Enabled, TimeLimit, "
                                    "Retries and RetryDelay")
                         .arg(key.name));
                // Without a table entry there is no test to run on the value.
                continue;
            }
            QString why;
            // An empty value passes untested; for others the test can put its reason into why,
            // which the message quotes.
            if (key.value.isEmpty() || known->readable(key.value, &why))
                continue;
            const QString means = known->means;
            warn(key.line, at(key.lineText),
                 QStringLiteral("%1=%2 cannot be read (%3; %4): %5 until it is mended")
                     .arg(key.name, key.value, why, means, notRun));
        }
    }
    return out;
}
