/*
 * Loads a scheduler directory's batch file and options file into two IniText objects, lets batches
 * be added, copied, removed and moved in memory, and writes both files back as one change. read()
 * has to come first, because save() takes from it the paths, the encoding, the stamps and the
 * contents to compare with. The edits work on lines in memory and touch no file; removing and
 * moving both come down to one list of new numbers applied to both texts. save() encodes the texts
 * before it takes the scan's lock, then replaces the batch file, then the options file, and undoes
 * the first when the second fails.
 */
#include "store/BatchFileEdit.h"

#include "platform/FileLock.h"
#include "store/FileEncoding.h"
#include "store/FileNames.h"
#include "store/FileTrust.h"
#include "store/KeyNames.h"
#include "store/StoreFiles.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <numeric>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

QString pathIn(const QString &directory, const QString &fileName)
{
    // A file that is there under another letter case is preferred, so that a save does not put a
    // second one beside it. The names are joined as they stand, hence the "/" the directory has to
    // end in.
    const QString found = existingMatch(directory, fileName);
    return found.isEmpty() ? directory + fileName : found;
}

// The whole file, or why it cannot be read; a missing one reads as empty.
bool readFile(const QString &path, QByteArray *bytes, std::optional<FileStamp> *stamp,
              QString *error)
{
    const FileRead read = readWhole(path);
    // ENOENT passes as an empty file without a stamp; by the missing stamp save() tells a file it
    // has to create from one it replaces.
    if (read.error != 0 && read.error != ENOENT) {
        *error = unreadableCause(path, read.error);
        return false;
    }
    *bytes = read.bytes;
    *stamp = read.opened ? read.before : std::nullopt;
    return true;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error, where a
    // decoder that keeps state would wait for the rest. Bytes ending in a lone 0xC3 thus give no
    // text, and read() takes them as Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

BatchFileEdit::BatchFileEdit(QString directory) : m_directory(std::move(directory)) {}

bool BatchFileEdit::read(QString *error)
{
    m_batchPath = pathIn(m_directory, FileNames::BatchFile);
    m_optionsPath = pathIn(m_directory, FileNames::OptionsFile);
    if (!readFile(m_batchPath, &m_batchBytes, &m_batchStamp, error))
        return false;
    if (const QString problem = FileEncoding::problem(m_batchBytes); !problem.isEmpty()) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(m_batchPath, problem);
        return false;
    }
    QString text;
    switch (FileEncoding::of(m_batchBytes)) {
    case FileEncoding::Kind::Utf16LE:
        m_encoding = Encoding::Utf16LE;
        // The two bytes cut off are the UTF-16 mark; save() puts it back in front.
        text = FileEncoding::decode(m_batchBytes.mid(2), FileEncoding::Kind::Utf16LE);
        break;
    case FileEncoding::Kind::Utf16BE:
        m_encoding = Encoding::Utf16BE;
        text = FileEncoding::decode(m_batchBytes.mid(2), FileEncoding::Kind::Utf16BE);
        break;
    case FileEncoding::Kind::EightBit: {
        // Latin-1 turns each byte into one character, so untouched text gives the same bytes again
        // in save(). Plain ASCII passes as UTF-8, so such a file can take any character later.
        const std::optional<QString> utf8 = utf8Text(m_batchBytes);
        m_encoding = utf8 ? Encoding::Utf8 : Encoding::Latin1;
        text = utf8 ? *utf8 : QString::fromLatin1(m_batchBytes);
        break;
    }
    }
    m_batches = IniText(text, QStringLiteral("\r\n"));

    // Another's options file could switch batches off and on: not read, not written.
    if (const QString why = NotOwnFileReason(m_optionsPath); !why.isEmpty()) {
        *error = why;
        return false;
    }
    QByteArray optionsBytes;
    if (!readFile(m_optionsPath, &optionsBytes, &m_optionsStamp, error))
        return false;
    // The mark is kept apart from the text, and save() puts it in front again if it was there.
    m_optionsMark = optionsBytes.startsWith(Utf8Mark);
    m_optionsRead = QString::fromUtf8(m_optionsMark ? optionsBytes.mid(3) : optionsBytes);
    m_options = IniText(m_optionsRead, QStringLiteral("\n"));
    return true;
}

int BatchFileEdit::nextNumber(QString *error) const
{
    // The count stops at the first number without a Type, so the number after it is either free or
    // names a section that lacks one. With 255 batches it would be 256, which the scan does not
    // reach.
    const int number = batchCount() + 1;
    const QString section = KeyNames::BatchSection(number);
    if (number > MostBatches) {
        *error = QStringLiteral("The batch file holds %1 batches, the most there can be.")
                     .arg(MostBatches);
        return 0;
    }
    // Fields written into such a section would mix with its leftover keys, and a copy appended
    // under the same name would not be found, since a lookup takes the first section of a name.
    if (m_batches.hasSection(section)) {
        *error = QStringLiteral("The batch file has a [%1] section without a Type, where the "
                                "new batch would go: mend or remove it in the Script Editor "
                                "first.")
                     .arg(section);
        return 0;
    }
    return number;
}

bool BatchFileEdit::add(const BatchFields &fields, QString *error)
{
    // A batch counts by its Type alone, so fields with an empty Type would leave batchCount() as
    // it was.
    const int number = nextNumber(error);
    if (number > 0)
        WriteFields(m_batches, number, fields);
    return number > 0;
}

bool BatchFileEdit::duplicate(int number, QString *error)
{
    // The number is settled before either text changes, so a refusal leaves both as they were.
    const int copy = nextNumber(error);
    if (copy == 0)
        return false;
    const QString section = KeyNames::BatchSection(number);
    const QString copySection = KeyNames::BatchSection(copy);
    m_batches.appendCopy(section, copySection, {KeyNames::LastBatch});
    if (m_options.hasSection(section))
        m_options.appendCopy(section, copySection, {});
    return true;
}

void BatchFileEdit::remove(int number)
{
    // The entry for batch n is its new number, 0 for the one that goes. Removing 2 of 4 gives 1,
    // 0, 2, 3.
    std::vector<int> numbers(static_cast<size_t>(batchCount()));
    for (int n = 1; n <= int(numbers.size()); ++n)
        numbers[size_t(n - 1)] = n < number ? n : n == number ? 0 : n - 1;
    renumber(numbers);
}

void BatchFileEdit::move(int number, int to)
{
    std::vector<int> order(static_cast<size_t>(batchCount()));
    std::iota(order.begin(), order.end(), 1);
    // The iterators below need both numbers inside the list; anything else leaves the order alone.
    if (number < 1 || number > int(order.size()) || to < 1 || to > int(order.size()))
        return;
    order.erase(order.begin() + number - 1);
    order.insert(order.begin() + to - 1, number);
    std::vector<int> numbers(order.size());
    // order lists old numbers by place, while renumber() wants places by old number, so the list
    // is turned round. Moving 1 to 3 among four batches makes order 2, 3, 1, 4 and numbers 3, 1,
    // 2, 4.
    for (int place = 1; place <= int(order.size()); ++place)
        numbers[size_t(order[size_t(place - 1)] - 1)] = place;
    renumber(numbers);
}

void BatchFileEdit::renumber(const std::vector<int> &newNumbers)
{
    // One list for both texts keeps a batch and its options under the same number. A batch without
    // an options section is passed over there.
    m_batches.renumber(newNumbers);
    m_options.renumber(newNumbers);
}

BatchFileEdit::Saved BatchFileEdit::save(QString *error, int lockWaitMs)
{
    const auto fail = [&](const QString &why) {
        *error = why;
        return Saved::Failed;
    };
    QByteArray batchBytes;
    const QString text = m_batches.text();
    switch (m_encoding) {
    case Encoding::Utf8:
        batchBytes = text.toUtf8();
        break;
    case Encoding::Latin1:
        // toLatin1() would put a substitute for a character above 0xFF and lose it silently, so
        // the save is refused. The euro sign, 0x20AC, is such a character; 0xE9 is not.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xff; }))
            return fail(QStringLiteral("%1 is not UTF-8 and is written byte for byte, which "
                                       "holds no character beyond Latin-1; nothing was saved.")
                            .arg(m_batchPath));
        batchBytes = text.toLatin1();
        break;
    case Encoding::Utf16LE:
        batchBytes = FileEncoding::mark(FileEncoding::Kind::Utf16LE).toByteArray() +
                     FileEncoding::encode(text, FileEncoding::Kind::Utf16LE);
        break;
    case Encoding::Utf16BE:
        batchBytes = FileEncoding::mark(FileEncoding::Kind::Utf16BE).toByteArray() +
                     FileEncoding::encode(text, FileEncoding::Kind::Utf16BE);
        break;
    }
    const QString optionsText = m_options.text();
    // Compared as text with what read() decoded, so an options file that no edit altered is not
    // written at all.
    const bool optionsChanged = optionsText != m_optionsRead;
    const QByteArray optionsBytes =
        (m_optionsMark ? Utf8Mark : QByteArray()) + optionsText.toUtf8();

    QString cause;
    if (!makePrivateDirectory(m_directory, &cause))
        return fail(cause);
    if (IsReadOnlyFile(m_batchPath))
        return fail(QStringLiteral("%1 is read-only; nothing was saved.").arg(m_batchPath));
    if (const QString why = NotOwnFileReason(m_optionsPath); optionsChanged && !why.isEmpty())
        return fail(why);

    // The lock file lies in the directory made above, which therefore has to come first.
    FileLock lock(m_directory + FileNames::ScanLock);
    switch (lock.acquire(std::chrono::milliseconds(lockWaitMs))) {
    case FileLock::Outcome::Acquired:
        break;
    case FileLock::Outcome::Busy:
        return fail(QStringLiteral("A scan of the batch file is running its batches; nothing "
                                   "was saved. Save again once it has ended."));
    case FileLock::Outcome::Failed:
        return fail(QStringLiteral("Nothing was saved: ") + LockFailureText(lock));
    }

    // A missing batch file has no stamp and is written even when its text is empty.
    const bool batchChanged = batchBytes != m_batchBytes || !m_batchStamp;
    std::optional<FileStamp> written = m_batchStamp;
    if (batchChanged) {
        FileStamp stamp;
        switch (ReplaceFileVersion(m_batchPath, batchBytes, m_batchStamp, &stamp, &cause)) {
        case ReplaceResult::Replaced:
            written = stamp;
            break;
        case ReplaceResult::Changed:
            return Saved::Changed;
        case ReplaceResult::Failed:
            return fail(cause);
        }
    } else if (StampOf(m_batchPath) != m_batchStamp) {
        // The batch file needs no write, but the options go by its numbering, so they are not
        // saved beside a version that was not read.
        return Saved::Changed;
    }
    if (optionsChanged) {
        FileStamp stamp;
        if (ReplaceFileVersion(m_optionsPath, optionsBytes, m_optionsStamp, &stamp, &cause) !=
            ReplaceResult::Replaced) {
            // Under the lock no scan has seen the batch file's new numbering: take it back.
            QString back;
            // The swap back asks for the stamp of the version just written, so a change made by
            // someone else since then is not overwritten. A batch file that did not exist before
            // is removed instead, and one that was not written counts as restored.
            const bool restored =
                !batchChanged ||
                (m_batchStamp ? ReplaceFileVersion(m_batchPath, m_batchBytes, written, &stamp,
                                                   &back) == ReplaceResult::Replaced
                              : QFile::remove(m_batchPath));
            if (cause.isEmpty())
                cause = QStringLiteral("it changed on disk since it was read");
            return fail(QStringLiteral("%1 could not be written (%2); %3")
                            .arg(m_optionsPath, cause,
                                 restored
                                     ? QStringLiteral("nothing was saved.")
                                     : QStringLiteral("%1 holds the change but the options do not: "
                                                      "check them.")
                                           .arg(m_batchPath)));
        }
        m_optionsStamp = stamp;
        m_optionsRead = optionsText;
    }
    // What was written becomes the base for the next save(), which would otherwise take this one
    // for somebody else's change.
    m_batchBytes = batchBytes;
    m_batchStamp = written;
    return Saved::Saved;
}
