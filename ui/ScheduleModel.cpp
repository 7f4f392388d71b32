/*
 * Presents an Overview as table rows, one per batch. setOverview() swaps in a whole new data set
 * together with the time to judge it by, and data() answers from that copy until the next call.
 * Cell texts come from text(), while data() itself decides tooltips and colours; each coloured
 * cell also has a tooltip, because both hang on the same conditions.
 */
#include "ui/ScheduleModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <set>

namespace {

// The days as the table shows them: "every day" for all seven, "Mon–Fri" for three or more
// following days, else as --list names them ("Mon, Wed").
QString daysText(const ListedBatch &batch)
{
    const std::vector<int> &days = batch.Days;
    // A day outside 1 to 7 rules out the short forms, so such a list is left to DayNames(). An
    // empty list passes this test but matches neither short form, and ends at DayNames() too.
    const bool valid =
        std::all_of(days.begin(), days.end(), [](int day) { return day >= 1 && day <= 7; });
    if (!valid)
        return batch.DayNames();
    // Counted through a set, so neither order nor a repeated day matters here.
    if (std::set<int>(days.begin(), days.end()).size() == 7)
        return QStringLiteral("every day");
    // Each day must be one more than the day before it: 1,2,3,4,5 becomes "Mon–Fri", while 6,7,1
    // does not count as following because 1 is not 7 + 1. The minimum of three days also keeps
    // first() and last() below off an empty list.
    bool following = days.size() >= 3;
    for (size_t i = 1; i < days.size() && following; ++i)
        following = days[i] == days[i - 1] + 1;
    const QStringList names = batch.DayNameList();
    return following ? names.first() + QChar(0x2013) + names.last() : batch.DayNames();
}

} // namespace

ScheduleModel::ScheduleModel(QObject *parent) : QAbstractTableModel(parent) {}

void ScheduleModel::setOverview(Overview overview, const QDateTime &now)
{
    // A full reset makes attached views drop their indexes and selection, so whoever needs a row
    // to stay chosen must choose it again afterwards.
    beginResetModel();
    m_overview = std::move(overview);
    m_now = now;
    endResetModel();
}

int ScheduleModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent must give 0.
    return parent.isValid() ? 0 : int(m_overview.Batches.size());
}

int ScheduleModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ScheduleModel::text(const ListedBatch &batch, int column) const
{
    switch (column) {
    case Number:
        return QString::number(batch.Number);
    case RunsIn:
        return batch.RunsIn();
    case What:
        return WhatText(batch);
    case Days:
        return daysText(batch);
    case Start:
        return batch.StartTime;
    case NextDue:
        return DueText(m_overview, batch, m_now);
    case LastRun: {
        // The failure's text and the missed dates are the tooltip.
        const QString missed = batch.Missed.empty()
                                   ? QString()
                                   : QStringLiteral(", %1 missed").arg(batch.Missed.size());
        // This test must come before the lines below, which dereference LastRun and so count on a
        // failed batch having one.
        if (!LastRunFailed(batch))
            return LastRunText(batch) + missed;
        return RunStampText(batch.LastRun->Start) +
               (batch.LastRun->State == RunState::Interrupted ? QStringLiteral(" INTERRUPTED")
                                                              : QStringLiteral(" FAILED")) +
               missed;
    }
    case Problems:
        return batch.Problems.join(QStringLiteral("; "));
    default:
        return {};
    }
}

QVariant ScheduleModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row or column, so the upper bounds are all that is left to
    // check before indexing Batches.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const ListedBatch &batch = m_overview.Batches[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return text(batch, index.column());
    case Qt::ToolTipRole:
        if (index.column() == LastRun && (LastRunFailed(batch) || !batch.Missed.empty())) {
            QStringList tip;
            if (LastRunFailed(batch))
                tip << FailureWithOutput(*batch.LastRun);
            if (!batch.Missed.empty())
                tip << MissedText(batch);
            return tip.join(u'\n');
        }
        // One problem to a line here, where the cell joins them with "; ".
        if (index.column() == Problems && !batch.Problems.isEmpty())
            return batch.Problems.join(u'\n');
        if (index.column() == NextDue && batch.Fault)
            return FaultText(batch);
        if (index.column() == What)
            return WhatText(batch);
        // Comparing the two texts tells whether the cell was shortened: "Mon–Fri" gets the full
        // list as its tooltip, "Mon, Wed" gets none.
        if (index.column() == Days && daysText(batch) != batch.DayNames())
            return batch.DayNames();
        return {};
    case Qt::ForegroundRole:
        if ((index.column() == LastRun && LastRunFailed(batch)) ||
            (index.column() == NextDue && batch.Fault))
            return QBrush(QColor(Qt::red));
        if (index.column() == Problems && !batch.Problems.isEmpty())
            return QBrush(QColor(0xa0, 0x60, 0x00));
        return {};
    case SectionRole:
        return batch.Section;
    default:
        return {};
    }
}

QVariant ScheduleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Must stay in the order of the Column enum, which indexes it.
    static const char *const names[ColumnCount] = {"#",     "Runs in",  "What",     "Days",
                                                   "Start", "Next due", "Last run", "Problems"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QString();
}
