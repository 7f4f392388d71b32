#pragma once

#include "store/BatchFileText.h"
#include "store/FileReplace.h"

#include <QString>

#include <optional>

// A change to the batches of a scheduler's directory, as a form makes it: the batch file and
// its options file read once, changed in memory, and saved together.
//
// The batch file is the one the scan reads (found without regard to letter case, a new one
// named FileNames::BatchFile), read and written in its own encoding: UTF-16 of its byte order
// after its mark, else UTF-8, else byte for byte as Latin-1; a new one is UTF-8 with CR LF.
// The options file is UTF-8 (its mark kept), LF in a new one. Lines no change touches keep
// their bytes.
//
// Batches are renumbered so that the scan finds [Batch 1] ... without a gap, and their
// sections in the options file go with them. LastBatch is the batch file's one bookkeeping
// key: a duplicate leaves it out. A counter (PropertyValue N=i41) is what the macro gets, so a
// duplicate starts from the count as it stands.
class BatchFileEdit {
public:
    // directory ends in "/".
    explicit BatchFileEdit(QString directory);

    // Reads both files; false and *error (the file and why) when either cannot be read. A
    // missing file reads as empty.
    bool read(QString *error);
    // The batch file as read: its stamp (none when missing).
    const std::optional<FileStamp> &stamp() const { return m_batchStamp; }
    const QString &batchPath() const { return m_batchPath; }

    IniText &batches() { return m_batches; }
    const IniText &batches() const { return m_batches; }
    IniText &options() { return m_options; }
    const IniText &options() const { return m_options; }
    int batchCount() const { return BatchCount(m_batches); }

    // The changes the form's buttons make. Each leaves the scan's numbering without a gap.
    // A new batch or a copy takes the number after the last; false (and *error) when a
    // section of that name stands in the file already without a Type.
    bool add(const BatchFields &fields, QString *error);
    bool duplicate(int number, QString *error);
    void remove(int number);
    // Batch number takes the place `to`, those between moving one step.
    void move(int number, int to);

    enum class Saved {
        Saved,   // both files hold the change
        Changed, // the batch file is not what read() read: nothing was written
        Failed,  // *error says why; both files are as they were
    };
    // Writes both files under the scan's lock (FileNames::ScanLock), so that a scan reads the
    // two before the change or the two after it, each whole: the batch file first, through a
    // temporary file and an atomic swap that takes only the version read, then the options
    // file (only when its text changed); when the options file cannot be written, the batch
    // file is put back. A scan that holds the lock longer than lockWaitMs is waited for no
    // longer: Failed.
    Saved save(QString *error, int lockWaitMs = 3000);

    // The number a new batch or copy gets, or 0 (and *error) when there is none.
    int nextNumber(QString *error) const;

private:
    void renumber(const std::vector<int> &newNumbers);

    QString m_directory;
    QString m_batchPath;
    QString m_optionsPath;
    std::optional<FileStamp> m_batchStamp;
    std::optional<FileStamp> m_optionsStamp;
    QByteArray m_batchBytes;
    QString m_optionsRead; // the options text as read, to tell whether it changed
    IniText m_batches;
    IniText m_options;
    enum class Encoding { Utf8, Latin1, Utf16LE, Utf16BE };
    Encoding m_encoding = Encoding::Utf8;
    bool m_optionsMark = false;
};
