/*
 * Words the warning for a batch section without a Type by looking for a key one slip away from
 * that name; a live key that resembles it is quoted in preference to a commented-out one, and with
 * neither the message gives no cause.
 */
#include "checker/MissingType.h"

#include "store/FileNames.h"
#include "store/KeyNames.h"

namespace {

// At most one letter added, left out, changed, or two neighbours swapped.
bool oneEditApart(QStringView a, QStringView b)
{
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    qsizetype i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    if (i == a.size())
        return true; // equal, or one added at the end
    // The longer text skips its extra letter: tpe against type differs at 1, then pe equals pe.
    if (a.size() < b.size())
        return a.sliced(i) == b.sliced(i + 1);
    if (a.sliced(i + 1) == b.sliced(i + 1))
        return true;
    // Two neighbours swapped: tyep against type differs at 2, e and p cross over, and nothing is
    // left after them.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.sliced(i + 2) == b.sliced(i + 2);
}

const KeyLine *typeLike(const std::vector<KeyLine> &keys)
{
    const QString type = KeyNames::Type.toCaseFolded();
    for (const KeyLine &key : keys)
        if (oneEditApart(key.name.toCaseFolded(), type))
            return &key;
    return nullptr;
}

} // namespace

QString MissingTypeWarning(const Block &block)
{
    const KeyLine *commented = typeLike(block.commented);
    // A Type key silences the warning even when its value is empty; a section whose one trace of
    // Type is commented out still gets it.
    if (block.firstKey.contains(KeyNames::Type.toCaseFolded()) ||
        (block.keys.empty() && !commented))
        return {};
    QString why;
    QString hint;
    if (const KeyLine *misspelled = typeLike(block.keys)) {
        why = QStringLiteral(" (line %1 has %2=%3)")
                  .arg(misspelled->line)
                  .arg(misspelled->name, misspelled->value);
    } else if (commented) {
        why = QStringLiteral(" (line %1 has it commented out: ;%2=%3)")
                  .arg(commented->line)
                  .arg(commented->name, commented->value);
        hint = QStringLiteral("; to switch one batch off, write Enabled=false under [%1] in %2 "
                              "beside the batch file")
                   .arg(block.name, FileNames::OptionsFile);
    }
    // One arg call fills all three places, so a %1 inside a name or value stays as written.
    return QStringLiteral("[%1] has no Type%2: the scan stops here: this batch and every later "
                          "one never run%3")
        .arg(block.name, why, hint);
}
