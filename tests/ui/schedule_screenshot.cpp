// Paints the schedule window over a small example directory into a PNG, for the README.
// Usage: schedule_screenshot DIRECTORY OUTPUT.png (DIRECTORY is made afresh).
#include "history/RunHistory.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>

#include <cstdio>

namespace {

class NoMessages final : public MessageSink {
public:
    int show(const QString &, int) override { return Ok; }
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: schedule_screenshot DIRECTORY OUTPUT.png\n", stderr);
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
    ScheduleStatus status(store, &history, clock, messages, nullptr);
    status.showWindow();
    frmSchedule *window = status.window();
    window->resize(1400, 300);
    QApplication::processEvents();
    if (!window->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fputs("schedule_screenshot: could not write the picture\n", stderr);
        return 1;
    }
    return 0;
}
