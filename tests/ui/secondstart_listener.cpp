// Not a test: a running copy's listener in a process of its own whose descriptor table is
// full (tst_secondstart). Listens for the directory given, fills its table, then after two
// seconds prints how often a timer of its event loop fired meanwhile and the processor time
// it took, and frees the table again. Prints "shown" for each request heard.

#include "ui/SecondStart.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    SecondStartListener listener;
    QString error;
    if (!listener.listen(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&listener, &SecondStartListener::showRequested, [] {
        std::puts("shown");
        std::fflush(stdout);
    });

    // Everything that calls through a vtable first: the sanitizer's checks of such a call
    // need a descriptor of their own.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(100);
    long cpuBefore = 0;
    std::vector<int> filler;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    QTimer::singleShot(2000, [&] {
        std::printf("ticks %d cpu-ms %ld\n", ticks, cpuMs() - cpuBefore);
        std::fflush(stdout);
        for (const int fd : filler)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });

    const rlimit low{64, limit.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;)
        filler.push_back(fd);
    if (errno != EMFILE)
        return 1;
    cpuBefore = cpuMs();
    std::puts("full");
    std::fflush(stdout);
    return app.exec();
}
