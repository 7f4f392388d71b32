/*
 * Finds what in a batch file would keep a batch from running as written, and returns it as
 * warnings sorted by line. BatchFileWarnings cuts the text into blocks, follows the numbered
 * sections until the list ends, then runs checkBatch on each block reached and explains why the
 * others are not read. checkBatch goes through keys, type, last run, days, start time, disk and
 * counters, and the later steps depend on whether checkDays found a usable day. One Collector
 * gathers these messages and one DiskLookups remembers disk answers for the whole pass. Numbers
 * and times go through shared conversions, whose Failure exceptions are caught here and become
 * warnings.
 */
#include "checker/BatchWarnings.h"

#include "checker/BatchBlocks.h"
#include "checker/MissingType.h"
#include "checker/iniParse.h"
#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"
#include "platform/Shell.h"
#include "store/FileReplace.h"
#include "store/KeyNames.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The runner reads PropertyValue 1 up to the first empty one, at most this far.
constexpr int kLastPropertyValue = 20;
// The walk over the sections stops here even when more follow: with 1 to 255 all present, [Batch
// 256] is still reported as never read.
constexpr int kMostBatches = 255;

// The key names the scan and the runners read, by their case-folded form, in the spelling
// the syntax check takes.
const QHash<QString, QString> &readKeyNames()
{
    // Built once, on the first call, and shared by all later ones. The key is the folded name for
    // lookup and the value the expected spelling, so checkBatch can tell an unknown key from one
    // merely written in another case.
    static const QHash<QString, QString> names = [] {
        QStringList all{KeyNames::Type,      KeyNames::PathAndDB, KeyNames::ExecuteMacro,
                        KeyNames::StartTime, KeyNames::LastBatch, KeyNames::PropertyForm};
        for (int d = 1; d <= 7; ++d)
            all << KeyNames::ExecuteDay(d);
        for (int k = 1; k <= kLastPropertyValue; ++k)
            all << KeyNames::PropertyValue(k);
        QHash<QString, QString> out;
        for (const QString &name : all)
            out.insert(name.toCaseFolded(), name);
        return out;
    }();
    return names;
}

// The key as the store finds it: the first of its name in any letter case.
const KeyLine *findKey(const Block &block, const QString &name)
{
    // The index -1 stands for a missing key and becomes a null pointer, which callers must test.
    // The pointer leads into block.keys and holds only while that vector is left unchanged.
    const int index = block.firstKey.value(name.toCaseFolded(), -1);
    return index < 0 ? nullptr : &block.keys[size_t(index)];
}

// The byte the scan makes of a value; none when it overflows.
std::optional<int> byteOf(const QString &value)
{
    try {
        // An empty result differs from 0: checkDays ends the day list at a 0, but reports an
        // overflow as ending the whole batch.
        return RoundToByte(NumberFromText(value));
    } catch (const Failure &) {
        return std::nullopt;
    }
}

// What the disk says, asked once per name: many batches run the same program or document.
struct DiskLookups {
    // Keyed by the whole command line, not by the program in it, so two command lines with the
    // same program are looked up separately. The other two are keyed by document path and kept
    // apart, since one path can exist and yet not be an Access database.
    QHash<QString, bool> programs;
    QHash<QString, bool> documents;
    QHash<QString, bool> accessDatabases;
};

// Runs ask only for a name without an answer yet. A false answer is remembered too, which is why
// the lookup compares with constEnd instead of testing the value.
template <typename Ask> bool asked(QHash<QString, bool> &answers, const QString &name, Ask ask)
{
    const auto known = answers.constFind(name);
    if (known != answers.constEnd())
        return *known;
    const bool answer = ask();
    answers.insert(name, answer);
    return answer;
}

bool programFound(const QString &commandLine)
{
    // Only the first word is tested. One with a slash, such as /bin/true, must be an executable
    // file itself; a bare name such as true is searched for on PATH. A line that yields no words
    // counts as not found.
    const QStringList words = ResolveCommandLine(commandLine);
    if (words.isEmpty())
        return false;
    const QString &program = words.first();
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Gives each message its "Line N: " prefix and its place in the text. It keeps a reference to the
// caller's vector, which must outlive it.
class Collector {
public:
    explicit Collector(std::vector<CheckWarning> &out) : m_out(out) {}
    void add(int line, const QString &section, Piece piece, const QString &message)
    {
        m_out.push_back(CheckWarning{QStringLiteral("Line %1: ").arg(line) + message, line, section,
                                     piece.start, piece.length, QString()});
    }

private:
    std::vector<CheckWarning> &m_out;
};

// Walks the seven day entries in order, as a list that ends at the first missing or zero one. With
// day 1=2, day 2=0 and day 3=4, the first sets runsSomeDay, the second ends the list, and the
// third is reported as never read.
void checkDays(const Block &block, const QString &section, Collector &warn, bool &runsSomeDay)
{
    runsSomeDay = false;
    QString endedBy; // why the day list ended
    for (int d = 1; d <= 7; ++d) {
        const QString name = KeyNames::ExecuteDay(d);
        const KeyLine *key = findKey(block, name);
        // Once the list has ended, the loop goes on only to report the entries left behind; their
        // values are no longer checked.
        if (!endedBy.isEmpty()) {
            if (key)
                warn.add(key->line, section, key->keyText,
                         QStringLiteral("%1 is never read: the day list ends at %2")
                             .arg(key->name, endedBy));
            continue;
        }
        if (!key) {
            endedBy = QStringLiteral("%1, which is missing").arg(name);
            continue;
        }
        const std::optional<int> day = byteOf(key->value);
        if (!day) {
            warn.add(key->line, section, key->lineText,
                     QStringLiteral("%1=%2 is out of range: every scan ends the batch here "
                                    "(Overflow); the batches after it still run")
                         .arg(key->name, key->value));
            // Leaves at once, so later day entries get no warning of their own. runsSomeDay keeps
            // what earlier entries made of it: a valid day before the overflow still counts.
            return;
        }
        if (*day == 0) {
            // Text that merely reads as 0 is probably a mistake and gets a warning. A value
            // starting with 0 is taken as a deliberate end of the list and passes silently, except
            // in the first entry, where it leaves the batch no day at all.
            if (!key->value.trimmed().startsWith(u'0'))
                warn.add(key->line, section, key->lineText,
                         QStringLiteral("%1=%2 is not a day number (1 = Sunday ... 7 = "
                                        "Saturday); it reads as 0 and ends the day list")
                             .arg(key->name, key->value));
            endedBy = QStringLiteral("%1=%2").arg(key->name, key->value);
            if (d == 1 && key->value.trimmed().startsWith(u'0'))
                warn.add(key->line, section, key->lineText,
                         QStringLiteral("%1=0 ends the day list at once: the batch never runs")
                             .arg(key->name));
            continue;
        }
        // Unlike a 0, a number such as 9 does not end the list: the entries after it are still
        // checked and can still give the batch a day.
        if (*day > 7) {
            warn.add(key->line, section, key->lineText,
                     QStringLiteral("%1=%2 is outside 1-7 (1 = Sunday ... 7 = Saturday) and "
                                    "matches no day")
                         .arg(key->name, key->value));
            continue;
        }
        runsSomeDay = true;
    }
}

// Called only for blocks the section walk reached, so Type is present and not empty here. section
// is the numbered name the scan uses, which may differ in letter case from block.name in the text.
void checkBatch(const Block &block, const QString &section, const CheckContext &context,
                DiskLookups &disk, Collector &warn)
{
    // Keys: their spelling, whether anything reads them, repeats.
    QHash<QString, int> seen;
    for (const KeyLine &key : block.keys) {
        const QString folded = key.name.toCaseFolded();
        // A repeat gets this one warning and skips the spelling checks, since only the first line
        // of a name is read. seen holds that first line's number for the message.
        if (seen.contains(folded)) {
            warn.add(key.line, section, key.keyText,
                     QStringLiteral("%1 stands twice in [%2]; only the first (line %3) is read")
                         .arg(key.name, block.name)
                         .arg(seen.value(folded)));
            continue;
        }
        seen.insert(folded, key.line);
        const auto known = readKeyNames().constFind(folded);
        if (known == readKeyNames().constEnd()) {
            warn.add(key.line, section, key.keyText,
                     QStringLiteral("the key %1 is never read").arg(key.name));
            continue;
        }
        // Tests containment, not equality: a spelling found anywhere inside a valid key name, in
        // the same letter case, counts as taken and gives no warning.
        const auto syntaxTakesIt = [&] {
            return std::any_of(
                ValidKeyNames().begin(), ValidKeyNames().end(),
                [&](const QString &n) { return n.contains(key.name, Qt::CaseSensitive); });
        };
        if (*known != key.name && !syntaxTakesIt())
            warn.add(key.line, section, key.keyText,
                     QStringLiteral("%1 is read as %2, but the syntax check takes only the "
                                    "spelling %2")
                         .arg(key.name, *known));
    }

    const KeyLine *type = findKey(block, KeyNames::Type);
    const QString upperType = type ? type->value.toUpper() : QString();
    const bool office = type && !OfficeApplicationFor(type->value).isEmpty();
    if (type && !office && upperType != QLatin1String("DOS") && upperType != QLatin1String("SHELL"))
        warn.add(type->line, section, type->lineText,
                 QStringLiteral("Type=%1 is none of MSAccess, MSWordVBA, MSExcelVBA, DOS or Shell: "
                                "the batch runs ExecuteMacro as a command line")
                     .arg(type->value));

    // A missing LastBatch is no fault; only a value that does not fit a byte is reported.
    if (const KeyLine *last = findKey(block, KeyNames::LastBatch); last && !byteOf(last->value))
        warn.add(last->line, section, last->lineText,
                 QStringLiteral("LastBatch=%1 is out of range: the batch never runs (Overflow); "
                                "the batches after it still do")
                     .arg(last->value));

    bool runsSomeDay = false;
    checkDays(block, section, warn, runsSomeDay);
    // The start time matters only on a day that matches, so a batch without a usable day gets no
    // warning about it.
    if (runsSomeDay) {
        const KeyLine *start = findKey(block, KeyNames::StartTime);
        std::optional<qint64> seconds;
        try {
            seconds = StartTimeSeconds(start ? start->value : QString());
        } catch (const Failure &) {
        }
        // Without a StartTime line there is nothing to point at, so the warning goes to the
        // section header instead.
        if (!seconds) {
            const QString what =
                start ? QStringLiteral("StartTime=%1 is not a time of day").arg(start->value)
                      : QStringLiteral("[%1] has no StartTime").arg(block.name);
            warn.add(start ? start->line : block.line, section,
                     start ? start->lineText : block.headerText,
                     what + QStringLiteral(": the batch does not run on its days (Type "
                                           "mismatch); the batches after it still do"));
        } else if (*seconds >= 86400) {
            warn.add(start->line, section, start->lineText,
                     QStringLiteral("StartTime=%1 holds a date: that time is never reached")
                         .arg(start->value));
        }
    }

    const KeyLine *macro = findKey(block, KeyNames::ExecuteMacro);
    // The disk is asked only when the context allows it and the batch has a usable day, so a batch
    // that cannot run costs no lookups.
    if (context.lookOnDisk && runsSomeDay) {
        if (office) {
            const KeyLine *path = findKey(block, KeyNames::PathAndDB);
            // Existence is asked first; only a document that is there goes on to the Access test
            // below.
            if (!path || path->value.isEmpty() ||
                !asked(disk.documents, path->value, [&] { return QFileInfo::exists(path->value); }))
                warn.add(
                    path ? path->line : block.line, section,
                    path ? path->lineText : block.headerText,
                    path && !path->value.isEmpty()
                        ? WithHint(
                              QStringLiteral("the document %1 does not exist").arg(path->value),
                              WindowsPathHint(path->value))
                        : QStringLiteral("[%1] names no document (PathAndDB)").arg(block.name));
            else if (upperType == QLatin1String("MSACCESS") &&
                     asked(disk.accessDatabases, path->value,
                           [&] { return IsAccessDatabase(path->value); }))
                warn.add(path->line, section, path->lineText,
                         QStringLiteral("the database %1 is ").arg(path->value) +
                             AccessDatabaseText);
        } else if (!macro || macro->value.trimmed().isEmpty()) {
            warn.add(macro ? macro->line : block.line, section,
                     macro ? macro->lineText : block.headerText,
                     QStringLiteral("[%1] has no command line (ExecuteMacro)").arg(block.name));
        } else if (!asked(disk.programs, macro->value,
                          [&] { return programFound(macro->value); })) {
            const QString program = ResolveCommandLine(macro->value).value(0);
            warn.add(
                macro->line, section, macro->lineText,
                WithHint(program.contains(u'/')
                             ? QStringLiteral("the program %1 does not exist or is not "
                                              "executable")
                                   .arg(program)
                             : QStringLiteral("the program %1 is not found on PATH").arg(program),
                         WindowsProgramHint(program, macro->value)));
        }
    }

    // Counters: "i" and a number, advanced in the batch file at each run of an MSAccess
    // batch with a property form.
    const KeyLine *form = findKey(block, KeyNames::PropertyForm);
    // A PropertyForm that overflows counts as 0 here, the same as a missing one, so its counters
    // are reported as never written.
    const bool formFilled =
        upperType == QLatin1String("MSACCESS") && form && byteOf(form->value).value_or(0) != 0;
    for (int k = 1; k <= kLastPropertyValue; ++k) {
        const KeyLine *value = findKey(block, KeyNames::PropertyValue(k));
        // Stops where the runner stops: with PropertyValue 1 filled and 2 missing, a counter in 3
        // is not looked at.
        if (!value || value->value.isEmpty())
            break;
        if (!value->value.startsWith(u'i'))
            continue;
        QString why;
        // The first reason that applies is the one given, so a counter gets one warning at most.
        // For example, PropertyValue 4=i7 reaches the text box reason only when the form is filled
        // and the file writable.
        if (!formFilled)
            why = QStringLiteral("only an MSAccess batch with a PropertyForm other than 0 "
                                 "advances counters");
        else if (!context.batchFileWritable)
            why = QStringLiteral("the batch file is read-only, so the macro is not run");
        else if (k > 3)
            why = QStringLiteral("the property form has three text boxes");
        if (!why.isEmpty())
            warn.add(
                value->line, section, value->lineText,
                QStringLiteral("the counter %1 can never be written: %2").arg(value->name, why));
    }
}

} // namespace

CheckContext CheckContext::forBatchFile(const QString &path)
{
    CheckContext context;
    // Asks the disk about the batch file itself; the other settings keep their defaults.
    context.batchFileWritable = !IsReadOnlyFile(path);
    return context;
}

std::vector<CheckWarning> BatchFileWarnings(QStringView text, const CheckContext &context)
{
    std::vector<CheckWarning> out;
    Collector warn(out);
    DiskLookups disk;
    const std::vector<Block> blocks = blocksOf(text);

    // The sections the scan reaches, as it finds them: the first one of each name.
    QHash<QString, int> firstOfName;
    for (int i = 0; i < int(blocks.size()); ++i)
        if (!firstOfName.contains(blocks[i].name.toCaseFolded()))
            firstOfName.insert(blocks[i].name.toCaseFolded(), i);
    // A third value, -1, marks the block whose missing or empty Type ended the list. It is dealt
    // with in the walk below, so the later loop passes over it.
    std::vector<int> reachedBlock(blocks.size(), 0); // batch number, or 0
    QString listEnd;
    for (int n = 1; n <= kMostBatches; ++n) {
        const QString section = KeyNames::BatchSection(n);
        const int index = firstOfName.value(section.toCaseFolded(), -1);
        // With sections 1, 2 and 4, the walk stops at 3, and [Batch 4] is later reported with this
        // text as its reason. listEnd stays empty only when all 255 are reached.
        if (index < 0) {
            listEnd = QStringLiteral("the list of batches ends before [%1], which is missing")
                          .arg(section);
            break;
        }
        const Block &block = blocks[size_t(index)];
        const KeyLine *type = findKey(block, KeyNames::Type);
        if (!type || type->value.isEmpty()) {
            reachedBlock[size_t(index)] = -1;
            if (const QString missing = MissingTypeWarning(block); !missing.isEmpty())
                warn.add(block.line, QString(), block.headerText, missing);
            listEnd = QStringLiteral("the list of batches ends at [%1] (line %2), whose Type is %3")
                          .arg(block.name)
                          .arg(block.line)
                          .arg(type ? QStringLiteral("empty") : QStringLiteral("missing"));
            break;
        }
        reachedBlock[size_t(index)] = n;
    }

    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block &block = blocks[i];
        if (reachedBlock[i] > 0) {
            checkBatch(block, KeyNames::BatchSection(reachedBlock[i]), context, disk, warn);
            continue;
        }
        if (reachedBlock[i] < 0)
            continue;
        // The order of these tests decides the message: a repeated section first, then a
        // misspelled name such as [Batch1], then a leading zero as in [Batch 01], and only then
        // the end of the list.
        const int first = firstOfName.value(block.name.toCaseFolded());
        QString why;
        if (first != int(i))
            why = QStringLiteral("[%1] stands twice; only the first (line %2) is read")
                      .arg(block.name)
                      .arg(blocks[size_t(first)].line);
        else if (block.name.startsWith(QLatin1String("Batch"), Qt::CaseInsensitive) &&
                 !block.name.contains(QLatin1String("Batch "), Qt::CaseInsensitive))
            why = QStringLiteral("[%1] is never read: sections are named \"Batch 1\", \"Batch 2\", "
                                 "... with one blank and no leading zeros")
                      .arg(block.name);
        else if (block.name.startsWith(QLatin1String("Batch "), Qt::CaseInsensitive) &&
                 QStringView(block.name).sliced(6).startsWith(u'0'))
            why = QStringLiteral("[%1] is never read: section numbers have no leading zeros")
                      .arg(block.name);
        else if (!listEnd.isEmpty() &&
                 block.name.startsWith(QLatin1String("Batch "), Qt::CaseInsensitive))
            why = QStringLiteral("[%1] is never read: %2").arg(block.name, listEnd);
        else
            why = QStringLiteral("[%1] is never read: only sections \"Batch 1\", \"Batch 2\", ... "
                                 "are")
                      .arg(block.name);
        warn.add(block.line, QString(), block.headerText, why);
    }

    for (CheckWarning &limit : ValueLimitWarnings(text))
        out.push_back(std::move(limit));
    // Warnings arrive out of line order, since the section walk, the block loop and the value
    // limits each add their own. The stable sort keeps those of one line in the order they were
    // found.
    std::stable_sort(out.begin(), out.end(),
                     [](const CheckWarning &a, const CheckWarning &b) { return a.Line < b.Line; });
    return out;
}
