#include "libreoffice/AccessApplication.h"

#include "libreoffice/BaseSession.h"
#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/MacroRunner.h"
#include "libreoffice/OfficeApplication.h"
#include "platform/Failure.h"

namespace {

// Access over LibreOffice Base: the current database (a Base document) opened in the
// shared office, its open forms and its macros.
class AccessApplication final : public OfficeApplication,
                                public std::enable_shared_from_this<AccessApplication> {
public:
    explicit AccessApplication(std::shared_ptr<LibreOfficeProcess> process)
        : OfficeApplication(std::move(process)), m_session(this->process())
    {
    }
    // Nobody can reach a hidden database once its object is gone.
    ~AccessApplication() override { quit(); }

    Variant call(const QString &member, const VariantList &args) override
    {
        if (SameMemberName(member, QStringLiteral("OpenCurrentDatabase"))) {
            openCurrentDatabase(RequiredArgument(args, 0).toString());
            return {};
        }
        // Whatever the option, nothing is saved: the only changes this object makes to a
        // database document are the values put into its forms.
        if (SameMemberName(member, QStringLiteral("Quit"))) {
            quit();
            return {};
        }
        throw Failure(AutomationText::NoSuchMember);
    }

    Variant get(const QString &member, const VariantList &) override
    {
        if (SameMemberName(member, QStringLiteral("DoCmd")))
            return Variant(ObjectRef(std::make_shared<DoCmd>(shared_from_this())));
        if (SameMemberName(member, QStringLiteral("Forms")))
            return Variant(ObjectRef(std::make_shared<Forms>(shared_from_this())));
        throw Failure(AutomationText::NoSuchMember);
    }

private:
    // Access's actions on the current database.
    class DoCmd final : public MemberObject {
    public:
        explicit DoCmd(std::shared_ptr<AccessApplication> app) : m_app(std::move(app)) {}
        Variant call(const QString &member, const VariantList &args) override
        {
            // The office runs headless, so every window mode opens the form hidden.
            if (SameMemberName(member, QStringLiteral("OpenForm"))) {
                m_app->openForm(RequiredArgument(args, 0).toString());
                return {};
            }
            // Our handler answers every question whatever the setting: no one can see a
            // dialog of this office.
            if (SameMemberName(member, QStringLiteral("SetWarnings"))) {
                RequiredArgument(args, 0).toBool();
                m_app->revive();
                return {};
            }
            if (SameMemberName(member, QStringLiteral("RunMacro"))) {
                m_app->runMacro(RequiredArgument(args, 0).toString());
                return {};
            }
            // Headless: there is no window to maximise.
            if (SameMemberName(member, QStringLiteral("Maximize"))) {
                m_app->revive();
                return {};
            }
            throw Failure(AutomationText::NoSuchMember);
        }

    private:
        std::shared_ptr<AccessApplication> m_app;
    };

    // The open forms; the default member (or Item) gives one by name.
    class Forms final : public MemberObject {
    public:
        explicit Forms(std::shared_ptr<AccessApplication> app) : m_app(std::move(app)) {}
        Variant call(const QString &member, const VariantList &args) override
        {
            return get(member, args);
        }
        Variant get(const QString &member, const VariantList &args) override
        {
            if (!member.isEmpty() && !SameMemberName(member, QStringLiteral("Item")))
                throw Failure(AutomationText::NoSuchMember);
            const QString name = m_app->openFormName(RequiredArgument(args, 0).toString());
            return Variant(ObjectRef(std::make_shared<Form>(m_app, name)));
        }

    private:
        std::shared_ptr<AccessApplication> m_app;
    };

    // One open form; its default member is the value of a control, by name.
    class Form final : public MemberObject {
    public:
        Form(std::shared_ptr<AccessApplication> app, QString name)
            : m_app(std::move(app)), m_name(std::move(name))
        {
        }
        Variant call(const QString &member, const VariantList &args) override
        {
            return get(member, args);
        }
        Variant get(const QString &member, const VariantList &args) override
        {
            if (!member.isEmpty())
                throw Failure(AutomationText::NoSuchMember);
            return Variant(m_app->controlText(m_name, RequiredArgument(args, 0).toString()));
        }
        void put(const QString &member, const VariantList &args, const Variant &value) override
        {
            if (!member.isEmpty())
                throw Failure(AutomationText::NoSuchMember);
            m_app->setControlText(m_name, RequiredArgument(args, 0).toString(), value.toString());
        }

    private:
        std::shared_ptr<AccessApplication> m_app;
        QString m_name;
    };

    void forget() noexcept override
    {
        m_scripts = {};
        m_session.forget();
    }
    void reopen(const QString &path) override { m_session.open(path); }

    void openCurrentDatabase(const QString &path)
    {
        revive();
        if (m_session.isOpen())
            throw Failure(LibreOfficeText::databaseAlreadyOpen(m_session.path()));
        m_session.open(path);
        setFirstPath(path);
    }

    // Failure naming the action that needs the database.
    void requireDatabase(const QString &action)
    {
        if (!m_session.isOpen())
            throw Failure(LibreOfficeText::needsOpenDatabase(action));
    }

    void openForm(const QString &name)
    {
        revive();
        requireDatabase(QStringLiteral("OpenForm"));
        m_session.openForm(name);
    }

    QString openFormName(const QString &name)
    {
        revive();
        return m_session.openFormName(name);
    }

    QString controlText(const QString &formName, const QString &name)
    {
        revive();
        return m_session.controlText(formName, name);
    }

    void setControlText(const QString &formName, const QString &name, const QString &text)
    {
        revive();
        m_session.setControlText(formName, name, text);
    }

    void runMacro(const QString &name)
    {
        revive();
        requireDatabase(QStringLiteral("RunMacro"));
        RunDocumentMacro(process(), m_session.document(), m_scripts, name);
    }

    // Only the database and its forms; the office ends when no other object holds it.
    void closeOwnDocuments() noexcept override { m_session.close(); }

    BaseSession m_session;
    DocumentScripts m_scripts;
};

} // namespace

ObjectRef CreateAccessApplication(std::shared_ptr<LibreOfficeProcess> process)
{
    if (!process)
        throw Failure(QStringLiteral("No LibreOffice process for Base"));
    return std::make_shared<AccessApplication>(std::move(process));
}
