/*
 * Keeps the tray icon's picture, tip and marks in members and paints them onto a QSystemTrayIcon
 * that exists only between add and delete. Records and setters change the members and redraw
 * through one method, which does nothing while there is no icon, so what is set early appears at
 * the next add. Notices go to the notification service first; its fallback callback comes back
 * here and picks the balloon or stderr.
 */
#include "ui/SystemTrayIcon.h"

#include "ui/ProgramIcon.h"

#include <cstdio>

int TrayMessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return Tray::WM_LBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
        return Tray::WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return Tray::WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
        return Tray::WM_MBUTTONUP;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return Tray::WM_MOUSEMOVE;
}

SystemTrayIcon::SystemTrayIcon()
    : m_notices([this](const QString &title, const QString &body, const QString &batch) {
          showWithoutService(title, body, batch);
      })
{
}

SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::Shell_NotifyIconA(int message, const NotifyIconData &data)
{
    switch (message) {
    case Tray::NIM_ADD: {
        if (m_icon)
            return false;
        m_icon = std::make_unique<QSystemTrayIcon>();
        apply(data);
        // The window is fixed at add and a later modify does not change it, so it must outlive the
        // icon. The icon is the context of both connections, so deleting it ends them.
        if (data.uFlags & Tray::NIF_MESSAGE) {
            TrayWindow *window = data.hWnd;
            QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                             [window](QSystemTrayIcon::ActivationReason reason) {
                                 if (window)
                                     window->trayCallback(TrayMessageFor(reason));
                             });
        }
        QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, m_icon.get(), [this] {
            if (m_noticeClicked)
                m_noticeClicked(m_balloonBatch);
        });
        m_icon->show();
        // False here still leaves the icon added, so modify and delete work on it; the false of a
        // second add changes nothing.
        return QSystemTrayIcon::isSystemTrayAvailable();
    }
    case Tray::NIM_MODIFY:
        if (!m_icon)
            return false;
        apply(data);
        return true;
    case Tray::NIM_DELETE:
        if (!m_icon)
            return false;
        m_icon->hide();
        m_icon.reset();
        return true;
    default:
        return false;
    }
}

void SystemTrayIcon::apply(const NotifyIconData &data)
{
    // A field whose flag is unset keeps its last value: uFlags 4 changes the tip alone, 6 the icon
    // and the tip.
    if (data.uFlags & Tray::NIF_ICON)
        m_baseIcon = data.hIcon;
    if (data.uFlags & Tray::NIF_TIP)
        m_tip = data.tip();
    show();
}

void SystemTrayIcon::show()
{
    if (!m_icon)
        return;
    m_icon->setIcon(TrayStateIcon(m_baseIcon, m_failed, m_deactivated));
    m_icon->setToolTip(m_detail.isEmpty() ? m_tip : m_tip + u'\n' + m_detail);
}

void SystemTrayIcon::setMarks(bool failed, bool deactivated)
{
    if (failed == m_failed && deactivated == m_deactivated)
        return;
    m_failed = failed;
    m_deactivated = deactivated;
    show();
}

void SystemTrayIcon::setDetail(const QString &secondLine)
{
    if (secondLine == m_detail)
        return;
    m_detail = secondLine;
    show();
}

void SystemTrayIcon::notify(const QString &title, const QString &body, const QString &batch)
{
    m_notices.notify(title, body, batch);
}

void SystemTrayIcon::showWithoutService(const QString &title, const QString &body,
                                        const QString &batch)
{
    if (present()) {
        // One balloon at a time: a new one takes the place of the last.
        m_balloonBatch = batch;
        // A click on the balloon comes back as messageClicked.
        m_icon->showMessage(title, body, QSystemTrayIcon::Critical, 15000);
        return;
    }
    // Line breaks in the body become "; ", so a body of two lines, a and b, prints as "a; b".
    std::fprintf(stderr, "quorvandelith: %s: %s\n", qPrintable(title),
                 qPrintable(QString(body).replace(u'\n', QStringLiteral("; "))));
}

void SystemTrayIcon::setNoticeClicked(std::function<void(const QString &batch)> clicked)
{
    // Copied first and moved second: balloon clicks use this copy, clicks on the service's
    // notifications the other. The reverse order would copy from a function already moved away.
    m_noticeClicked = clicked;
    m_notices.setClicked(std::move(clicked));
}

bool SystemTrayIcon::present() const
{
    return m_icon && QSystemTrayIcon::isSystemTrayAvailable();
}
