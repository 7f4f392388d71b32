#pragma once

#include <QString>

#include <memory>
#include <optional>

// Reading and writing single values of the scheduler's ini files, which live in one
// directory (the scheduler's, standing in for the Windows directory) and are named without
// a directory. One store per directory; the program makes one at start and passes it down.
//
// Files are matched in that directory without regard to letter case, so
// "quorvandelith.ini" and "Quorvandelith.ini" are one file; a new file gets the
// spelling it was asked for. Parsed files are kept in memory and checked against the
// file on disk at every call (its stamp, and its bytes while the stamp is too recent to
// tell), so an edit made between two calls is seen; inside a ReadScope reads check each
// file only once. Safe to call from several threads.
//
// Other writers (the user's editor, a sync tool, another copy of the program) share the
// files without a lock. Against them a write guarantees:
// - It is based on the file as it is at that moment and replaces exactly that version: the
//   file's identity, size, times, owner and mode are compared right before the new file is
//   swapped in and again on the file the swap took out, and the file is held under a lease
//   meanwhile, so that an editor opening it to write in place is seen too. When another writer
//   came in, its file is put back and the write starts again from a fresh read (a few times,
//   then it gives up). A save by rename is therefore never lost, nor one written in place.
// - A file whose text another writer changed within the last half second (and that got no
//   rename, mode change or time set since, which come once a text is complete) may be
//   between two writes of one save: it is not written over. A write, and CheckProfileFile,
//   wait a little over that half second for it to settle, watching its stamp, and read it
//   once it has; a file that keeps changing is given up on (CheckProfileFile tells a scan,
//   so that the scan leaves it alone this time).
// - A write that would have to add a section that the reads of that file found is not made:
//   the file was rewritten under us, and the next reads see its new text.
// What cannot be guaranteed without a lock that editors take: where no lease can be had (a
// file of another user, NFS), a writer that opened the file just before the swap and writes
// into it after; anywhere, one held up inside its open call for just the moment of the swap.
// Such a writer writes into the replaced file, and that text is lost. A change within one
// tick of a coarse file-system clock that keeps the size can pass unseen, and a file system
// without an atomic swap (renameat2 RENAME_EXCHANGE) gets the checks before a plain rename.
// An editor that truncates in place can always be read mid-write; such a read is never
// written back over its file.
//
// Files are read and written in their own encoding (IniDocument.h): a UTF-16 file with its
// byte-order mark stays UTF-16 with that mark. A file that is UTF-16 without the mark
// (FileEncoding::problem) is not guessed at: it reads as a file that cannot be read.
class ProfileStore {
public:
    // A store over directory ("/" is added when missing), the program's being
    // SchedulerPlaces::batchDirectory. The empty text gives a store
    // without a directory: every read gives the empty text and every write fails.
    // Removes the temporary files of ours that a killed process left in the directory
    // (named like a file of ours with "." and six letters or digits after it, older than a
    // minute).
    explicit ProfileStore(const QString &directory);
    ~ProfileStore();
    ProfileStore(const ProfileStore &) = delete;
    ProfileStore &operator=(const ProfileStore &) = delete;

    // The value of key in section of fileName, trimmed of blanks and cut to its first 499
    // characters. The empty text when the file, the section or the key is missing, when the
    // value is empty, and when the file cannot be read.
    QString GetProfileValue(const QString &section, const QString &key, const QString &fileName);

    // Sets key in section of fileName to value, creating the file (and the directory, mode
    // 0700), the section and the key as needed; every other line keeps its exact bytes. A key
    // is written as IniDocument::keyAsWritten gives it, so that any text is one key and a
    // later write replaces it. The file is replaced whole through a temporary file and an
    // atomic swap, keeping its owner, group and mode, so no reader ever sees it half written
    // (see above for other writers). A write that would leave the value as it is does not
    // touch the file; inside a ReadScope, one that would leave it as the scope's reads saw it
    // does not even look at the disk. A file that is not writable is not written. Returns
    // false and sets *error (when given) to a description when the write fails, and
    // *fileInFlux (when given) to whether that was because another writer was changing the
    // file.
    bool SetProfileValue(const QString &section, const QString &key, const QString &value,
                         const QString &fileName, QString *error = nullptr,
                         bool *fileInFlux = nullptr);

    enum class FileState {
        Ready,          // a readable file that no one else may change, as complete as can be told
        Missing,        // no file of that name (reads give the empty text)
        ChangedJustNow, // its text kept changing: it may be half written
        Unreadable,     // a name that gives no readable file: no permission, a directory, a
                        // link to nothing, a link loop, UTF-16 without its byte-order mark
        Untrusted,      // another user may change the file or the directory (see FileTrust.h)
    };
    // The state of fileName as a scan must know it before it runs anything, waiting a moment
    // for a file being changed (see above); for all but Ready, Missing and ChangedJustNow,
    // *problem (when given) names the file and the cause, for Untrusted the fix too. Inside a
    // ReadScope, the reads that follow use what this check read.
    FileState CheckProfileFile(const QString &fileName, QString *problem = nullptr);

    // The whole of fileName as GetProfileValue reads it (inside a ReadScope, as the scope's
    // reads saw it, without another look at the disk); nullopt when the file is missing or
    // cannot be read as one of ours.
    std::optional<QByteArray> ProfileFileBytes(const QString &fileName);

    // The store's directory, ending in "/"; empty for a store without one. Not created here.
    QString WindowsDirectoryPath() const;

    // The full path of fileName in the directory: the existing file whose name matches
    // without regard to case (the exact spelling preferred), else the path a new file of
    // that name would get. Empty when there is no directory.
    QString ProfileFilePath(const QString &fileName);
    // Whether directory has fileName (found as ProfileFilePath finds it), without a store:
    // a look that neither caches nor clears the directory's stale temporary files.
    static bool HasProfileFile(const QString &directory, const QString &fileName);

    // The run log is ours alone, as the command lines in it may carry passwords: a new one
    // is made mode 0600, and a write keeps none of the group's and others' bits. This takes
    // them off the run log as it stands, when it is a regular file of this user's; the text
    // that says so when it did ("The run log PATH was open to other users (mode 0644); it is
    // now yours alone (mode 0600): ..."), else the empty text.
    QString MakeRunLogPrivate();

    // Creates the directory (mode 0700, parents as mkdir -p makes them) if it is missing.
    // Returns false and sets *error (when given) on failure.
    bool EnsureSchedulerDirectory(QString *error = nullptr);

    // How often this store has opened a file to read it (for the benchmarks).
    qint64 fileReads() const;

    // While one of these lives, GetProfileValue checks each file against the disk at its
    // first read only and trusts it afterwards: a stretch of reads with nothing in between
    // that could change the file costs one check instead of one per key. Writes always check
    // the disk, and keep the trusted copy up to date. Scopes nest; the outermost one counts.
    // The store must outlive its scopes.
    class ReadScope {
    public:
        explicit ReadScope(ProfileStore &store);
        ~ReadScope();
        ReadScope(const ReadScope &) = delete;
        ReadScope &operator=(const ReadScope &) = delete;

    private:
        ProfileStore &m_store;
    };

private:
    struct Cache;
    const QString m_directory;
    const std::unique_ptr<Cache> m_cache;
};
