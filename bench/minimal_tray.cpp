// The yardstick for the whole-program tray figures: the least a Qt Widgets program does to
// sit in the notification area with the same icon.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/quorvandelith-32.png")));
    tray.setToolTip(QStringLiteral("minimal_tray"));
    tray.show();
    return app.exec();
}
