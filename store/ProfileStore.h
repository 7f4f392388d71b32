#pragma once

#include <QString>

#include <memory>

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
class ProfileStore {
public:
    // A store over directory ("/" is added when missing). The empty text gives a store
    // without a directory: every read gives the empty text and every write fails.
    explicit ProfileStore(const QString &directory);
    ~ProfileStore();
    ProfileStore(const ProfileStore &) = delete;
    ProfileStore &operator=(const ProfileStore &) = delete;

    // The scheduler's directory as the environment names it, ending in "/":
    // $QUORVANDELITH_HOME when set, else ${XDG_CONFIG_HOME:-$HOME/.config}/quorvandelith.
    // The empty text when neither variable gives one. Read once, at start.
    static QString DirectoryFromEnvironment();

    // The value of key in section of fileName, trimmed of blanks and cut to its first 499
    // characters. The empty text when the file, the section or the key is missing, when the
    // value is empty, and when the file cannot be read.
    QString GetProfileValue(const QString &section, const QString &key, const QString &fileName);

    // Sets key in section of fileName to value, creating the file (and the directory, mode
    // 0700), the section and the key as needed; every other line keeps its exact bytes. The
    // file is replaced whole through a temporary file and a rename, keeping its permissions,
    // so no reader ever sees it half written. A write that would leave the value as it is
    // does not touch the file. A file that is not writable is not written. Returns false and
    // sets *error (when given) to a description when the write fails.
    bool SetProfileValue(const QString &section, const QString &key, const QString &value,
                         const QString &fileName, QString *error = nullptr);

    // The store's directory, ending in "/"; empty for a store without one. Not created here.
    QString WindowsDirectoryPath() const;

    // The full path of fileName in the directory: the existing file whose name matches
    // without regard to case (the exact spelling preferred), else the path a new file of
    // that name would get. Empty when there is no directory.
    QString ProfileFilePath(const QString &fileName);

    // Creates the directory (mode 0700, parents as mkdir -p makes them) if it is missing.
    // Returns false and sets *error (when given) on failure.
    bool EnsureSchedulerDirectory(QString *error = nullptr);

    // How often this store has read a file from disk (for the benchmarks).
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
