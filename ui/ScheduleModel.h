#pragma once

#include "overview/ScheduleOverview.h"

#include <QAbstractTableModel>
#include <QDateTime>

// The batches of an Overview as table rows, in the scan's order, with the columns --list
// shows and the checker's problems. A last run that failed is red, its text the tooltip; so is
// the next-due text of a batch that a fault keeps from running.
// The days are told short: "every day", "Mon–Fri" for three or more following days, else
// "Mon, Wed"; the tooltip lists a shortened list in full.
class ScheduleModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, RunsIn, What, Days, Start, NextDue, LastRun, Problems, ColumnCount };
    // The section ("Batch 3") of a row, under this role in every column.
    static constexpr int SectionRole = Qt::UserRole + 1;

    explicit ScheduleModel(QObject *parent = nullptr);

    // Replaces the rows; now is the time the next-due texts are told against.
    void setOverview(Overview overview, const QDateTime &now);
    const Overview &overview() const { return m_overview; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString text(const ListedBatch &batch, int column) const;

    Overview m_overview;
    QDateTime m_now;
};
