#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

// Where a run stands.
enum class RunState {
    Ended,       // it ended; Failure says how
    Running,     // its start is recorded and the process that started it still runs
    Interrupted, // its start is recorded, and the process that started it ended before its end was
};

// One run of a batch as the history keeps it.
struct RunRecord {
    QString Section;  // "Batch 3"
    QString Type;     // as read
    QString Document; // PathAndDB of an office batch; empty for a command line
    QString Macro;    // ExecuteMacro: the macro name, or the command line
    QDateTime Start;
    QDateTime End;   // invalid unless State is Ended
    QString Failure; // empty for a success; for an interrupted run, what is known of it
    RunState State = RunState::Ended;
    QDate RunDate{}; // the day the run counts for; Start's date when not given
    qint64 Id = 0;   // the ledger's row, once recorded
    // How a command line ended, as its watcher saw it: the exit status or the signal that
    // ended it, and the last 64 KiB of its output (stdout and stderr as written).
    std::optional<int> ExitStatus{};
    std::optional<int> Signal{};
    QByteArray Output{};
    // What started the run: "schedule" (also when empty), "manual" (a user's run now, which
    // the ledger does not count), "catch-up" (the schedule's run for a missed date, which
    // counts for RunDate), "timer" (an engine outside fired it) or "retry" (a failed one of
    // those run again, for the same RunDate).
    QString Trigger{};
    bool succeeded() const { return State == RunState::Ended && Failure.isEmpty(); }
};

// "running", "succeeded", "failed" or "interrupted".
QString RunStateName(const RunRecord &run);

// What went wrong with the history, as a scan must treat it.
struct HistoryError {
    enum class Kind {
        None,
        Busy,       // another process holds the database longer than the wait allows
        Unwritable, // it cannot be written: read-only, not ours, full, no such directory, ...
    };
    Kind kind = Kind::None;
    QString text;
    explicit operator bool() const { return kind != Kind::None; }
};

// The run history of one scheduler directory, a SQLite database in WAL mode with full
// syncs (written through Qt's QSQLITE driver, read through SQLite's own interface), so that
// a committed write survives a crash at any moment and a second process may read meanwhile.
// It is the ledger that decides whether a batch ran on a date: the scan records a run's
// start durably (begin) before it starts the run, and its end (finish) after. Bounded: each
// new row drops its batch's runs beyond the last KeptRuns, but never the ledger's own rows
// (see begin), and cuts the output of all but its batch's last WholeOutputRuns runs to their
// last OlderOutputBytes.
//
// The database is opened at first use. Its directory is made (mode 0700) when missing and
// must be one that no other user may change; the database and its companion files
// (-wal, -shm, -journal) must be regular files of this user's, and are never followed
// through a link. They are private to their owner whatever the directory and the umask: the
// database is made with mode 0600 (SQLite gives its companions its mode), and one that others
// could read is made private, which notice() tells once. A database without write bits is
// read-only, also for root. A database that SQLite finds damaged (not a database, corrupt)
// is moved aside as "history.sqlite.corrupt-<yyyyMMdd-hhmmss>" and a new one started;
// notice() tells it once. After any failure the connection is closed, so that the next call
// opens the file afresh and a repaired file works without a restart.
// One object per thread.
class RunHistory {
public:
    static constexpr int KeptRuns = 100;
    static constexpr int WholeOutputRuns = 20;
    static constexpr qsizetype OlderOutputBytes = 2048;
    // The days before a row's date whose runs of the schedule stay whatever their number: the
    // days a catch-up may still claim.
    static constexpr int LedgerDays = 7;
    inline static const QString FileName = QStringLiteral("history.sqlite");

    // How the history is opened. ReadOnly, for commands that only look: nothing on disk is
    // made, moved, mended, upgraded or changed, and no companion file is created; a missing
    // history reads as empty, a read-only one reads, a damaged one is an error, one of an
    // older version is read as it stands. Its writing functions fail.
    enum class Access { ReadWrite, ReadOnly };

    // directory: where the database lives ("/" added when missing), the program's being
    // SchedulerPlaces::stateDirectory.
    explicit RunHistory(const QString &directory, Access access = Access::ReadWrite);
    ~RunHistory();
    RunHistory(const RunHistory &) = delete;
    RunHistory &operator=(const RunHistory &) = delete;

    QString filePath() const;
    // Why no history can be written on this machine (Qt's SQLite driver is missing, so no
    // run can be recorded and the scan runs nothing); empty when it can.
    static QString missingDriver();

    // The identity of a job as the ledger knows it: the section (without regard to case)
    // with its Type, document and macro or command line, so that a batch edited into
    // another job is a new one.
    static QString jobKey(const QString &section, const QString &type, const QString &document,
                          const QString &macro);
    static QString jobKey(const RunRecord &run)
    {
        return jobKey(run.Section, run.Type, run.Document, run.Macro);
    }
    static QString sectionKey(const QString &section) { return section.toCaseFolded(); }

    // The ledger.
    //
    // Records, committed and synced, that run (Section, Type, Document, Macro, Start, RunDate
    // and Trigger) starts now, made by this process at boot time `boot`. Returns the row's id,
    // or 0 with *error set; the run must not start then, since it could not be told later
    // that it ran. The batch's rows beyond the last KeptRuns go, except rows still under way
    // and the schedule's rows (not manual) that the ledger may still ask about: those dated
    // from LedgerDays before the earlier of run's RunDate and Start on (later dates too, as a
    // clock set wrong leaves them), and those made in this boot within LedgerDays + 1 days of
    // running time, whatever their date.
    qint64 begin(const RunRecord &run, const BootTime &boot, HistoryError *error);
    // Completes the row begun as id with how the run ended: End, Failure (empty for a
    // success), and a command's ExitStatus, Signal and Output.
    bool finish(qint64 id, const RunRecord &ended, HistoryError *error);
    // The rows of ids (those that exist), for a look at how runs under way have ended.
    std::vector<RunRecord> runsById(const QList<qint64> &ids, HistoryError *error);
    // The jobs that the schedule started on date, as far as the ledger knows: every row
    // of a run begun for that date, whatever became of it. A row made earlier in this boot
    // is dated by the running time since it was made, seen from now and boot, whenever that
    // disagrees with its own date by more than ClockStepTolerance: so a run made while the
    // wall clock was set wrong counts for the day on which it really ran, in the wall
    // clock's present reckoning. Rows of other boots keep their own date.
    std::optional<QSet<QString>> jobsStartedOn(const QDate &date, const QDateTime &now,
                                               const BootTime &boot, HistoryError *error);
    static constexpr qint64 ClockStepToleranceMs = 10 * 60 * 1000;
    // Marks every begun row whose process has ended as interrupted and returns them (the
    // rows of this process and of processes still running stay as they are).
    std::vector<RunRecord> settleInterrupted(HistoryError *error);
    // Moves each end that a command's watcher could not record in its row, and left beside
    // the database in a file of its own (FileName + ".late-ID"), into that row ("ended with
    // exit status 5; recorded late" as its failure; a success stays one), and removes the
    // file. Returns what to tell of each: "Batch 1: backup.sh: ended with exit status 5;
    // recorded late"; an end whose row is gone (the history was moved aside) or that cannot
    // be read, which is removed too; a file that is not a regular file of this user's, which
    // is left as it is (Lasting) and not read.
    struct LateEndNotice {
        QString Text;
        bool Lasting = false; // told again at each call while the file stays
    };
    std::vector<LateEndNotice> settleLateEnds(HistoryError *error);

    // What the ledger knows of a job's days: the date a scan first saw it (invalid when
    // none has), and the dates the schedule ran it for (manual runs do not count).
    struct JobDays {
        QDate FirstSeen;
        QSet<QDate> Ran;
    };
    // Every known job's days, keyed by jobKey, with the dates of runs from `from` on.
    std::optional<QHash<QString, JobDays>> jobDays(const QDate &from, HistoryError *error);
    // Records that a scan saw jobs on date; a job seen before keeps its first date.
    bool noteSeen(const QStringList &jobs, const QDate &date, HistoryError *error);
    // The schedule's runs (not manual) that count for `from` or a later date, keyed by
    // jobKey, each job's oldest first: what a retry is decided by.
    std::optional<QHash<QString, std::vector<RunRecord>>> scheduleRunsFrom(const QDate &from,
                                                                           HistoryError *error);

    // Adds one whole run (begun and ended) and trims the batch's runs as begin does, in one
    // transaction.
    bool record(const RunRecord &run, QString *error = nullptr);
    // The latest run of section (matched without regard to case), if any.
    std::optional<RunRecord> lastRun(const QString &section, QString *error = nullptr);
    // The latest run of every batch, keyed by the case-folded section; one query.
    QHash<QString, RunRecord> lastRuns(QString *error = nullptr);
    // The same among the runs the schedule made, leaving out manual runs.
    QHash<QString, RunRecord> lastScheduledRuns(QString *error = nullptr);
    // The runs of every batch, newest first, at most limit.
    std::vector<RunRecord> allRuns(int limit, QString *error = nullptr);
    // The runs of section, newest first, at most limit.
    std::vector<RunRecord> runs(const QString &section, int limit = KeptRuns,
                                QString *error = nullptr);

    // What happened to the database that its user should hear of once (a damaged file
    // moved aside, files made private); empty when nothing did. Cleared by the call.
    QString takeNotice();

private:
    // The rows that "SELECT ... FROM runs " + rest gives, with values bound in order.
    // atMost: how many rows there can be, if known, so that the list never moves as it grows.
    // withOutput false: the records without their output (empty), for reads that never show it.
    std::vector<RunRecord> select(const QString &rest, const QVariantList &values, QString *error,
                                  qsizetype atMost = 0, bool withOutput = true);
    struct Database;
    std::unique_ptr<Database> m_db;
};
