#pragma once

#include <QIcon>
#include <QString>

#include <array>
#include <cstring>
#include <functional>

// The notification-area icon, as a record passed whole to add, modify and delete calls.
// Widget-free: the window that receives the mouse messages is reached through TrayWindow.

namespace Tray {
// Shell_NotifyIconA messages.
constexpr int NIM_ADD = 0;
constexpr int NIM_MODIFY = 1;
constexpr int NIM_DELETE = 2;
// uFlags bits.
constexpr quint32 NIF_MESSAGE = 1;
constexpr quint32 NIF_ICON = 2;
constexpr quint32 NIF_TIP = 4;
// Mouse messages that arrive through the callback.
constexpr int WM_MOUSEMOVE = 512;
constexpr int WM_LBUTTONDOWN = 513;
constexpr int WM_LBUTTONUP = 514;
constexpr int WM_LBUTTONDBLCLK = 515;
constexpr int WM_RBUTTONDOWN = 516;
constexpr int WM_RBUTTONUP = 517;
constexpr int WM_MBUTTONUP = 520;
// The tip field's width in bytes, its terminating NUL included.
constexpr int TipBytes = 64;
} // namespace Tray

// Receives the mouse messages of its tray icon.
class TrayWindow {
public:
    virtual ~TrayWindow() = default;
    virtual void trayCallback(int mouseMessage) = 0;
};

struct NotifyIconData {
    quint32 cbSize = 0;
    TrayWindow *hWnd = nullptr;
    quint32 uID = 0;
    quint32 uFlags = 0;
    quint32 uCallbackMessage = 0;
    QIcon hIcon;
    // ANSI text, always NUL-terminated.
    std::array<char, Tray::TipBytes> szTip{};

    // Stores the tip in the local 8-bit encoding, cut to the longest whole-character prefix
    // that leaves room for the NUL (63 bytes), so the field is never left unterminated.
    void setTip(const QString &text)
    {
        QByteArray bytes = text.toLocal8Bit();
        for (qsizetype chars = text.size(); bytes.size() >= Tray::TipBytes; --chars)
            bytes = text.left(chars).toLocal8Bit();
        szTip.fill('\0');
        std::memcpy(szTip.data(), bytes.constData(), size_t(bytes.size()));
    }
    QString tip() const { return QString::fromLocal8Bit(szTip.data()); }
};

// Shell_NotifyIconA: adds, modifies or deletes the icon that data describes. Returns whether
// the notification area took the request; callers may ignore it.
class NotifyIcon {
public:
    virtual ~NotifyIcon() = default;
    virtual bool Shell_NotifyIconA(int message, const NotifyIconData &data) = 0;
};

// What the tray shows beyond the icon record: a mark on the icon while the last run of some
// batch failed, a greyed icon while the scheduler is deactivated, a second tooltip line
// under the record's tip, and desktop notifications.
class TrayNotices {
public:
    virtual ~TrayNotices() = default;
    virtual void setMarks(bool failed, bool deactivated) = 0;
    virtual void setDetail(const QString &secondLine) = 0;
    // A notification about batch ("Batch 3", the first it names; may be empty); it goes
    // through the desktop's notification service where there is one, with or without a
    // notification area.
    virtual void notify(const QString &title, const QString &body, const QString &batch) = 0;
    // Called with its batch when the user clicks a notification.
    virtual void setNoticeClicked(std::function<void(const QString &batch)> clicked) = 0;
    // Whether a notification area shows the icon now: without one the user cannot reach the
    // program through it.
    virtual bool present() const = 0;
};
