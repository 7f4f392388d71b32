// How soon a command's failure reaches the desktop's notification service: the real
// windowed program (offscreen, no notification area) over a directory of its own, on a
// private session bus whose org.freedesktop.Notifications is the tests' recording service.
// Its first scan (65.5 s after start) starts one command per batch, each waiting on a FIFO
// of its own; every iteration lets one go, and the command writes the time just before
// it exits 3. Timed from that time to the moment the service's record holds the notification
// that names the batch (looked at every 5 ms). Counters: the median and the largest time in ms. The
// design before was the next scan: up to 65.5 s.
#include "CoreBenchMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int Batches = 20;
// The first scan's time and more for a sanitizer build's start.
constexpr int FirstScanWaitMs = 100000;

// The program, its bus and its notification service, started once.
struct Desktop {
    Desktop();
    ~Desktop();
    QString file(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    QProcess bus;
    QProcess service;
    QProcess program;
    QString error;
};

QString command(const Desktop &d, int n)
{
    return QStringLiteral("sh -c \"touch '%1'; read go < '%2'; date +%s%N > '%3'; exit 3\"")
        .arg(d.file(QStringLiteral("ready%1").arg(n)), d.file(QStringLiteral("go%1").arg(n)),
             d.file(QStringLiteral("stamp%1").arg(n)));
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (done())
            return true;
        QThread::msleep(5);
    }
    return done();
}

Desktop::Desktop()
{
    QFile batch(file(QStringLiteral("Quorvandelith.ini")));
    if (!batch.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("no batch file");
        return;
    }
    for (int n = 1; n <= Batches; ++n) {
        QByteArray section = QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=%2\r\n"
                                            "StartTime=00:00\r\n")
                                 .arg(n)
                                 .arg(command(*this, n))
                                 .toUtf8();
        for (int day = 1; day <= 7; ++day)
            section += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day).toUtf8();
        batch.write(section);
        if (::mkfifo(QFile::encodeName(file(QStringLiteral("go%1").arg(n))).constData(), 0600) !=
            0) {
            error = QStringLiteral("no FIFO");
            return;
        }
    }
    batch.close();

    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!bus.waitForReadyRead(10000)) {
        error = QStringLiteral("no dbus-daemon");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromUtf8(bus.readLine().trimmed()));
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    service.setProcessEnvironment(env);
    service.start(QStringLiteral(QV_NOTIFICATION_SERVICE),
                  {QStringLiteral("--no-watcher"), file(QStringLiteral("notifications.jsonl"))});
    if (!service.waitForReadyRead(10000)) {
        error = QStringLiteral("no notification service");
        return;
    }
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QV_PROGRAM), {});
    if (!program.waitForStarted() ||
        !waitFor([this] { return QFile::exists(file(QStringLiteral("ready%1").arg(Batches))); },
                 FirstScanWaitMs))
        error = QStringLiteral("the first scan did not start the commands");
}

Desktop::~Desktop()
{
    for (QProcess *p : {&program, &service, &bus}) {
        p->terminate();
        if (!p->waitForFinished(10000))
            p->kill();
    }
}

// The service's record of a notification naming batch n, taken the moment it is there.
bool notified(const Desktop &d, int n)
{
    QFile record(d.file(QStringLiteral("notifications.jsonl")));
    return record.open(QIODevice::ReadOnly) &&
           record.readAll().contains(
               QStringLiteral("\"summary\":\"Batch %1 failed\"").arg(n).toUtf8());
}

void BM_FailureToNotification(benchmark::State &state)
{
    Desktop d;
    if (!d.error.isEmpty()) {
        state.SkipWithError(qPrintable(d.error));
        return;
    }
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        if (++n > Batches) {
            state.SkipWithError("more iterations than batches");
            return;
        }
        // Its command waits on the other end.
        QFile go(d.file(QStringLiteral("go%1").arg(n)));
        if (!go.open(QIODevice::WriteOnly) || go.write("go\n") != 3) {
            state.SkipWithError("the command could not be let go");
            return;
        }
        go.close();
        if (!waitFor([&] { return notified(d, n); }, 30000)) {
            state.SkipWithError("no notification within 30 s");
            return;
        }
        const qint64 seenNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
        QFile stamp(d.file(QStringLiteral("stamp%1").arg(n)));
        if (!stamp.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the command wrote no time");
            return;
        }
        const double ms = double(seenNs - stamp.readAll().trimmed().toLongLong()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["failures"] = double(times.size());
}
BENCHMARK(BM_FailureToNotification)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Batches);

} // namespace

QV_BENCHMARK_CORE_MAIN()
