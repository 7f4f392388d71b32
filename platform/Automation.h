#pragma once

#include <QString>
#include <memory>
#include <variant>
#include <vector>

// Late-bound automation: objects created by programmatic identifier ("Word.Application")
// and called by member name at run time. The runners see only this interface; the
// LibreOffice backend and the tests' recording double implement it.

class AutomationObject;
using ObjectRef = std::shared_ptr<AutomationObject>;

// An automation value. Missing is the omitted optional argument.
class Variant {
public:
    enum class Type { Empty, Boolean, Int16, Int32, Double, Text, Object, Missing };
    struct MissingArg {
        bool operator==(const MissingArg &) const = default;
    };

    Variant() = default;
    explicit Variant(bool value) : m_value(value) {}
    explicit Variant(double value) : m_value(value) {}
    explicit Variant(const QString &value) : m_value(value) {}
    explicit Variant(const char *value) : m_value(QString::fromUtf8(value)) {}
    explicit Variant(ObjectRef value) : m_value(std::move(value)) {}
    static Variant int16(qint16 value) { return Variant(Storage(std::in_place_index<2>, value)); }
    static Variant int32(qint32 value) { return Variant(Storage(std::in_place_index<3>, value)); }
    static Variant missing() { return Variant(Storage(MissingArg{})); }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool toBool() const;        // Boolean, or a number != 0
    qint32 toInt32() const;     // Int16/Int32/Double(rounded)/Boolean(-1 or 0)
    double toDouble() const;    // any number
    QString toString() const;   // Text, or a number as text
    ObjectRef toObject() const; // Object, else null

    bool operator==(const Variant &other) const = default;

private:
    using Storage =
        std::variant<std::monostate, bool, qint16, qint32, double, QString, ObjectRef, MissingArg>;
    explicit Variant(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

using VariantList = std::vector<Variant>;

// An object reached by member name. Member names are matched without regard to letter
// case; the empty name addresses the default member. Every failing call throws Failure
// carrying the description text of the error.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    // A method call.
    virtual Variant call(const QString &member, const VariantList &args) = 0;
    // A property read, with index arguments where the property takes them.
    virtual Variant get(const QString &member, const VariantList &args = {}) = 0;
    // A property write: index arguments, then the value.
    virtual void put(const QString &member, const VariantList &args, const Variant &value) = 0;
};

// Something that can create the objects of some programmatic identifiers.
class AutomationBackend {
public:
    virtual ~AutomationBackend() = default;
    virtual bool serves(const QString &progId) const = 0;
    // Creates a new application object; throws Failure with its own description when
    // the application cannot be started (for example that it is not installed).
    virtual ObjectRef create(const QString &progId) = 0;
};

// Backends are tried in the order they were registered; the registry does not own them
// and a backend must stay alive until it is unregistered.
void RegisterAutomationBackend(AutomationBackend *backend);
void UnregisterAutomationBackend(AutomationBackend *backend);

// Creates the object through the first backend that serves progId. Throws
// Failure("Cannot create object 'Word.Application'") when none serves it or the backend
// gives no object, and passes on the backend's own Failure. Never returns null.
ObjectRef CreateObject(const QString &progId);

namespace AutomationText {
inline const QString ObjectRequired = QStringLiteral("Object required");
inline const QString NoSuchMember =
    QStringLiteral("Object doesn't support this property or method");
inline const QString ArgumentNotOptional = QStringLiteral("Argument not optional");
} // namespace AutomationText

// The programmatic identifiers of the office applications the runners drive.
namespace ProgId {
inline const QString Word = QStringLiteral("Word.Application");
inline const QString Excel = QStringLiteral("Excel.Application");
inline const QString Access = QStringLiteral("Access.Application");
} // namespace ProgId

// Member names and programmatic identifiers match without regard to letter case.
bool SameMemberName(const QString &a, const QString &b);

// args[index]; throws Failure("Argument not optional") when the caller left it out.
const Variant &RequiredArgument(const VariantList &args, std::size_t index);

// An object that refuses every member it does not override, as an automation object
// refuses a member it does not have.
class MemberObject : public AutomationObject {
public:
    Variant call(const QString &member, const VariantList &args) override;
    Variant get(const QString &member, const VariantList &args = {}) override;
    void put(const QString &member, const VariantList &args, const Variant &value) override;
};

// Registers backend with the automation layer while this lives.
class ScopedAutomationBackend {
public:
    explicit ScopedAutomationBackend(AutomationBackend &backend) : m_backend(backend)
    {
        RegisterAutomationBackend(&m_backend);
    }
    ~ScopedAutomationBackend() { UnregisterAutomationBackend(&m_backend); }
    ScopedAutomationBackend(const ScopedAutomationBackend &) = delete;
    ScopedAutomationBackend &operator=(const ScopedAutomationBackend &) = delete;

private:
    AutomationBackend &m_backend;
};

// The object that value holds. Throws Failure("Object required") when it holds none
// (another type, or an empty object reference).
ObjectRef RequireObject(const Variant &value);
