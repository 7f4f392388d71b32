// Yardstick for bench_console: the least a Qt program without widgets is. Without an
// argument it idles as --headless does, one timer firing every 65,535 ms; with --quit it
// starts its event loop and ends at once, the bare start and end of a command-line run.
#include <QCoreApplication>
#include <QTimer>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTimer tick;
    tick.start(65535);
    if (argc > 1 && std::strcmp(argv[1], "--quit") == 0)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
