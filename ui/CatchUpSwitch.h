#pragma once

#include <QObject>
#include <QString>

class MessageSink;
class QAction;

// Catching up missed runs as the desktop program's user meets it: a checkable tray menu item
// (mPopCatchUp, "Catch &Up Missed Runs"), off until chosen, remembered across starts in
// settingsFile (an ini file, key CatchUp). A choice that cannot be saved still holds until
// the program ends, and messages says so.
class CatchUpSwitch final : public QObject {
    Q_OBJECT
public:
    // messages must outlive it.
    CatchUpSwitch(QString settingsFile, MessageSink &messages, QObject *parent = nullptr);

    QAction *action() const { return m_action; }
    bool isOn() const;

public slots:
    void set(bool on);

signals:
    void changed(bool on);

private:
    QString m_settingsFile;
    MessageSink &m_messages;
    QAction *m_action;
};
