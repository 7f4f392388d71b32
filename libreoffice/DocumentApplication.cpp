#include "libreoffice/DocumentApplication.h"

#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/MacroRunner.h"
#include "libreoffice/OfficeApplication.h"
#include "libreoffice/UnoText.h"
#include "platform/Failure.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>

using namespace css;

namespace {

// A Word or Excel application: the documents it opened in the shared office. The document
// first opened is opened again when the office had to be restarted.
class DocumentApplication final : public OfficeApplication,
                                  public std::enable_shared_from_this<DocumentApplication> {
public:
    DocumentApplication(std::shared_ptr<LibreOfficeProcess> process, QString collection)
        : OfficeApplication(std::move(process)), m_collection(std::move(collection))
    {
    }
    // Nobody can reach a hidden document once its object is gone.
    ~DocumentApplication() override { quit(); }

    Variant call(const QString &member, const VariantList &args) override
    {
        if (SameMemberName(member, QStringLiteral("Run"))) {
            const QString name = RequiredArgument(args, 0).toString();
            revive();
            RunDocumentMacro(process(), m_document, m_scripts, name);
            return {};
        }
        if (SameMemberName(member, QStringLiteral("Quit"))) {
            quit();
            return {};
        }
        throw Failure(AutomationText::NoSuchMember);
    }

    Variant get(const QString &member, const VariantList &) override
    {
        if (SameMemberName(member, m_collection))
            return Variant(ObjectRef(std::make_shared<Collection>(shared_from_this())));
        if (SameMemberName(member, QStringLiteral("DisplayAlerts")))
            return Variant(m_displayAlerts);
        if (SameMemberName(member, QStringLiteral("Visible")))
            return Variant(m_visible);
        throw Failure(AutomationText::NoSuchMember);
    }

    void put(const QString &member, const VariantList &, const Variant &value) override
    {
        // Every question is answered by our handler whatever the setting: no one can
        // see a dialog of this office.
        if (SameMemberName(member, QStringLiteral("DisplayAlerts"))) {
            revive();
            m_displayAlerts = value.toBool();
            return;
        }
        // The office runs headless: there is no window to show (and asking a headless
        // Calc to show one crashes it).
        if (SameMemberName(member, QStringLiteral("Visible"))) {
            revive();
            m_visible = value.toBool();
            return;
        }
        throw Failure(AutomationText::NoSuchMember);
    }

    void open(const QString &path)
    {
        revive();
        m_document = load(path);
        m_opened.push_back(m_document);
        if (firstPath().isEmpty())
            setFirstPath(path);
    }

private:
    class Collection final : public MemberObject {
    public:
        explicit Collection(std::shared_ptr<DocumentApplication> app) : m_app(std::move(app)) {}
        Variant call(const QString &member, const VariantList &args) override
        {
            if (!SameMemberName(member, QStringLiteral("Open")))
                throw Failure(AutomationText::NoSuchMember);
            m_app->open(RequiredArgument(args, 0).toString());
            return {};
        }

    private:
        std::shared_ptr<DocumentApplication> m_app;
    };

    void forget() noexcept override
    {
        m_scripts = {};
        m_document.clear();
        m_opened.clear();
    }
    void reopen(const QString &path) override
    {
        m_document = load(path);
        m_opened.push_back(m_document);
    }

    // Unsaved: a macro stores what it means to keep.
    void closeOwnDocuments() noexcept override
    {
        for (const auto &document : m_opened)
            process().closeQuietly(document);
    }

    uno::Reference<frame::XModel> load(const QString &path)
    {
        RequireLoadableFile(path);
        const auto handler = process().interactionHandler();
        const auto properties = sequenceOf<beans::PropertyValue>({
            namedValue("Hidden", uno::Any(true)),
            namedValue("MacroExecutionMode",
                       uno::Any(sal_Int16(document::MacroExecMode::ALWAYS_EXECUTE_NO_WARN))),
            namedValue("UpdateDocMode", uno::Any(sal_Int16(document::UpdateDocMode::NO_UPDATE))),
            namedValue("InteractionHandler",
                       uno::Any(uno::Reference<task::XInteractionHandler>(handler.get()))),
        });
        uno::Reference<lang::XComponent> component;
        const auto attempt = process().attemptLoad([&] {
            component = process().desktop()->loadComponentFromURL(
                fileUrlOf(path), OUString("_blank"), 0, properties);
        });
        // The first question is the cause; later ones follow from its answer.
        const QString reason =
            attempt.questions.isEmpty() ? attempt.failure : attempt.questions.first();
        uno::Reference<frame::XModel> model(component, uno::UNO_QUERY);
        if (!model.is()) {
            if (component.is())
                component->dispose();
            throw Failure(LibreOfficeText::cannotOpen(
                path, reason.isEmpty() ? LibreOfficeText::CouldNotLoad : reason));
        }
        return model;
    }

    QString m_collection;
    // The document its macros run in: the one opened last.
    uno::Reference<frame::XModel> m_document;
    std::vector<uno::Reference<frame::XModel>> m_opened;
    DocumentScripts m_scripts;
    bool m_displayAlerts = true;
    bool m_visible = false;
};

} // namespace

ObjectRef CreateDocumentApplication(std::shared_ptr<LibreOfficeProcess> process,
                                    const QString &collection)
{
    return std::make_shared<DocumentApplication>(std::move(process), collection);
}
