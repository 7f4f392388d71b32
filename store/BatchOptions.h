#pragma once

#include "store/IniDocument.h"

#include <QString>

#include <optional>

class ProfileStore;

// The scheduler's own options per batch, in FileNames::OptionsFile beside the batch file,
// which the batch file's format never sees. UTF-8, ini-shaped and read by the batch file's
// rules (IniDocument.h: names without regard to letter case, the first section and key of
// a name counting, ";" comments, one pair of enclosing quotes taken off): a section per
// batch named as in the batch file ("[Batch 3]") and [Defaults] for every batch, whose
// values a batch's own section overrides key by key. Keys, the interface users and scripts
// write:
// - Enabled: true/false, yes/no, on/off or 1/0 (letter case aside). A batch that is off is
//   skipped by the scan; the batches after it are not.
// - TimeLimit: whole seconds one run of the batch may take, 1 to 31,622,400 (366 days); 0
//   or absent: the default (QUORVANDELITH_MACRO_TIMEOUT for an office macro).
// - Retries: how many times a scheduled or caught-up run that failed runs again on its
//   date, 0 to 100; 0 or absent: none.
// - RetryDelay: whole minutes from a failed run's end to its retry, 0 to 10080 (a week);
//   0 or absent: at the next scan.
// An empty value counts as absent.
namespace BatchOptionKeys {
inline const QString Defaults = QStringLiteral("Defaults");
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString TimeLimit = QStringLiteral("TimeLimit");
inline const QString Retries = QStringLiteral("Retries");
inline const QString RetryDelay = QStringLiteral("RetryDelay");
} // namespace BatchOptionKeys

// What a value of the file means; none for one that cannot be read. The runtime's text for
// why goes to *why ("Type mismatch", or "Overflow" for a number out of range).
std::optional<bool> EnabledValue(const QString &value, QString *why = nullptr);
std::optional<int> TimeLimitValue(const QString &value, QString *why = nullptr);
std::optional<int> RetriesValue(const QString &value, QString *why = nullptr);
std::optional<int> RetryDelayValue(const QString &value, QString *why = nullptr);

namespace BatchOptionLimits {
inline constexpr int MostTimeLimit = 366 * 86400; // seconds
inline constexpr int MostRetries = 100;
inline constexpr int MostRetryDelay = 7 * 1440; // minutes
} // namespace BatchOptionLimits

// The options of one batch.
struct BatchOption {
    bool Enabled = true;
    int TimeLimit = 0; // seconds; 0: the default
    int Retries = 0;
    int RetryDelay = 0; // minutes; 0: at the next scan

    // The value that decides a key and cannot be read: the batch is not run (neither
    // switched on nor off, nor run without the limit it was meant to have). None for a batch
    // that is off.
    struct Unreadable {
        QString Section; // "Batch 3" or "Defaults", as the file spells it
        QString Key;
        QString Value;
        QString Why; // "Type mismatch", "Overflow"
    };
    std::optional<Unreadable> Fault;
};

// The options file's text, parsed.
class BatchOptions {
public:
    BatchOptions() = default;
    static BatchOptions parse(const QByteArray &bytes);

    // The options of batch section ("Batch 3"): [Defaults], then its own section over it.
    BatchOption of(const QString &section) const;

private:
    IniDocument m_doc;
};

// The options file of a store's directory, judged and read as the scan needs it.
struct OptionsRead {
    enum class State {
        Ready,          // read (Options holds it)
        Missing,        // no such file: every batch has the defaults
        ChangedJustNow, // its text keeps changing: it may be half written
        Refused,        // not to be trusted or not readable: Problem names it and the fix
    };
    State Status = State::Missing;
    BatchOptions Options;
    QByteArray Bytes; // the file as read, when Ready
    QString Path;
    QString Problem;
};

// Reads the options file with the batch file's care (ProfileStore::CheckProfileFile: found
// without regard to letter case, waited for a moment while another writer changes it, not
// another user's nor writable by others) and more: never through a link, and only a
// regular file of this user's (NotOwnFileReason). Inside a ReadScope, the scope's look.
OptionsRead ReadBatchOptions(ProfileStore &store);

// Sets key of section in the options file of store's directory to value, creating the
// directory, the file (with LF line ends) and the section as needed and leaving every other
// line as it was. Written whole through a temporary file and an atomic swap that takes only
// the version read (FileReplace.h), never through a link nor into a file that the read
// would refuse. Returns false and sets *error (when given) on failure.
bool WriteBatchOption(ProfileStore &store, const QString &section, const QString &key,
                      const QString &value, QString *error = nullptr);
