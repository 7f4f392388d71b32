#include "platform/Automation.h"
#include "platform/AutomationModule.h"
#include "platform/Failure.h"

#include <QtTest>

// Lets Variant be a column type in conversions_data() and be fetched again with QFETCH.
Q_DECLARE_METATYPE(Variant)

namespace {

// Answers every call with an empty value; its only use is to carry the name of the backend that
// made it.
class NullObject final : public AutomationObject {
public:
    explicit NullObject(QString origin) : origin(std::move(origin)) {}
    Variant call(const QString &, const VariantList &) override { return {}; }
    Variant get(const QString &, const VariantList &) override { return {}; }
    void put(const QString &, const VariantList &, const Variant &) override {}
    QString origin;
};

// Serves one programmatic identifier (any case); can be told to give no object or to fail.
class FixedBackend final : public AutomationBackend {
public:
    enum class Mode { Object, NoObject, Fails };
    FixedBackend(QString progId, QString name, Mode mode = Mode::Object)
        : m_progId(std::move(progId)), m_name(std::move(name)), m_mode(mode)
    {
    }
    // Compares the whole identifier without regard to case, so "excel.application" matches
    // "Excel.Application" but a part of the name does not.
    bool serves(const QString &progId) const override
    {
        return progId.compare(m_progId, Qt::CaseInsensitive) == 0;
    }
    // Ignores the identifier it is given, so serves() has to be asked first. The outcome depends
    // on the mode alone: a failure, a null object, or a new object on each call.
    ObjectRef create(const QString &) override
    {
        if (m_mode == Mode::Fails)
            throw Failure(QStringLiteral("%1 is not installed").arg(m_name));
        if (m_mode == Mode::NoObject)
            return nullptr;
        return std::make_shared<NullObject>(m_name);
    }

private:
    QString m_progId;
    QString m_name;
    Mode m_mode;
};

// The cast is unchecked, so pass only a non-null object made by FixedBackend.
QString originOf(const ObjectRef &object)
{
    return static_cast<NullObject *>(object.get())->origin;
}

// Turns a failure into text that can be compared. Only Failure is caught; any other exception goes
// on to the caller. Work that does not fail gives a marker text, so a missing failure shows up as
// a plain mismatch.
QString failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Failure &failure) {
        return failure.description();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

class TestAutomation : public QObject {
    Q_OBJECT

private slots:
    void variantTypes()
    {
        using T = Variant::Type;
        QCOMPARE(Variant().type(), T::Empty);
        QVERIFY(Variant().isEmpty());
        QCOMPARE(Variant(false).type(), T::Boolean);
        QCOMPARE(Variant::int16(1).type(), T::Int16);
        QCOMPARE(Variant::int32(1).type(), T::Int32);
        QCOMPARE(Variant(1.0).type(), T::Double);
        QCOMPARE(Variant(QStringLiteral("x")).type(), T::Text);
        // A string literal would convert to bool before it converted to a string class, so this
        // checks that it becomes text and not True.
        QCOMPARE(Variant("x").type(), T::Text);
        // A null reference still has the object type; it is not the same as an empty value.
        QCOMPARE(Variant(ObjectRef()).type(), T::Object);
        QCOMPARE(Variant::missing().type(), T::Missing);
        // The same number in two types is two different arguments.
        QVERIFY(Variant::int16(1) != Variant::int32(1));
        QVERIFY(Variant::missing() == Variant::missing());
    }

    void conversions_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<qint32>("asInt32");
        QTest::addColumn<QString>("asString");

        // True converts to -1 and not to the 1 that C++ would give, while toBool() takes any
        // nonzero number as true, as the Int16 row with -7 shows.
        QTest::newRow("True") << Variant(true) << true << -1 << "True";
        QTest::newRow("False") << Variant(false) << false << 0 << "False";
        QTest::newRow("Int16") << Variant::int16(-7) << true << -7 << "-7";
        QTest::newRow("Int32") << Variant::int32(2147483647) << true << 2147483647 << "2147483647";
        // 2.5 lies midway between 2 and 3 and goes to the even one, 2.
        QTest::newRow("Double half to even") << Variant(2.5) << true << 2 << "2.5";
        // The blanks are passed over when a number is wanted but kept in the string.
        QTest::newRow("Text number") << Variant(" 12 ") << true << 12 << " 12 ";
        QTest::newRow("Empty") << Variant() << false << 0 << "";
    }

    void conversions()
    {
        QFETCH(Variant, value);
        QFETCH(bool, asBool);
        QFETCH(qint32, asInt32);
        QFETCH(QString, asString);
        QCOMPARE(value.toBool(), asBool);
        QCOMPARE(value.toInt32(), asInt32);
        QCOMPARE(value.toString(), asString);
    }

    void conversionFailures()
    {
        // 3e9 is above the Int32 maximum of 2147483647 and has to fail instead of wrapping round.
        QCOMPARE(failureOf([] { Variant(3e9).toInt32(); }), FailureText::Overflow);
        QCOMPARE(failureOf([] { Variant::missing().toDouble(); }), FailureText::TypeMismatch);
        QCOMPARE(failureOf([] { Variant(ObjectRef()).toString(); }), FailureText::TypeMismatch);
    }

    void createObjectWithoutBackend()
    {
        // Works only while no backend is registered, which is why the other tests take theirs out
        // again.
        QCOMPARE(failureOf([] { CreateObject(QStringLiteral("Word.Application")); }),
                 QStringLiteral("Cannot create object 'Word.Application'"));
    }

    void createObjectFromFirstServingBackend()
    {
        FixedBackend writer(QStringLiteral("Word.Application"), QStringLiteral("writer"));
        FixedBackend other(QStringLiteral("Word.Application"), QStringLiteral("other"));
        FixedBackend calc(QStringLiteral("Excel.Application"), QStringLiteral("calc"));
        RegisterAutomationBackend(&calc);
        RegisterAutomationBackend(&writer);
        RegisterAutomationBackend(&other);
        RegisterAutomationBackend(&writer); // once only; the order stays

        // The backends stand in the order calc, writer, other. Calc is asked first but does not
        // serve Word, so writer answers ahead of other.
        QCOMPARE(originOf(CreateObject(QStringLiteral("Word.Application"))),
                 QStringLiteral("writer"));
        QCOMPARE(originOf(CreateObject(QStringLiteral("excel.application"))),
                 QStringLiteral("calc"));
        // Every call gives a new object.
        QVERIFY(CreateObject(QStringLiteral("Word.Application")) !=
                CreateObject(QStringLiteral("Word.Application")));

        // With writer gone the next backend that serves the identifier takes over. The backends
        // are local objects registered by address, so they must be unregistered before they go out
        // of scope.
        UnregisterAutomationBackend(&writer);
        QCOMPARE(originOf(CreateObject(QStringLiteral("Word.Application"))),
                 QStringLiteral("other"));
        UnregisterAutomationBackend(&other);
        UnregisterAutomationBackend(&calc);
        QCOMPARE(failureOf([] { CreateObject(QStringLiteral("Excel.Application")); }),
                 QStringLiteral("Cannot create object 'Excel.Application'"));
    }

    void createObjectFailures()
    {
        FixedBackend fails(QStringLiteral("Word.Application"), QStringLiteral("writer"),
                           FixedBackend::Mode::Fails);
        FixedBackend empty(QStringLiteral("Access.Application"), QStringLiteral("base"),
                           FixedBackend::Mode::NoObject);
        RegisterAutomationBackend(&fails);
        RegisterAutomationBackend(&empty);
        // The backend's own description comes through CreateObject unchanged, without the general
        // "Cannot create object" text.
        QCOMPARE(failureOf([] { CreateObject(QStringLiteral("Word.Application")); }),
                 QStringLiteral("writer is not installed"));
        // A backend that gives no object must not leave a null object in a slot.
        QCOMPARE(failureOf([] { CreateObject(QStringLiteral("Access.Application")); }),
                 QStringLiteral("Cannot create object 'Access.Application'"));
        UnregisterAutomationBackend(&fails);
        UnregisterAutomationBackend(&empty);
    }

    void requireObject()
    {
        const ObjectRef object = std::make_shared<NullObject>(QStringLiteral("x"));
        // Compares the pointers, so the very object that was wrapped has to come back.
        QCOMPARE(RequireObject(Variant(object)), object);
        // Only a non-null object passes: a null reference, a text that looks like an object's name
        // and the number 0 are refused with the same description as an empty or missing value.
        for (const Variant &none : {Variant(), Variant(ObjectRef()), Variant("DoCmd"),
                                    Variant::int32(0), Variant::missing()})
            QCOMPARE(failureOf([&] { RequireObject(none); }), QStringLiteral("Object required"));
    }

    // A module that cannot be loaded fails the create with a description, not a crash,
    // and the backend still answers for its identifiers only.
    void moduleBackendWithoutItsModule()
    {
        // Constructing the backend does not need the module, and serves() answers from the list of
        // identifiers given here.
        ModuleAutomationBackend backend(QStringLiteral("no-such-module.so"), "no_factory",
                                        {QStringLiteral("Word.Application")});
        QVERIFY(backend.serves(QStringLiteral("word.application")));
        QVERIFY(!backend.serves(QStringLiteral("Excel.Application")));
        RegisterAutomationBackend(&backend);
        try {
            CreateObject(QStringLiteral("Word.Application"));
            QFAIL("created an object without its module");
        } catch (const Failure &failure) {
            // Only the beginning is compared, because the rest names the place searched, which
            // depends on where the test runs.
            QVERIFY2(failure.description().startsWith(
                         QStringLiteral("Cannot load no-such-module.so: not found in ")),
                     qPrintable(failure.description()));
        }
        UnregisterAutomationBackend(&backend);
        // The failed attempt must not leave the backend counted as loaded.
        QVERIFY(!backend.isLoaded());
    }

    // The program's own module lies beside it and is loaded only by the first create.
    void libreOfficeModuleIsBesideTheProgram()
    {
#ifdef QV_WITHOUT_OFFICE_MODULE
        QSKIP("built without the LibreOffice backend");
#endif
        const QFileInfo program(QStringLiteral(QV_BINARY));
        QVERIFY(QFileInfo::exists(program.absolutePath() +
                                  QStringLiteral("/quorvandelith-libreoffice.so")));
        // Registers the module backend for the length of this scope. Asking serves() must not load
        // the module, which the last check confirms.
        const LibreOfficeModuleRegistration registration;
        QVERIFY(registration.backend().serves(QStringLiteral("Access.Application")));
        QVERIFY(!registration.backend().isLoaded());
    }
};

QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
