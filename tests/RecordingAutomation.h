#pragma once

#include "platform/Automation.h"
#include "platform/Failure.h"
#include "platform/StatusDisplay.h"

#include <QStringList>
#include <memory>
#include <vector>

// A recording double of the automation layer. Every object writes each call it receives
// into one shared log, as a line that names the object, the kind of call, the member and
// every argument with its type:
//
//   CreateObject Access.Application
//   Access.Application.call OpenCurrentDatabase(Text '/db/a.odb', Boolean False)
//   DoCmd.call OpenForm(Text 'frmProperty', Missing, Missing, Missing, Missing, Int16 1)
//   frmProperty.put [default](Text 'txtProperty1') = Int32 41
//   MousePointer 11              (from RecordingStatus)
//   release Word.Application     (an application object destroyed)
//
// Reading DoCmd, Forms, Documents or Workbooks (any case) gives a child object named by
// the member as spelled; the default member of Forms read with a name gives the form of
// that name. Everything else returns Empty.

inline QString RenderVariant(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::Empty:
        return QStringLiteral("Empty");
    case Variant::Type::Boolean:
        return QStringLiteral("Boolean ") + value.toString();
    case Variant::Type::Int16:
        return QStringLiteral("Int16 ") + value.toString();
    case Variant::Type::Int32:
        return QStringLiteral("Int32 ") + value.toString();
    case Variant::Type::Double:
        return QStringLiteral("Double ") + value.toString();
    case Variant::Type::Text:
        return QStringLiteral("Text '%1'").arg(value.toString());
    case Variant::Type::Object:
        return QStringLiteral("Object");
    case Variant::Type::Missing:
        return QStringLiteral("Missing");
    }
    return {};
}

class AutomationLog {
public:
    struct Call {
        QString object;
        QString kind; // "call", "get", "put"
        QString member;
        VariantList args;
        Variant value; // put only
    };

    // The occurrence-th call of member on object (any kind; "" is the default member)
    // throws Failure(description) after being logged. For creation, object is
    // "CreateObject" and member the programmatic identifier.
    void failOn(const QString &object, const QString &member, const QString &description,
                int occurrence = 1)
    {
        m_rules.push_back(Rule{object, member, description, occurrence});
    }

    // Whether a logged line is a call of member on object, as failOn counts them.
    static bool lineMatches(const QString &line, const QString &object, const QString &member)
    {
        if (object == QLatin1String("CreateObject"))
            return line == QStringLiteral("CreateObject ") + member;
        const QString name = member.isEmpty() ? QStringLiteral("[default]") : member;
        for (const char *kind : {"call", "get", "put"}) {
            if (line.startsWith(QStringLiteral("%1.%2 %3(").arg(object, QLatin1String(kind), name),
                                Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    // Logs a line that no rule can fail.
    void note(const QString &line) { m_lines.append(line); }

    void record(const QString &line)
    {
        m_lines.append(line);
        for (Rule &rule : m_rules) {
            if (lineMatches(line, rule.object, rule.member) && ++rule.seen == rule.occurrence)
                throw Failure(rule.description);
        }
    }

    void recordCall(Call call)
    {
        QStringList args;
        for (const Variant &arg : call.args)
            args.append(RenderVariant(arg));
        QString line = QStringLiteral("%1.%2 %3(%4)")
                           .arg(call.object, call.kind,
                                call.member.isEmpty() ? QStringLiteral("[default]") : call.member,
                                args.join(QStringLiteral(", ")));
        if (call.kind == QLatin1String("put"))
            line += QStringLiteral(" = ") + RenderVariant(call.value);
        m_calls.push_back(std::move(call));
        record(line);
    }

    const QStringList &lines() const { return m_lines; }
    const std::vector<Call> &calls() const { return m_calls; }
    // Lines from index from on, to look at one run of several.
    QStringList linesFrom(qsizetype from) const { return m_lines.mid(from); }
    void clearRules() { m_rules.clear(); }

private:
    struct Rule {
        QString object;
        QString member;
        QString description;
        int occurrence;
        int seen = 0;
    };
    QStringList m_lines;
    std::vector<Call> m_calls;
    std::vector<Rule> m_rules;
};

class RecordingObject final : public AutomationObject {
public:
    RecordingObject(std::shared_ptr<AutomationLog> log, QString name, bool application)
        : m_log(std::move(log)), m_name(std::move(name)), m_application(application)
    {
    }
    ~RecordingObject() override
    {
        if (m_application)
            m_log->note(QStringLiteral("release ") + m_name);
    }

    Variant call(const QString &member, const VariantList &args) override
    {
        m_log->recordCall({m_name, QStringLiteral("call"), member, args, {}});
        return {};
    }

    Variant get(const QString &member, const VariantList &args) override
    {
        m_log->recordCall({m_name, QStringLiteral("get"), member, args, {}});
        for (const char *collection : {"DoCmd", "Forms", "Documents", "Workbooks"}) {
            if (member.compare(QLatin1String(collection), Qt::CaseInsensitive) == 0)
                return child(member);
        }
        if (member.isEmpty() && m_name == QLatin1String("Forms") && args.size() == 1)
            return child(args.front().toString());
        return {};
    }

    void put(const QString &member, const VariantList &args, const Variant &value) override
    {
        m_log->recordCall({m_name, QStringLiteral("put"), member, args, value});
    }

private:
    Variant child(const QString &name)
    {
        return Variant(ObjectRef(std::make_shared<RecordingObject>(m_log, name, false)));
    }

    std::shared_ptr<AutomationLog> m_log;
    QString m_name;
    bool m_application;
};

// Serves "Access.Application", "Word.Application" and "Excel.Application" while it lives.
class RecordingBackend final : public AutomationBackend {
public:
    explicit RecordingBackend(std::shared_ptr<AutomationLog> log) : m_log(std::move(log))
    {
        RegisterAutomationBackend(this);
    }
    ~RecordingBackend() override { UnregisterAutomationBackend(this); }
    RecordingBackend(const RecordingBackend &) = delete;
    RecordingBackend &operator=(const RecordingBackend &) = delete;

    bool serves(const QString &progId) const override
    {
        return QStringList{QStringLiteral("Access.Application"), QStringLiteral("Word.Application"),
                           QStringLiteral("Excel.Application")}
            .contains(progId, Qt::CaseInsensitive);
    }

    ObjectRef create(const QString &progId) override
    {
        m_log->record(QStringLiteral("CreateObject ") + progId);
        return std::make_shared<RecordingObject>(m_log, progId, true);
    }

private:
    std::shared_ptr<AutomationLog> m_log;
};

// Logs each pointer change as "MousePointer n"; captions are not logged.
class RecordingStatus final : public StatusDisplay {
public:
    explicit RecordingStatus(std::shared_ptr<AutomationLog> log) : m_log(std::move(log)) {}
    void setCaption(Label, const QString &) override {}
    void setMousePointer(int pointer) override
    {
        m_log->note(QStringLiteral("MousePointer %1").arg(pointer));
    }

private:
    std::shared_ptr<AutomationLog> m_log;
};
