/*
 * Runs macros in Access, Word and Excel through automation and reports the outcome as text, where
 * an empty string means success. Each public runner passes its steps as a lambda to
 * runWithHourglass, which owns the pointer and all the catching, so the steps themselves just
 * throw. Word and Excel share one sequence and differ only in program id and collection name.
 * Access has its own, because it may also fill a form from the batch file before the macro starts.
 */
#include "runners/OfficeRunners.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"
#include "runners/PropertyForm.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

namespace {

// An empty description would read as success to the caller.
const QString kNoDescription = QStringLiteral("Automation error");

QString describe(const QString &description)
{
    return description.isEmpty() ? kNoDescription : description;
}

// Access's actions are fetched anew for each one.
ObjectRef doCmd(AutomationObject &accessApp)
{
    return RequireObject(accessApp.get(QStringLiteral("DoCmd")));
}

} // namespace

// The result starts empty and is set only by a handler. Each handler puts in a non-empty text, so
// the caller can tell failure from success by isEmpty alone.
QString OfficeRunners::runWithHourglass(const std::function<void()> &work)
{
    QString result;
    try {
        m_status.setMousePointer(StatusDisplay::Hourglass);
        work();
    } catch (const Failure &failure) {
        result = describe(failure.description());
    } catch (const std::exception &error) {
        result = describe(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        result = kNoDescription;
    }
    // The pointer is reset in a try of its own, after the handlers above, so this runs whether the
    // work succeeded or threw. An error here is returned only if the work had none, which keeps
    // the first cause visible.
    try {
        m_status.setMousePointer(StatusDisplay::DefaultPointer);
    } catch (const Failure &failure) {
        if (result.isEmpty())
            result = describe(failure.description());
    } catch (...) {
        if (result.isEmpty())
            result = kNoDescription;
    }
    return result;
}

QString OfficeRunners::RunAccessMacro(ObjectRef &accessApp, const QString &pathAndDB,
                                      const QString &executeMacro, const QString &batchSection)
{
    return runWithHourglass([&] {
        if (!accessApp) {
            accessApp = CreateObject(ProgId::Access);
            // Opened without testing pathAndDB: Access reports what it cannot open.
            accessApp->call(QStringLiteral("OpenCurrentDatabase"),
                            {Variant(pathAndDB), Variant(false)});
        }
        const ObjectRef app = accessApp;
        const QString propertyForm =
            m_store.GetProfileValue(batchSection, KeyNames::PropertyForm, FileNames::BatchFile);
        // The form comes before the macro, so a Failure thrown while filling it leaves this lambda
        // with the macro not started.
        if (NumberFromText(propertyForm) != 0)
            FillPropertyForm(*app, m_store, batchSection);
        doCmd(*app)->call(QStringLiteral("SetWarnings"), {Variant(false)});
        doCmd(*app)->call(QStringLiteral("RunMacro"), {Variant(executeMacro)});
        doCmd(*app)->call(QStringLiteral("SetWarnings"), {Variant(true)});
        doCmd(*app)->call(QStringLiteral("Maximize"), {});
    });
}

QString OfficeRunners::runDocumentMacro(ObjectRef &slot, const QString &progId,
                                        const QString &collection, const QString &pathAndDB,
                                        const QString &executeMacro)
{
    return runWithHourglass([&] {
        if (!slot) {
            slot = CreateObject(progId);
            // With an empty path only the application is created. The macro is then run by its
            // name with no document opened here.
            if (!pathAndDB.isEmpty())
                RequireObject(slot->get(collection))
                    ->call(QStringLiteral("Open"), {Variant(pathAndDB)});
        }
        const ObjectRef app = slot;
        app->put(QStringLiteral("DisplayAlerts"), {}, Variant(false));
        app->call(QStringLiteral("Run"), {Variant(executeMacro)});
        app->put(QStringLiteral("DisplayAlerts"), {}, Variant(true));
        // Reached only after Run has returned normally, so this code does not show the application
        // while the macro is still working or after it has thrown.
        app->put(QStringLiteral("Visible"), {}, Variant(true));
    });
}

QString OfficeRunners::RunWordMacro(ObjectRef &wordApp, const QString &pathAndDB,
                                    const QString &executeMacro, const QString &)
{
    return runDocumentMacro(wordApp, ProgId::Word, QStringLiteral("Documents"), pathAndDB,
                            executeMacro);
}

QString OfficeRunners::RunExcelMacro(ObjectRef &excelApp, const QString &pathAndDB,
                                     const QString &executeMacro, const QString &)
{
    // Spelled so in lower case; member names are matched without regard to case.
    return runDocumentMacro(excelApp, ProgId::Excel, QStringLiteral("workbooks"), pathAndDB,
                            executeMacro);
}
