/*
 * Builds the list of batches with their days, next due time, missed dates and pending retry,
 * without running anything. ListBatches goes through the sections in number order and turns a
 * value that does not convert into the batch's Fault instead of stopping. The order inside one
 * batch matters: values and options are read first, the fault is settled next, and only an enabled
 * batch without a fault gets its due time, missed dates and retry. The history is optional and is
 * queried as late as possible, its results being kept for the remaining batches.
 */
#include "schedule/BatchListing.h"

#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "schedule/NextDue.h"
#include "schedule/OptionFault.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <QLocale>

QString ListedBatch::RunsIn() const
{
    const QString office = OfficeApplicationFor(Type);
    return office.isEmpty() ? QStringLiteral("command line") : office;
}

QStringList ListedBatch::DayNameList() const
{
    // The C locale keeps the names English whatever language the user has set.
    static const QLocale c = QLocale::c();
    QStringList names;
    // Day 1 asks Qt for 7 and gives "Sun", day 4 asks for 3 and gives "Wed", and day 9 gives "?9".
    for (const int day : Days) {
        // 1 = Sunday; Qt counts 1 = Monday ... 7 = Sunday.
        names << (day >= 1 && day <= 7 ? c.dayName(day == 1 ? 7 : day - 1, QLocale::ShortFormat)
                                       : QStringLiteral("?%1").arg(day));
    }
    return names;
}

QString ListedBatch::DayNames() const
{
    return DayNameList().join(QStringLiteral(", "));
}

std::vector<ListedBatch> ListBatches(ProfileStore &store, RunHistory *history, const QDateTime &now,
                                     QString *historyError)
{
    // Read at the first batch: a file without batches leaves the database unopened.
    std::optional<QHash<QString, RunRecord>> lastRuns;
    QHash<QString, RunRecord> lastScheduled;
    QHash<QString, RunHistory::JobDays> jobDays;
    // Read at the first batch with retries.
    std::optional<QHash<QString, std::vector<RunRecord>>> scheduleRuns;
    // A named object, so the scope lasts until the function returns. An unnamed temporary would
    // end on this line, before the first read.
    const ProfileStore::ReadScope reads(store);
    const auto read = [&](const QString &section, const QString &key) {
        return store.GetProfileValue(section, key, FileNames::BatchFile);
    };
    const OptionsRead options = ReadBatchOptions(store);
    std::vector<ListedBatch> batches;
    for (int n = 1; n <= 255; ++n) {
        ListedBatch batch;
        batch.Number = n;
        batch.Section = KeyNames::BatchSection(n);
        batch.Type = read(batch.Section, KeyNames::Type);
        if (batch.Type.isEmpty())
            break;
        batch.PathAndDB = read(batch.Section, KeyNames::PathAndDB);
        batch.ExecuteMacro = read(batch.Section, KeyNames::ExecuteMacro);
        batch.StartTime = read(batch.Section, KeyNames::StartTime);
        // Once set, the optional counts as loaded even when its hash is empty, so a history that
        // is empty or cannot be read is not queried again for each batch.
        if (!lastRuns) {
            lastRuns = history ? history->lastRuns(historyError) : QHash<QString, RunRecord>();
            if (history) {
                lastScheduled = history->lastScheduledRuns();
                // A local error, so that historyError carries only what lastRuns reported.
                HistoryError error; // unreadable: as without a history
                jobDays = history->jobDays(now.date().addDays(-MissedDaysLooked), &error)
                              .value_or(QHash<QString, RunHistory::JobDays>());
            }
        }
        const auto found = lastRuns->constFind(RunHistory::sectionKey(batch.Section));
        if (found != lastRuns->constEnd())
            batch.LastRun = *found;
        // The last run above is looked up by section alone. Ledger days and retries go by this
        // key, made from section, type, document and macro, so they belong to the job the section
        // holds now.
        const QString jobKey =
            RunHistory::jobKey(batch.Section, batch.Type, RunDocument(batch.Type, batch.PathAndDB),
                               batch.ExecuteMacro);
        const RunHistory::JobDays days = jobDays.value(jobKey);

        const BatchOption option = options.Options.of(batch.Section);
        batch.Enabled = option.Enabled;
        // A limit of zero or less leaves TimeLimit unset, which stands for the default.
        if (option.TimeLimit > 0)
            batch.TimeLimit = option.TimeLimit;
        batch.Retries = option.Retries;
        batch.RetryDelay = option.RetryDelay;
        const auto fault = [&](const Failure &failure, const QString &key, const QString &value) {
            batch.Fault = BatchFault{batch.Section, failure.description(),
                                     BatchFault::where(batch.Section, key, value)};
        };
        const QString lastBatch = read(batch.Section, KeyNames::LastBatch);
        try {
            batch.LastBatch = RoundToByte(NumberFromText(lastBatch));
        } catch (const Failure &failure) {
            fault(failure, KeyNames::LastBatch, lastBatch);
        }
        // A LastBatch that did not convert skips this loop, and a bad day ends it, so of these
        // values the first fault found is the one kept.
        for (int d = 1; d <= 7 && !batch.Fault; ++d) {
            const QString value = read(batch.Section, KeyNames::ExecuteDay(d));
            try {
                const int day = RoundToByte(NumberFromText(value));
                // A 0 closes the list: day values 2, 4, 0, 6 give Days 2 and 4, and the fourth key
                // is not read.
                if (day == 0)
                    break;
                batch.Days.push_back(day);
            } catch (const Failure &failure) {
                fault(failure, KeyNames::ExecuteDay(d), value);
            }
        }
        // The scan reads the options first, and nothing more of a batch that is off.
        if (const std::optional<BatchFault> optionFault = OptionFault(batch.Section, option))
            batch.Fault = optionFault;
        else if (!batch.Enabled)
            batch.Fault.reset();
        // By now an option fault has replaced any value fault, and a batch that is switched off
        // has lost its value fault.
        if (!batch.Fault && batch.Enabled) {
            // A run made by hand is not the day's scheduled run.
            const auto scheduled = lastScheduled.constFind(RunHistory::sectionKey(batch.Section));
            // The start's date stands in when the record has no valid RunDate. Without a scheduled
            // run on record RanToday gets no date at all.
            const std::optional<QDate> lastRunDate =
                scheduled != lastScheduled.constEnd()
                    ? std::optional<QDate>(scheduled->RunDate.isValid() ? scheduled->RunDate
                                                                        : scheduled->Start.date())
                    : std::nullopt;
            // The ledger's word: this very job already started today.
            const bool started = days.Ran.contains(now.date());
            try {
                // A StartTime that does not convert throws here, before any of the results below
                // is set. The handler then asks NextDueTime with 0 in its place whether the days
                // give a due time at all, and records the fault only if they do.
                const qint64 start = StartTimeSeconds(batch.StartTime);
                batch.NextDue =
                    NextDueTime(now, batch.Days, start,
                                started || RanToday(batch.LastBatch, now.date(), lastRunDate));
                batch.Missed = MissedDates(now.date(), batch.Days, start, days.FirstSeen, days.Ran);
                if (history && batch.Retries > 0) {
                    if (!scheduleRuns) {
                        HistoryError error; // unreadable: as without a history
                        scheduleRuns = history
                                           ->scheduleRunsFrom(
                                               now.date().addDays(-RunHistory::LedgerDays), &error)
                                           .value_or(QHash<QString, std::vector<RunRecord>>());
                    }
                    // A job without runs in the ledger is passed on as an empty vector.
                    batch.Retry = RetryOf(scheduleRuns->value(jobKey), batch.Retries,
                                          batch.RetryDelay, now, batch.Days, start);
                }
            } catch (const Failure &failure) {
                // The scan reads it only on the batch's days.
                if (NextDueTime(now, batch.Days, 0, false))
                    fault(failure, KeyNames::StartTime, batch.StartTime);
            }
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}
