// Yardsticks for the whole-program tray figures (tray_bench.sh). minimal_tray: the least a
// Qt Widgets program does to sit in the notification area with the same icon.
// minimal_tray_window: the same plus what the program's start-up must show for a moment:
// a main window with a menu bar and three text labels, painted, then hidden.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#ifdef QV_SHOW_WINDOW
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
#ifdef QV_SHOW_WINDOW
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal_tray_window"));
    QMenu *tools = window.menuBar()->addMenu(QStringLiteral("Tools"));
    tools->addAction(QStringLiteral("Editor"));
    tools->addAction(QStringLiteral("Run"));
    window.menuBar()->addMenu(QStringLiteral("About"))->addAction(QStringLiteral("About"));
    auto *labels = new QWidget;
    window.setCentralWidget(labels);
    for (int row = 0; row < 3; ++row)
        (new QLabel(QStringLiteral("Label %1").arg(row), labels))->move(9, 78 + 20 * row);
    window.resize(283, 147);
    window.show();
    window.repaint();
#endif
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/quorvandelith-32.png")));
    tray.setToolTip(QStringLiteral("minimal_tray"));
    tray.show();
#ifdef QV_SHOW_WINDOW
    window.hide();
#endif
    return app.exec();
}
