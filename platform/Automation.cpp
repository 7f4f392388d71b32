#include "platform/Automation.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<AutomationBackend *> &backends()
{
    // Built at the first call, so a backend that registers during static initialisation finds the
    // list ready.
    static std::vector<AutomationBackend *> list;
    return list;
}

} // namespace

bool Variant::toBool() const
{
    switch (type()) {
    case Type::Boolean:
        return std::get<bool>(m_value);
    case Type::Empty:
    case Type::Missing:
        return false;
    case Type::Text: {
        const QString text = std::get<QString>(m_value).trimmed();
        if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return false;
        return NumberFromText(text) != 0;
    }
    case Type::Object:
        throw Failure(FailureText::TypeMismatch);
    default:
        // The number types end here: -1 and 0.5 are both true, only zero is false.
        return toDouble() != 0;
    }
}

qint32 Variant::toInt32() const
{
    if (type() == Type::Boolean)
        return std::get<bool>(m_value) ? -1 : 0;
    return RoundToInt32(toDouble());
}

double Variant::toDouble() const
{
    switch (type()) {
    case Type::Empty:
        return 0;
    case Type::Boolean:
        return std::get<bool>(m_value) ? -1 : 0;
    case Type::Int16:
        return std::get<qint16>(m_value);
    case Type::Int32:
        return std::get<qint32>(m_value);
    case Type::Double:
        return std::get<double>(m_value);
    case Type::Text:
        return NumberFromText(std::get<QString>(m_value));
    default:
        throw Failure(FailureText::TypeMismatch);
    }
}

QString Variant::toString() const
{
    switch (type()) {
    case Type::Empty:
        return {};
    case Type::Boolean:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Text:
        return std::get<QString>(m_value);
    case Type::Int16:
    case Type::Int32:
    case Type::Double:
        // A double holds each 16-bit and 32-bit integer exactly, so one conversion serves all
        // three types.
        return TextFromNumber(toDouble()).trimmed();
    default:
        throw Failure(FailureText::TypeMismatch);
    }
}

ObjectRef Variant::toObject() const
{
    return type() == Type::Object ? std::get<ObjectRef>(m_value) : nullptr;
}

void RegisterAutomationBackend(AutomationBackend *backend)
{
    auto &list = backends();
    // A backend is listed once however often it registers, so a single unregistering removes it,
    // even when two ScopedAutomationBackend objects named it.
    if (std::find(list.begin(), list.end(), backend) == list.end())
        list.push_back(backend);
}

void UnregisterAutomationBackend(AutomationBackend *backend)
{
    auto &list = backends();
    list.erase(std::remove(list.begin(), list.end(), backend), list.end());
}

ObjectRef CreateObject(const QString &progId)
{
    for (AutomationBackend *backend : backends()) {
        if (!backend->serves(progId))
            continue;
        // The caller stores and uses the object at once; no object counts as not created.
        if (ObjectRef object = backend->create(progId))
            return object;
        // The first backend that serves progId decides: when it gives no object, later ones are
        // not asked.
        break;
    }
    throw Failure(QStringLiteral("Cannot create object '%1'").arg(progId));
}

ObjectRef RequireObject(const Variant &value)
{
    // toObject() gives null for another type as well as for an empty reference, so one test covers
    // both.
    ObjectRef object = value.toObject();
    if (!object)
        throw Failure(AutomationText::ObjectRequired);
    return object;
}

bool SameMemberName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const Variant &RequiredArgument(const VariantList &args, std::size_t index)
{
    // Only the count matters: with one argument, index 1 throws, but a Variant of type Missing
    // that was passed is returned like any other.
    if (args.size() <= index)
        throw Failure(AutomationText::ArgumentNotOptional);
    return args[index];
}

Variant MemberObject::call(const QString &, const VariantList &)
{
    throw Failure(AutomationText::NoSuchMember);
}

Variant MemberObject::get(const QString &, const VariantList &)
{
    throw Failure(AutomationText::NoSuchMember);
}

void MemberObject::put(const QString &, const VariantList &, const Variant &)
{
    throw Failure(AutomationText::NoSuchMember);
}
