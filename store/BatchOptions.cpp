/*
 * Reads the options file that switches batches on or off and sets their time limit and retries,
 * and writes single options into it. ReadBatchOptions() checks the file, then parses its bytes;
 * BatchOptions::of() looks up each option for a batch, falls back to the defaults section, and
 * turns the text into a value with the converters above it. A converter gives nothing and a reason
 * for text it does not accept, which of() keeps as the batch's fault. WriteBatchOption() does not
 * use that path: it reads the file itself, changes one key and swaps the result in, starting again
 * when the file changed meanwhile.
 */
#include "store/BatchOptions.h"

#include "store/FileNames.h"
#include "store/FileReplace.h"
#include "store/FileTrust.h"
#include "store/ProfileStore.h"
#include "store/StoreFiles.h"

#include <algorithm>
#include <cerrno>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const QString TypeMismatch = QStringLiteral("Type mismatch");
// 366 days: beyond that a limit means none worth waiting for, as MacroTimeLimit() holds.
// How often a write starts again when another writer changed the file meanwhile.
constexpr int WriteAttempts = 4;

// T cannot be deduced from the arguments, so callers name it. why may be null when the caller does
// not want the reason.
template <typename T> std::optional<T> unreadable(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

} // namespace

std::optional<bool> EnabledValue(const QString &value, QString *why)
{
    static const QStringList on{"true", "yes", "on", "1"};
    static const QStringList off{"false", "no", "off", "0"};
    // The text is compared whole, without trimming: "YES" is on, while "2" and an empty text are
    // type mismatches.
    if (on.contains(value, Qt::CaseInsensitive))
        return true;
    if (off.contains(value, Qt::CaseInsensitive))
        return false;
    return unreadable<bool>(why, TypeMismatch);
}

namespace {

// Digits only (no sign, no blank, no unit), at most most.
std::optional<int> wholeNumber(const QString &value, qint64 most, QString *why)
{
    // all_of() is true for an empty text, so that is ruled out first. "-1" and "5 s" fail here; a
    // row of digits too long for 64 bits passes and comes out as Overflow below.
    if (value.isEmpty() ||
        !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }))
        return unreadable<int>(why, TypeMismatch);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok || number > most)
        return unreadable<int>(why, QStringLiteral("Overflow"));
    // most has to fit an int, or the number would be cut here.
    return int(number);
}

} // namespace

std::optional<int> TimeLimitValue(const QString &value, QString *why)
{
    // There is only an upper bound, and it is itself accepted; "0" passes as well.
    return wholeNumber(value, BatchOptionLimits::MostTimeLimit, why);
}

std::optional<int> RetriesValue(const QString &value, QString *why)
{
    return wholeNumber(value, BatchOptionLimits::MostRetries, why);
}

std::optional<int> RetryDelayValue(const QString &value, QString *why)
{
    return wholeNumber(value, BatchOptionLimits::MostRetryDelay, why);
}

BatchOptions BatchOptions::parse(const QByteArray &bytes)
{
    BatchOptions options;
    // The mark is dropped here, so callers hand over the file's bytes as they are.
    options.m_doc = IniDocument::parse(bytes.startsWith(Utf8Mark) ? bytes.mid(3) : bytes);
    return options;
}

BatchOption BatchOptions::of(const QString &section) const
{
    BatchOption option;
    // The batch's own value, else the default's; an empty one is no value.
    const auto valueOf = [&](const QString &key) -> std::pair<QString, QString> {
        // The fallback works key by key: a batch that sets only Retries still takes its TimeLimit
        // from the defaults.
        for (const QString &place : {section, BatchOptionKeys::Defaults}) {
            const QString value = m_doc.value(place, key);
            if (!value.isEmpty())
                return {place, value};
        }
        return {};
    };
    const auto read = [&](const QString &key, auto convert, auto &into) {
        const auto [place, value] = valueOf(key);
        // The first unreadable value is the one reported; the options after it keep what
        // BatchOption starts with. A batch's own unreadable value is a fault even where the
        // default's would convert.
        if (value.isEmpty() || option.Fault)
            return;
        QString why;
        if (const auto converted = convert(value, &why))
            into = *converted;
        else
            option.Fault = BatchOption::Unreadable{place, key, value, why};
    };
    read(BatchOptionKeys::Enabled, EnabledValue, option.Enabled);
    read(BatchOptionKeys::TimeLimit, TimeLimitValue, option.TimeLimit);
    read(BatchOptionKeys::Retries, RetriesValue, option.Retries);
    read(BatchOptionKeys::RetryDelay, RetryDelayValue, option.RetryDelay);
    // Off is off, whatever limit it would have had.
    if (!option.Enabled)
        option.Fault.reset();
    return option;
}

OptionsRead ReadBatchOptions(ProfileStore &store)
{
    OptionsRead read;
    read.Path = store.ProfileFilePath(FileNames::OptionsFile);
    // A missing file is no refusal: the result goes back with the status it starts with and no
    // problem text.
    if (read.Path.isEmpty() || !entryExists(read.Path))
        return read;
    const auto refuse = [&](const QString &problem) {
        read.Status = OptionsRead::State::Refused;
        read.Problem = problem;
        return read;
    };
    // A link could switch batches off and on from wherever it points.
    if (const QString why = NotOwnFileReason(read.Path); !why.isEmpty())
        return refuse(why);
    QString problem;
    // A file that changed just now gets a state of its own, so a caller can tell it from a
    // refusal, which carries a reason.
    switch (store.CheckProfileFile(FileNames::OptionsFile, &problem)) {
    case ProfileStore::FileState::Missing:
        return read;
    case ProfileStore::FileState::ChangedJustNow:
        read.Status = OptionsRead::State::ChangedJustNow;
        return read;
    case ProfileStore::FileState::Unreadable:
    case ProfileStore::FileState::Untrusted:
        return refuse(problem);
    case ProfileStore::FileState::Ready:
        break;
    }
    const std::optional<QByteArray> bytes = store.ProfileFileBytes(FileNames::OptionsFile);
    if (!bytes)
        return read; // gone in between
    // Set only once the bytes are in hand, since the file can vanish between the check and the
    // read.
    read.Status = OptionsRead::State::Ready;
    read.Options = BatchOptions::parse(*bytes);
    read.Bytes = *bytes;
    return read;
}

bool WriteBatchOption(ProfileStore &store, const QString &section, const QString &key,
                      const QString &value, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(FileNames::OptionsFile, why);
        return false;
    };
    QString cause;
    if (!store.EnsureSchedulerDirectory(&cause))
        return fail(cause);
    const QString path = store.ProfileFilePath(FileNames::OptionsFile);
    // Each attempt reads the file again and applies the one key to what it finds, so another
    // writer's change is kept, not overwritten with an older text.
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        if (const QString why = NotOwnFileReason(path); !why.isEmpty())
            return fail(why);
        const FileRead current = readWhole(path);
        if (current.error != 0 && current.error != ENOENT)
            return fail(unreadableCause(path, current.error));
        QByteArray bytes;
        // With no file yet, a new one is made of just this section and key, with LF line ends.
        if (!current.opened) {
            bytes = QStringLiteral("[%1]\n%2=%3\n").arg(section, key, value).toUtf8();
        } else {
            const bool marked = current.bytes.startsWith(Utf8Mark);
            IniDocument doc = IniDocument::parse(marked ? current.bytes.mid(3) : current.bytes);
            // False from setValue() is taken as nothing to change, and the call succeeds without a
            // write.
            if (!doc.setValue(section, key, value))
                return true;
            bytes = (marked ? Utf8Mark : QByteArray()) + doc.toBytes();
        }
        FileStamp written;
        // The stamp ties the swap to the version just read; none stands for a file that was
        // missing then.
        switch (ReplaceFileVersion(path, bytes, current.opened ? current.before : std::nullopt,
                                   &written, &cause)) {
        case ReplaceResult::Replaced:
            return true;
        case ReplaceResult::Failed:
            return fail(cause);
        case ReplaceResult::Changed:
            break;
        }
    }
    // Reached when all four attempts found the file changed; the option has not been written.
    return fail(QStringLiteral("it kept changing while it was written"));
}
