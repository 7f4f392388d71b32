#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// One run of a batch as the history keeps it.
struct RunRecord {
    QString Section;  // "Batch 3"
    QString Type;     // as read
    QString Document; // PathAndDB of an office batch; empty for a command line
    QString Macro;    // ExecuteMacro: the macro name, or the command line
    QDateTime Start;
    QDateTime End;
    QString Failure; // empty for a success
    bool succeeded() const { return Failure.isEmpty(); }
};

// The run history of one scheduler directory, a SQLite database (Qt's QSQLITE driver), so
// that a write is atomic and a second process may read it meanwhile. Bounded: only the last
// KeptRuns runs of each batch stay. The database is opened at first use (its directory is
// made, mode 0700); a history that cannot be opened fails every call with its reason.
// One object per thread.
class RunHistory {
public:
    static constexpr int KeptRuns = 100;
    inline static const QString FileName = QStringLiteral("history.sqlite");

    // directory: where the database lives ("/" added when missing).
    explicit RunHistory(const QString &directory);
    ~RunHistory();
    RunHistory(const RunHistory &) = delete;
    RunHistory &operator=(const RunHistory &) = delete;

    // Where state belongs: $QUORVANDELITH_HOME when set, else
    // ${XDG_STATE_HOME:-$HOME/.local/state}/quorvandelith, ending in "/". Empty when neither
    // gives one.
    static QString DirectoryFromEnvironment();

    QString filePath() const;

    // Adds one run and drops the batch's runs beyond KeptRuns, in one transaction.
    bool record(const RunRecord &run, QString *error = nullptr);
    // The latest run of section (matched without regard to case), if any.
    std::optional<RunRecord> lastRun(const QString &section, QString *error = nullptr);
    // The latest run of every batch, keyed by the case-folded section; one query.
    QHash<QString, RunRecord> lastRuns(QString *error = nullptr);
    // The runs of section, newest first, at most limit.
    std::vector<RunRecord> runs(const QString &section, int limit = KeptRuns,
                                QString *error = nullptr);

    static QString sectionKey(const QString &section) { return section.toCaseFolded(); }

private:
    bool open(QString *error);

    QString m_directory;
    QString m_connection;
    bool m_opened = false;
};
