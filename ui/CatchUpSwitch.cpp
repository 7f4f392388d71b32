/*
 * Keeps one on/off choice in a checkable action and mirrors it to an ini file. The action's
 * checked state is the only copy held in memory. The constructor reads the stored value before it
 * connects the action; from then on a click and a caller's set() take the same path: check the
 * action, write the file, tell the user if that failed, emit changed.
 */
#include "ui/CatchUpSwitch.h"

#include "platform/MessageSink.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString Key = QStringLiteral("CatchUp");

} // namespace

CatchUpSwitch::CatchUpSwitch(QString settingsFile, MessageSink &messages, QObject *parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_messages(messages),
      m_action(new QAction(QStringLiteral("Catch &Up Missed Runs"), this))
{
    m_action->setObjectName(QStringLiteral("mPopCatchUp"));
    m_action->setCheckable(true);
    m_action->setToolTip(QStringLiteral("A batch whose latest due day was missed runs once"));
    if (!m_settingsFile.isEmpty())
        m_action->setChecked(
            QSettings(m_settingsFile, QSettings::IniFormat).value(Key, false).toBool());
    // Unlike toggled, triggered is not emitted by setChecked(), so set() can check the action
    // without being entered again.
    connect(m_action, &QAction::triggered, this, &CatchUpSwitch::set);
}

bool CatchUpSwitch::isOn() const
{
    return m_action->isChecked();
}

void CatchUpSwitch::set(bool on)
{
    m_action->setChecked(on);
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    if (!m_settingsFile.isEmpty()) {
        QDir().mkpath(QFileInfo(m_settingsFile).absolutePath());
        settings.setValue(Key, on);
        // setValue() only queues the change; without this, status() below could not report a
        // failed write.
        settings.sync();
    }
    if (m_settingsFile.isEmpty() || settings.status() != QSettings::NoError)
        m_messages.show(
            QStringLiteral("Catching up missed runs is %1 until Quorvandelith ends, "
                           "but the choice could not be saved in %2.")
                .arg(on ? QStringLiteral("on") : QStringLiteral("off"),
                     m_settingsFile.isEmpty() ? QStringLiteral("a settings file") : m_settingsFile),
            MessageSink::Exclamation);
    emit changed(on);
}
