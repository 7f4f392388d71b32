/*
 * Keeps a mostly hidden window behind a tray icon and turns timer ticks and menu choices into
 * signals; scans, the script editor and the schedule are only requested here, not carried out.
 * load() adds the icon from TrayIconData, and the same structure later serves to change its tip
 * and to remove it. Mouse messages then reach trayCallback(), which restores the window or opens
 * the popup menu. Closing has two stages: closeEvent() takes down the icon and timer, then
 * checkProgramEnd() announces the end once no other window is open.
 */
#include "ui/frmQuorvandelith.h"

#include "platform/DateTimeText.h"
#include "platform/Twips.h"
#include "schedule/ScanInterval.h"
#include "ui/ProgramIcon.h"
#include "ui/frmAbout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace {

// The menu captions name what a click will do, so Deactivate shows while Timer1 runs. The tips
// name the present state and end in a space because stamp() is appended.
const QString Deactivate = QStringLiteral("Deactivate Quorvandelith");
const QString Activate = QStringLiteral("Activate Quorvandelith");
const QString ActivatedTip = QStringLiteral("Quorvandelith is Activated at: ");
const QString DeactivatedTip = QStringLiteral("Quorvandelith is Deactivated at: ");

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

// A window that keeps the program alive once the main window has gone.
bool keepsProgramOpen(const QWidget *widget, const QWidget *mainWindow)
{
    if (widget == mainWindow || !widget->isWindow() || !widget->isVisible())
        return false;
    const Qt::WindowType type = widget->windowType();
    // Short-lived window types do not count. QSystemTrayIconSys is Qt's internal tray icon widget
    // on some platforms; it is matched by name because its class is private, and while visible it
    // would otherwise hold the program open.
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop &&
           type != Qt::SplashScreen && !widget->inherits("QSystemTrayIconSys");
}

} // namespace

frmQuorvandelith::frmQuorvandelith(NotifyIcon &tray, const Clock &clock, QWidget *parent)
    : QMainWindow(parent), m_tray(tray), m_clock(clock)
{
    setObjectName(QStringLiteral("frmQuorvandelith"));
    setWindowTitle(QStringLiteral("Quorvandelith"));
    setWindowIcon(ProgramIcon());
    // A utility window gets no taskbar button; it keeps its sizable border and boxes.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // The menu bar and the labels wait for the first restore: laying out text is most of a
    // widget program's memory, and a tray program may never be opened.
    buildPopupMenu();
    resize(TwipsSize(4248, 2208));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(ScanIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &frmQuorvandelith::scanRequested);
    Timer1->start();
}

frmQuorvandelith::~frmQuorvandelith()
{
    if (m_unloaded && !m_ended)
        qApp->removeEventFilter(this);
    // The About box has no parent, so Qt does not delete it along with this window. The pointer is
    // already null if the box was closed and destroyed earlier.
    if (m_about)
        delete m_about.data();
}

void frmQuorvandelith::buildPopupMenu()
{
    // Never on the menu bar: it only pops up from the tray icon.
    mPopupSys = new QMenu(QStringLiteral("&Systray"), this);
    mPopupSys->setObjectName(QStringLiteral("mPopupSys"));
    mPopDisable = mPopupSys->addAction(Deactivate);
    mPopDisable->setObjectName(QStringLiteral("mPopDisable"));
    mPopRestore = mPopupSys->addAction(QStringLiteral("&Restore"));
    mPopRestore->setObjectName(QStringLiteral("mPopRestore"));
    mPopSchedule = mPopupSys->addAction(QStringLiteral("&Schedule"));
    mPopSchedule->setObjectName(QStringLiteral("mPopSchedule"));
    mPopExit = mPopupSys->addAction(QStringLiteral("&Exit"));
    mPopExit->setObjectName(QStringLiteral("mPopExit"));
    connect(mPopDisable, &QAction::triggered, this, &frmQuorvandelith::toggleScheduler);
    connect(mPopRestore, &QAction::triggered, this, &frmQuorvandelith::restore);
    connect(mPopSchedule, &QAction::triggered, this, &frmQuorvandelith::scheduleRequested);
    // close() delivers a close event even to a hidden window, so Exit takes the same path through
    // closeEvent() as the close box.
    connect(mPopExit, &QAction::triggered, this, &QWidget::close);
    connect(mPopupSys, &QMenu::aboutToShow, this, &frmQuorvandelith::trayMenuAboutToShow);
}

void frmQuorvandelith::addTrayAction(QAction *action)
{
    // Successive calls keep their order, between Schedule and Exit. insertAction() does not take
    // ownership, so the action stays with its owner.
    mPopupSys->insertAction(mPopExit, action);
}

void frmQuorvandelith::buildContents()
{
    // mnuTools doubles as the "already built" mark, which lets restore() call this every time.
    if (mnuTools)
        return;
    mnuTools = menuBar()->addMenu(QStringLiteral("Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuScriptEditor = mnuTools->addAction(QStringLiteral("ScriptEditor"));
    mnuScriptEditor->setObjectName(QStringLiteral("mnuScriptEditor"));
    mnuRunBatch = mnuTools->addAction(QStringLiteral("Run Batch"));
    mnuRunBatch->setObjectName(QStringLiteral("mnuRunBatch"));
    mnuSchedule = mnuTools->addAction(QStringLiteral("Schedule"));
    mnuSchedule->setObjectName(QStringLiteral("mnuSchedule"));
    mnuAbout = menuBar()->addMenu(QStringLiteral("About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuAboutQV = mnuAbout->addAction(QStringLiteral("About"));
    mnuAboutQV->setObjectName(QStringLiteral("mnuAboutQV"));

    connect(mnuScriptEditor, &QAction::triggered, this, &frmQuorvandelith::scriptEditorRequested);
    // Shares the timer's signal but not its state, so a batch can be run while the scheduler is
    // deactivated.
    connect(mnuRunBatch, &QAction::triggered, this, &frmQuorvandelith::scanRequested);
    connect(mnuSchedule, &QAction::triggered, this, &frmQuorvandelith::scheduleRequested);
    connect(mnuAboutQV, &QAction::triggered, this, &frmQuorvandelith::showAbout);

    buildLabels();
}

void frmQuorvandelith::buildLabels()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    const QSize clientSize = TwipsSize(4248, 2208);
    client->setMinimumSize(clientSize);
    setCentralWidget(client);

    const auto label = [client](const char *name, const char *caption, int top) {
        auto *l = new QLabel(QString::fromLatin1(caption), client);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(TwipsRect(132, top, 3996, 264));
        return l;
    };
    lblStartTime = label("lblStartTime", "Start Time", 1176);
    lblEndTime = label("lblEndTime", "End Time", 1452);
    lblUsedTime = label("lblUsedTime", "Used Time", 1764);
    // Captions that a scan wrote before the window was first restored.
    for (int i = 0; i < int(m_captions.size()); ++i)
        if (!m_captions[size_t(i)].isNull())
            labelFor(Label(i))->setText(m_captions[size_t(i)]);

    // The menu bar takes its height from inside the window, so it is added to keep the client area
    // at full size. The window has grown since load() centred it, hence the second centring.
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());
    centreOnScreen(this);
}

void frmQuorvandelith::load()
{
    centreOnScreen(this);
    show();
    // Paints at once instead of waiting for the event loop, which does not run before hide()
    // below.
    repaint();

    TrayIconData.cbSize = 88;
    TrayIconData.hWnd = this;
    TrayIconData.uID = 1;
    TrayIconData.uFlags = Tray::NIF_MESSAGE | Tray::NIF_ICON | Tray::NIF_TIP;
    TrayIconData.uCallbackMessage = Tray::WM_MOUSEMOVE;
    TrayIconData.hIcon = windowIcon();
    TrayIconData.setTip(ActivatedTip + stamp());
    m_tray.Shell_NotifyIconA(Tray::NIM_ADD, TrayIconData);

    hide();
}

void frmQuorvandelith::trayCallback(int mouseMessage)
{
    switch (mouseMessage) {
    case Tray::WM_LBUTTONUP:
    case Tray::WM_LBUTTONDBLCLK:
        restore();
        break;
    case Tray::WM_RBUTTONUP:
        activateWindow();
        // popup() returns immediately; the chosen action arrives later through its triggered
        // signal.
        mPopupSys->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void frmQuorvandelith::restore()
{
    buildContents();
    // Clears the minimised state that remains after changeEvent() has hidden the window; otherwise
    // show() would bring it back minimised.
    setWindowState(Qt::WindowNoState);
    show();
    raise();
    activateWindow();
}

void frmQuorvandelith::toggleScheduler()
{
    const bool activate = !Timer1->isActive();
    if (activate)
        Timer1->start();
    else
        Timer1->stop();
    mPopDisable->setText(activate ? Deactivate : Activate);
    TrayIconData.setTip((activate ? ActivatedTip : DeactivatedTip) + stamp());
    show();
    m_tray.Shell_NotifyIconA(Tray::NIM_MODIFY, TrayIconData);
    hide();
    emit activationChanged(activate);
}

void frmQuorvandelith::showAbout()
{
    if (!m_about) {
        // Without a parent the box is a window in its own right and can outlive the main window's
        // close. Deletion on close resets the QPointer, so the next call builds a new box.
        m_about = new frmAbout;
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->showCentred();
}

QLabel *frmQuorvandelith::labelFor(Label label) const
{
    // The labels are null until buildLabels() has run, and setCaption() relies on that to decide
    // whether to store the text.
    return label == Label::StartTime ? lblStartTime
           : label == Label::EndTime ? lblEndTime
                                     : lblUsedTime;
}

void frmQuorvandelith::setCaption(Label label, const QString &caption)
{
    QLabel *target = labelFor(label);
    if (!target) {
        // Only the latest caption for each label is kept.
        m_captions[size_t(label)] = caption;
        return;
    }
    target->setText(caption);
    // A batch holds the thread while it runs; show its start now.
    if (target->isVisible())
        target->repaint();
}

void frmQuorvandelith::setMousePointer(int pointer)
{
    if (pointer == Hourglass)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

QString frmQuorvandelith::stamp() const
{
    // The clock is read once for both parts. Two readings around midnight could pair the old date
    // with 00:00:00.
    const QDateTime now = m_clock.now();
    return DateText(now) + u' ' + TimeText(now);
}

void frmQuorvandelith::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_unloaded)
        return;
    // Set before the signal goes out, so a further close, even one made by a slot of unloaded(),
    // does not repeat the clean-up.
    m_unloaded = true;
    m_tray.Shell_NotifyIconA(Tray::NIM_DELETE, TrayIconData);
    Timer1->stop();
    mPopupSys->hide();
    emit unloaded();

    // Another window still open keeps the program running until it closes too.
    qApp->installEventFilter(this);
    // Covers the case where no other window is open and no later event would trigger the check.
    // With the About box open, this check returns early, and closing that box triggers the next
    // one through the event filter.
    QTimer::singleShot(0, this, &frmQuorvandelith::checkProgramEnd);
}

bool frmQuorvandelith::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the event before the window has handled it, when a closing window may still
    // count as visible, so the check is put off to the event loop. Closing can queue several
    // checks; m_ended makes those after the last window harmless.
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        QTimer::singleShot(0, this, &frmQuorvandelith::checkProgramEnd);
    return QMainWindow::eventFilter(watched, event);
}

void frmQuorvandelith::checkProgramEnd()
{
    if (m_ended)
        return;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget *widget : windows)
        if (keepsProgramOpen(widget, this))
            return;
    m_ended = true;
    qApp->removeEventFilter(this);
    emit programEnded();
}

void frmQuorvandelith::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Restoring also raises a state change, but isMinimized() is then false and the window stays
    // visible.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        hide();
}

frmAbout *frmQuorvandelith::about() const
{
    return m_about.data();
}
