#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class MessageSink;
class QAction;

// Whether the desktop session starts the program at login, as its XDG autostart entries
// quorvandelith.desktop decide it: the user's own (in <user config>/autostart) when there is
// one, else the first of the system's (in <system config>/autostart, e.g. the package's in
// /etc/xdg/autostart). An entry starts the program unless it says Hidden=true or
// X-GNOME-Autostart-enabled=false; one that starts it with --autostart (the package's) does so
// only while the user has a batch file.
class StartAtLogin {
public:
    // userConfig: $XDG_CONFIG_HOME; systemConfig: $XDG_CONFIG_DIRS in their order; program:
    // what the user's entry starts; hasBatchFile: whether the user has one now (none given:
    // an --autostart entry counts as starting the program).
    StartAtLogin(QString userConfig, QStringList systemConfig, QString program,
                 std::function<bool()> hasBatchFile = {});
    // The environment's places, and this program's own path.
    static StartAtLogin fromEnvironment();

    bool enabled() const;
    // Changes the user's own entry only, so that enabled() gives on: removes it where the
    // system's entry then decides as wished, else writes one that starts the program or,
    // against a system entry, one that says Hidden=true. False, with *error saying why, when
    // it cannot be written or removed.
    bool setEnabled(bool on, QString *error);

    QString userEntry() const;

private:
    QString systemEntry() const;
    bool hasBatchFile() const;

    QString m_userConfig;
    QStringList m_systemConfig;
    QString m_program;
    std::function<bool()> m_hasBatchFile;
};

// "Start at login" as the user meets it: a checkable tray menu item (mPopStartAtLogin,
// "Start at &Login") and the schedule window's box, checked as the entry stands whenever
// refresh() reads it; a change that fails is told through messages. entry's files are the
// user's own: nothing else of the desktop is touched.
class StartAtLoginSwitch final : public QObject {
    Q_OBJECT
public:
    // messages must outlive it.
    StartAtLoginSwitch(StartAtLogin entry, MessageSink &messages, QObject *parent = nullptr);

    QAction *action() const { return m_action; }
    bool isOn() const;

public slots:
    // Reads the entry again and checks the item as it stands.
    void refresh();
    // Changes the entry; emits changed with how it stands then, failed or not.
    void set(bool on);

signals:
    void changed(bool on);

private:
    StartAtLogin m_entry;
    MessageSink &m_messages;
    QAction *m_action;
};
