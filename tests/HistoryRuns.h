#pragma once

#include "history/RunHistory.h"

#include <QtTest>

#include <vector>

// Runs of every kind a history holds, as the scan and the watcher write them (begin, then
// finish once ended), oldest first, on Monday 2 March 2026 from 08:00, one batch each
// (Batch 1 to 4): an office run that failed, with texts beyond ASCII; a manual command run
// with a tab, quotes and backslashes in its command line and output holding a NUL byte, bytes
// that are no UTF-8, CRLF and a terminal's escape; a command killed by a signal, without an exit
// status; and a run begun by this process and not ended, without an end. Returns them as a read
// should give them back.
inline std::vector<RunRecord> WriteRunsOfEveryKind(RunHistory &history)
{
    const QDateTime monday(QDate(2026, 3, 2), QTime(8, 0));
    const auto command = [&](int batch, int minutes, const QString &failure) {
        const QDateTime start = monday.addSecs(60 * minutes);
        return RunRecord{QStringLiteral("Batch %1").arg(batch),
                         QStringLiteral("DOS"),
                         QString(),
                         QStringLiteral("job.sh"),
                         start,
                         start.addSecs(5),
                         failure};
    };
    std::vector<RunRecord> runs{
        {QStringLiteral("Batch 1"), QStringLiteral("MSWordVBA"),
         QStringLiteral("/home/jürgen/Berichte/Ω März.odt"), QStringLiteral("Standard.Modul1.Main"),
         monday, monday.addSecs(90), QStringLiteral("Fehler: Division durch Null – 😀")},
        command(2, 1, QStringLiteral("exit status 3")),
        command(3, 2, QStringLiteral("killed by signal 9 (Killed)")),
        command(4, 3, QString()),
    };
    runs[1].Macro = QStringLiteral("printf 'a\tb \"q\" \\\\'");
    runs[1].ExitStatus = 3;
    runs[1].Output = QByteArray("first\0second\xff\xfe\r\n\x1b[1mlast", 24);
    runs[1].Trigger = QStringLiteral("manual");
    runs[2].Signal = 9;
    runs[3].End = QDateTime();
    runs[3].State = RunState::Running;
    HistoryError error;
    for (RunRecord &run : runs) {
        run.Id = history.begin(run, BootTime{"history-runs", 1000}, &error);
        if (run.State == RunState::Ended)
            history.finish(run.Id, run, &error);
        run.RunDate = run.Start.date();
        if (run.Trigger.isEmpty())
            run.Trigger = QStringLiteral("schedule");
    }
    [&] { QVERIFY2(!error, qPrintable(error.text)); }();
    return runs;
}
