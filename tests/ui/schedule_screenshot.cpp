// Paints the README's pictures into OUTPUT-DIRECTORY: the schedule window over a small
// example directory (schedule-window.png), the same on a desktop without a notification area
// (schedule-window-no-tray.png), and the tray icon at the sizes panels give it, plain, with
// the failure mark, greyed, and both (tray-icon.png).
// Usage: schedule_screenshot DIRECTORY OUTPUT-DIRECTORY (DIRECTORY is made afresh).
#include "history/RunHistory.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"
#include "ui/ProgramIcon.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"
#include "ui/StartAtLogin.h"
#include "ui/Tray.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {

class NoMessages final : public MessageSink {
public:
    int show(const QString &, int) override { return Ok; }
};

// A notification area that is there or not, and shows nothing.
class StillTray final : public TrayNotices {
public:
    explicit StillTray(bool present) : m_present(present) {}
    void setMarks(bool, bool) override {}
    void setDetail(const QString &) override {}
    void notify(const QString &, const QString &, const QString &) override {}
    void setNoticeClicked(std::function<void(const QString &)>) override {}
    bool present() const override { return m_present; }

private:
    bool m_present;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The schedule window as it opens on a 1280 x 800 screen under a 28-pixel panel.
bool paintSchedule(ScheduleStatus &status, const QString &png)
{
    status.showWindow();
    frmSchedule *window = status.window();
    window->placeOn(QRect(0, 28, 1280, 772));
    QApplication::processEvents();
    const bool written = window->grab().save(png);
    window->close();
    QApplication::processEvents();
    return written;
}

// A row for each state, a column for each size, on the light grey of a panel.
bool paintTrayIcons(const QString &png)
{
    const QList<int> sides{16, 22, 24, 32, 48};
    constexpr int Gap = 12;
    const int cell = sides.last() + Gap;
    QImage strip(cell * int(sides.size()) + Gap, cell * 4 + Gap, QImage::Format_ARGB32);
    strip.fill(QColor(0xe8, 0xe8, 0xe8));
    QPainter painter(&strip);
    for (int row = 0; row < 4; ++row) {
        const QIcon icon = TrayStateIcon(ProgramIcon(), row & 1, row & 2);
        for (int column = 0; column < int(sides.size()); ++column) {
            const int side = sides[column];
            const QPoint place(Gap + column * cell + (cell - Gap - side) / 2,
                               Gap + row * cell + (cell - Gap - side));
            painter.drawPixmap(place, icon.pixmap(QSize(side, side), 1.0));
        }
    }
    painter.end();
    return strip.save(png);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: schedule_screenshot DIRECTORY OUTPUT-DIRECTORY\n", stderr);
        return 2;
    }
    const QString directory = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir(directory).removeRecursively();
    QDir().mkpath(directory + QStringLiteral("/Reports"));
    writeFile(directory + QStringLiteral("/Reports/weekly.odt"), "");
    writeFile(directory + QStringLiteral("/Reports/sales.ods"), "");
    const QString batches = QStringLiteral(
        "[Batch 1]\r\nType=MSWordVBA\r\nPathAndDB=%1/Reports/weekly.odt\r\n"
        "ExecuteMacro=Standard.Report.Weekly\r\nStartTime=07:30\r\nExecuteDay 1=2\r\n"
        "ExecuteDay 2=4\r\nExecuteDay 3=6\r\nLastBatch=4\r\n"
        "[Batch 2]\r\nType=MSExcelVBA\r\nPathAndDB=%1/Reports/sales.ods\r\n"
        "ExecuteMacro=Standard.Sales.Refresh\r\nStartTime=17:00\r\nExecuteDay 1=2\r\n"
        "ExecuteDay 2=3\r\nExecuteDay 3=4\r\nExecuteDay 4=5\r\nExecuteDay 5=6\r\n"
        "[Batch 3]\r\nType=DOS\r\nExecuteMacro=/opt/backup/nightly.sh --full\r\n"
        "StartTime=02:00\r\nExecuteDay 1=1\r\nExecuteDay 2=4\r\nLastBatch=4\r\n"
        "[Batch 4]\r\nType=Excel\r\nExecuteMacro=Standard.Budget.Close\r\nStartTime=18:00\r\n"
        "ExecuteDay 1=6\r\n");
    writeFile(directory + u'/' + FileNames::BatchFile, batches.arg(directory).toLocal8Bit());

    // Wednesday morning: the report ran, the backup failed, the rest is still to come.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30));
    RunHistory history(directory);
    const QString report = directory + QStringLiteral("/Reports/weekly.odt");
    history.record({QStringLiteral("Batch 1"),
                    QStringLiteral("MSWordVBA"),
                    report,
                    QStringLiteral("Standard.Report.Weekly"),
                    now.addSecs(-7200),
                    now.addSecs(-7170),
                    {}});
    // The backup ran on Sunday, and the user tried it by hand on Monday. Begun and finished,
    // as commands' runs are, to keep their exit status and output.
    const auto recordCommand = [&history](const RunRecord &run) {
        HistoryError error;
        history.finish(history.begin(run, BootTime{}, &error), run, &error);
    };
    RunRecord backup{QStringLiteral("Batch 3"),
                     QStringLiteral("DOS"),
                     {},
                     QStringLiteral("/opt/backup/nightly.sh --full"),
                     now.addDays(-3).addSecs(-27000),
                     now.addDays(-3).addSecs(-27000 + 754),
                     {}};
    backup.ExitStatus = 0;
    backup.Output = "nightly: 18342 files, 2.4 GB to /mnt/backup\nnightly: done\n";
    recordCommand(backup);
    backup.Start = now.addDays(-2).addSecs(12600);
    backup.End = backup.Start.addSecs(65);
    backup.ExitStatus = 3;
    backup.Failure = QStringLiteral("exit status 3");
    backup.Output = "nightly: /mnt/backup is not mounted\n";
    backup.Trigger = QStringLiteral("manual");
    recordCommand(backup);
    history.record({QStringLiteral("Batch 3"),
                    QStringLiteral("DOS"),
                    {},
                    QStringLiteral("/opt/backup/nightly.sh --full"),
                    now.addSecs(-27000),
                    now.addSecs(-27000),
                    QStringLiteral("File not found: /opt/backup/nightly.sh")});

    ProfileStore store(directory);
    ManualClock clock(now);
    NoMessages messages;
    StartAtLoginSwitch startAtLogin(
        StartAtLogin(directory + QStringLiteral("/config"), {}, QStringLiteral("quorvandelith")),
        messages);
    const QString out = QString::fromLocal8Bit(argv[2]) + u'/';
    StillTray tray(true);
    ScheduleStatus status(store, &history, clock, messages, &tray);
    status.setStartAtLogin(&startAtLogin);
    StillTray noTray(false);
    ScheduleStatus withoutTray(store, &history, clock, messages, &noTray);
    withoutTray.setStartAtLogin(&startAtLogin);
    if (!paintSchedule(status, out + QStringLiteral("schedule-window.png")) ||
        !paintSchedule(withoutTray, out + QStringLiteral("schedule-window-no-tray.png")) ||
        !paintTrayIcons(out + QStringLiteral("tray-icon.png"))) {
        std::fputs("schedule_screenshot: could not write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
