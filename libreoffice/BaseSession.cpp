/*
 * Holds one Base document open in the office over UNO, with a single connection to its data and
 * the forms opened from it. open() must succeed first; openForm() then lends the connection to
 * each form and files the form in m_forms under its lower-cased name. controlText() and
 * setControlText() look the form up there and search its control models afresh at each call. Work
 * in the office runs inside guarded() or attemptLoad() of m_process, and what goes wrong reaches
 * the caller as a Failure. close() closes the forms, then the database, and ends with forget(),
 * which only drops the references.
 */
#include "libreoffice/BaseSession.h"

#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/OfficeApplication.h"
#include "libreoffice/UnoText.h"
#include "platform/Automation.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"

#include <QFile>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/form/XFormsSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/sdb/XCompletedConnection.hpp>
#include <com/sun/star/sdb/XFormDocumentsSupplier.hpp>
#include <com/sun/star/sdb/XOfficeDatabaseDocument.hpp>

using namespace css;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

const QString kBaseMimeType = QStringLiteral("application/vnd.oasis.opendocument.base");

// Whether the file may be a Base document. An ODF package names its type in an
// uncompressed first entry "mimetype"; anything else that starts like a zip file is left
// for the office to judge.
bool mayBeBaseDocument(const QString &path)
{
    QFile file(path);
    // An unreadable file is passed on, so that the office gives the reason.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    // Enough for the usual case: 30 bytes of header, 8 of name and 39 of type make 77, which
    // leaves 51 for an extra field.
    const QByteArray head = file.read(128);
    if (!head.startsWith("PK\x03\x04"))
        return false;
    // The fixed part of a zip entry header is 30 bytes; the length reads below index into it.
    if (head.size() < 30)
        return false;
    // Zip numbers have the low byte first: 0x2C 0x01 is 44 + 256 = 300. The quint8 casts keep
    // bytes from 0x80 up from turning negative.
    const auto u16 = [&](int at) { return int(quint8(head[at])) | int(quint8(head[at + 1])) << 8; };
    const int nameLength = u16(26);
    const int extraLength = u16(28);
    if (head.mid(30, nameLength) != "mimetype")
        return true;
    // If the extra field pushes the type past the bytes read, mid() returns a shorter array and
    // the comparison fails.
    const QByteArray type = head.mid(30 + nameLength + extraLength, kBaseMimeType.size());
    return type == kBaseMimeType.toLatin1();
}

Reference<drawing::XDrawPage> drawPageOf(const Reference<lang::XComponent> &form)
{
    // Deprecated in the type library, yet still the only way to a Writer draw page.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return Reference<drawing::XDrawPageSupplier>(form, UNO_QUERY_THROW)->getDrawPage();
#pragma GCC diagnostic pop
}

// The control model named so (Access's names ignore case) in the forms of a container,
// searched depth first through sub-forms; empty when there is none.
Reference<beans::XPropertySet> findControl(const Reference<container::XIndexAccess> &forms,
                                           const QString &name)
{
    for (sal_Int32 i = 0; i < forms->getCount(); ++i) {
        const Reference<container::XNameAccess> form(forms->getByIndex(i), UNO_QUERY);
        // The recursive call passes a form's own children, where plain controls stand beside
        // sub-forms; what has no named elements is skipped.
        if (!form.is())
            continue;
        // A form's own elements are compared before its sub-forms are entered, so an outer control
        // wins over one of the same name further in.
        for (const OUString &each : form->getElementNames()) {
            if (!SameMemberName(toQString(each), name))
                continue;
            if (const Reference<beans::XPropertySet> control(form->getByName(each), UNO_QUERY);
                control.is())
                return control;
        }
        const Reference<container::XIndexAccess> children(form, UNO_QUERY);
        if (children.is())
            if (auto control = findControl(children, name); control.is())
                return control;
    }
    return {};
}

} // namespace

// The caller sees to it that no database is open, as AccessApplication does; the assignments at
// the end would drop an earlier one without closing it.
void BaseSession::open(const QString &path)
{
    // These tests look at the file before the office is asked to load anything, so an unsuitable
    // file gets a clear message.
    RequireLoadableFile(path);
    if (IsAccessDatabase(path))
        throw Failure(LibreOfficeText::cannotOpen(path, LibreOfficeText::AccessDatabase));
    if (!mayBeBaseDocument(path))
        throw Failure(LibreOfficeText::cannotOpen(path, LibreOfficeText::NotABaseDatabase));
    const auto handler = m_process.interactionHandler();
    const OUString url = fileUrlOf(path);
    // Declared outside the attempt, so that a document that loaded but could not connect can still
    // be closed below.
    Reference<frame::XModel> database;
    Reference<sdbc::XConnection> connection;
    const auto attempt = m_process.attemptLoad([&] {
        const auto context = m_process.context();
        database.set(context->getServiceManager()->createInstanceWithContext(
                         OUString("com.sun.star.sdb.OfficeDatabaseDocument"), context),
                     UNO_QUERY_THROW);
        const Reference<task::XInteractionHandler> answering(handler.get());
        Reference<frame::XLoadable>(database, UNO_QUERY_THROW)
            ->load(sequenceOf<beans::PropertyValue>({
                // Macros of the document may run without a question, which RunMacro relies on.
                namedValue("URL", uno::Any(url)),
                namedValue("MacroExecutionMode",
                           uno::Any(sal_Int16(document::MacroExecMode::ALWAYS_EXECUTE_NO_WARN))),
                namedValue("InteractionHandler", uno::Any(answering)),
            }));
        // Without the document's own location its data source cannot connect.
        database->attachResource(
            url, sequenceOf<beans::PropertyValue>({namedValue("URL", uno::Any(url))}));
        const Reference<sdb::XCompletedConnection> source(
            Reference<sdb::XOfficeDatabaseDocument>(database, UNO_QUERY_THROW)->getDataSource(),
            UNO_QUERY_THROW);
        // A data source that wants a password or other details asks the same handler as the load,
        // so its questions are gathered in the attempt too.
        connection = source->connectWithCompletion(answering);
    });
    // Any question counts as a failure here, even if the load went on after it. Questions say more
    // than the error that follows them, so they go first: "A" and "B" become "A; B".
    const QString reason = attempt.questions.isEmpty()
                               ? attempt.failure
                               : attempt.questions.join(QStringLiteral("; "));
    // An attempt may end without error or question and still give no connection; CouldNotConnect
    // covers that case.
    if (!reason.isEmpty() || !connection.is()) {
        m_process.closeQuietly(database);
        throw Failure(LibreOfficeText::cannotOpen(
            path, reason.isEmpty() ? LibreOfficeText::CouldNotConnect : reason));
    }
    // The members change only now, so a failed open leaves the session as it was.
    m_database = database;
    m_connection = connection;
    m_path = path;
}

void BaseSession::openForm(const QString &name)
{
    // Asking for "orders" when the database keeps "Orders" gives "Orders", filed under the key
    // "orders". A form missing from the database fails here, before the map is looked at.
    const QString stored = storedFormName(name);
    // Opening an open form only brings it forward, unless a macro closed it.
    if (const auto open = m_forms.find(stored.toLower()); open != m_forms.end()) {
        if (isAlive(open->second.component))
            return;
        // Removed before the new load, so that a failed load does not leave the dead form listed
        // as open.
        m_forms.erase(open);
    }
    Reference<lang::XComponent> form;
    const auto attempt = m_process.attemptLoad([&] {
        const Reference<frame::XComponentLoader> loader(
            Reference<sdb::XFormDocumentsSupplier>(m_database, UNO_QUERY_THROW)->getFormDocuments(),
            UNO_QUERY_THROW);
        // The form gets the session's connection instead of making its own, which could ask for a
        // login again. "open" means for use, not for design.
        form =
            loader->loadComponentFromURL(toOUString(stored), OUString(), 0,
                                         sequenceOf<beans::PropertyValue>({
                                             namedValue("ActiveConnection", uno::Any(m_connection)),
                                             namedValue("OpenMode", uno::Any(OUString("open"))),
                                             namedValue("Hidden", uno::Any(true)),
                                         }));
    });
    // Unlike in open(), questions alone do not fail the call: once the form is there it is kept,
    // and they only explain a form that did not come.
    if (!attempt.failure.isEmpty())
        throw Failure(attempt.failure);
    if (!form.is())
        throw Failure(LibreOfficeText::formCouldNotBeOpened(name, attempt.questions));
    // The key ignores case for lookups, while the value keeps the database's own spelling for
    // openFormName().
    m_forms[stored.toLower()] = {stored, form};
}

bool BaseSession::isAlive(const Reference<lang::XComponent> &form)
{
    bool alive = false;
    try {
        // A closed form is disposed and refuses every call. (A hidden one has no controller
        // to ask for, and asking the database to open it again each run would leave a
        // little of the office behind each time.)
        m_process.guarded(LibreOfficeProcess::CloseLimit, [&] {
            const Reference<frame::XModel> model(form, UNO_QUERY);
            if (model.is()) {
                // The URL itself is not needed; a disposed model throws here, and alive is set
                // only once the call has returned.
                model->getURL();
                alive = true;
            }
        });
    } catch (const Failure &) {
        // With the office still running, the failure only means that the form is gone, and
        // openForm() loads it again. With the office dead it must go on to the caller, since a
        // reload could not work either.
        if (!m_process.isRunning())
            throw;
    }
    return alive;
}

// The name under which the database keeps the form; Access's names ignore case.
QString BaseSession::storedFormName(const QString &name)
{
    QString stored;
    m_process.guarded([&] {
        const Reference<container::XNameAccess> forms(
            Reference<sdb::XFormDocumentsSupplier>(m_database, UNO_QUERY_THROW)->getFormDocuments(),
            UNO_QUERY_THROW);
        // An exact match spares reading the whole list and wins over names that differ only in
        // case. The return leaves just the lambda; the test for an empty name still follows.
        if (forms->hasByName(toOUString(name))) {
            stored = name;
            return;
        }
        for (const OUString &each : forms->getElementNames())
            if (SameMemberName(toQString(each), name))
                stored = toQString(each);
    });
    if (stored.isEmpty())
        throw Failure(LibreOfficeText::formDoesNotExist(name, m_path));
    return stored;
}

QString BaseSession::openFormName(const QString &name) const
{
    // Answered from the map alone, without a call to the office. The name returned has the
    // database's spelling, whatever case was asked for.
    const auto found = m_forms.find(name.toLower());
    if (found == m_forms.end())
        throw Failure(LibreOfficeText::formNotOpen(name));
    return found->second.name;
}

Reference<beans::XPropertySet> BaseSession::controlModel(const QString &formName,
                                                         const QString &name)
{
    const auto found = m_forms.find(formName.toLower());
    if (found == m_forms.end())
        throw Failure(LibreOfficeText::formNotOpen(formName));
    Reference<beans::XPropertySet> control;
    m_process.guarded([&] {
        // A form document is a Writer document, and its logical forms with their control models
        // hang on its draw page.
        const Reference<container::XIndexAccess> forms(
            Reference<form::XFormsSupplier>(drawPageOf(found->second.component), UNO_QUERY_THROW)
                ->getForms(),
            UNO_QUERY_THROW);
        control = findControl(forms, name);
    });
    // Tested after the guarded call, so that a missing control gets its own message and is not
    // mistaken for trouble in the office.
    if (!control.is())
        throw Failure(LibreOfficeText::noSuchControl(formName, name));
    return control;
}

QString BaseSession::controlText(const QString &formName, const QString &name)
{
    const auto model = controlModel(formName, name);
    OUString text;
    // A value that is not a string leaves text empty, so an unset control reads as an empty
    // string.
    m_process.guarded([&] { model->getPropertyValue(OUString("Text")) >>= text; });
    return toQString(text);
}

void BaseSession::setControlText(const QString &formName, const QString &name, const QString &text)
{
    const auto model = controlModel(formName, name);
    m_process.guarded([&] {
        // Some control models have no Text, a check box for one; asking first gives a message that
        // names the control instead of a bare UNO error.
        if (!model->getPropertySetInfo()->hasPropertyByName(OUString("Text")))
            throw Failure(LibreOfficeText::controlCannotHoldText(name));
        model->setPropertyValue(OUString("Text"), uno::Any(toOUString(text)));
    });
}

// The connection is left to the document: closing an embedded database's connection first
// writes its storage into the user's file.
void BaseSession::close() noexcept
{
    // Forms go before the database because they work over its connection. The map is emptied only
    // in forget(), after the loop has finished with it.
    for (const auto &[key, form] : m_forms)
        m_process.closeQuietly(form.component);
    m_process.closeQuietly(m_database);
    forget();
}

// Closes nothing in the office, so a caller that still wants the documents closed must use
// close(). Calling it on an empty session does no harm.
void BaseSession::forget() noexcept
{
    m_forms.clear();
    m_connection.clear();
    m_database.clear();
    m_path.clear();
}
