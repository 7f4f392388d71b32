#pragma once

#include "platform/Automation.h"
#include "platform/Failure.h"
#include "ui/Tray.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

// Every descendant of parent of type T called name, in the order they were created under
// each parent. Unless there are count of them, the test program ends there as failed.
template <typename T>
QList<T *> namedChildren(const QObject &parent, const QString &name, qsizetype count)
{
    const QList<T *> found = parent.findChildren<T *>(name);
    if (found.size() != count)
        qFatal("%s has %d %s named \"%s\", not %d", qPrintable(parent.objectName()),
               int(found.size()), T::staticMetaObject.className(), qPrintable(name), int(count));
    return found;
}

// The one descendant of parent of type T called name, as namedChildren() finds it.
template <typename T> T *namedChild(const QObject &parent, const QString &name)
{
    return namedChildren<T>(parent, name, 1).first();
}

// Records every add, modify and delete with the record as it was passed, and whether the
// window named in it was visible at that moment.
class RecordingNotifyIcon final : public NotifyIcon {
public:
    struct Call {
        int message;
        NotifyIconData data;
        bool windowVisible;
    };
    bool Shell_NotifyIconA(int message, const NotifyIconData &data) override
    {
        const auto *widget = dynamic_cast<const QWidget *>(data.hWnd);
        calls.append({message, data, widget && widget->isVisible()});
        return true;
    }
    QList<int> messages() const
    {
        QList<int> out;
        for (const Call &call : calls)
            out << call.message;
        return out;
    }
    QList<Call> calls;
};

// An application object that writes the calls it gets, and its release, into a log.
class LoggingApp final : public AutomationObject {
public:
    LoggingApp(QString name, std::shared_ptr<QStringList> log, QString failQuitWith = {})
        : m_name(std::move(name)), m_log(std::move(log)), m_failQuitWith(std::move(failQuitWith))
    {
    }
    ~LoggingApp() override { m_log->append(QStringLiteral("release ") + m_name); }
    Variant call(const QString &member, const VariantList &args) override
    {
        QStringList rendered;
        for (const Variant &arg : args)
            rendered << (arg.type() == Variant::Type::Int16 ? QStringLiteral("Int16 ")
                                                            : QStringLiteral("other ")) +
                            arg.toString();
        m_log->append(QStringLiteral("%1.%2(%3)").arg(m_name, member, rendered.join(u',')));
        if (!m_failQuitWith.isEmpty())
            throw Failure(m_failQuitWith);
        return {};
    }
    Variant get(const QString &, const VariantList &) override { return {}; }
    void put(const QString &, const VariantList &, const Variant &) override {}

private:
    QString m_name;
    std::shared_ptr<QStringList> m_log;
    QString m_failQuitWith;
};
