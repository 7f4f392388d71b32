/*
 * Makes a Base database file through the UNO interfaces of a running office. A hidden Writer
 * document with three named text boxes is stored to a scratch file first; a new database document
 * then takes that file in as its form, gets its data source URL and a Basic module, and is stored
 * at the wanted path. The form's and the text boxes' names are the link between the parts, since
 * the macros look them up by name at run time. Both documents are closed on success and on failure
 * alike.
 */
#include "BaseFixture.h"
#include "LibreOfficeFixtures.h"

#include "libreoffice/UnoText.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/awt/XControlModel.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/drawing/XControlShape.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sdb/XFormDocumentsSupplier.hpp>
#include <com/sun/star/sdb/XOfficeDatabaseDocument.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <stdexcept>

using namespace css;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;

namespace {

// The source of Module1, one list item per Basic line. The report path is written into the text
// here, so a stored database keeps reporting to the file it was made for. Report opens that file
// for appending, so the lines of successive runs add up instead of replacing each other.
QStringList moduleLines(const QString &reportPath)
{
    // The form counts as closed when its definition has no Component. Asking for DrawPage would
    // fail then, so that case is told apart first and the URL line is written in both.
    return {
        QStringLiteral("Sub Report"),
        QStringLiteral(
            "    Dim oDefinition As Object, oForm As Object, n As Integer, i As Integer"),
        QStringLiteral("    n = FreeFile"),
        QStringLiteral("    Open %1 For Append As #n").arg(BasicString(reportPath)),
        QStringLiteral("    oDefinition = ThisComponent.FormDocuments.getByName(\"frmProperty\")"),
        QStringLiteral("    If IsNull(oDefinition.Component) Then"),
        QStringLiteral("        Print #n, \"%1\"").arg(BaseFixture::ClosedForm),
        QStringLiteral("    Else"),
        QStringLiteral("        oForm = oDefinition.Component.DrawPage.Forms.getByIndex(0)"),
        QStringLiteral("        For i = 1 To 3"),
        QStringLiteral("            Print #n, \"txtProperty\" & i & \"=\" & "
                       "oForm.getByName(\"txtProperty\" & i).Text"),
        QStringLiteral("        Next i"),
        QStringLiteral("    End If"),
        QStringLiteral("    Print #n, \"URL=\" & ThisComponent.URL"),
        QStringLiteral("    Close #n"),
        QStringLiteral("End Sub"),
        QStringLiteral(""),
        QStringLiteral("Sub StoreDatabase"),
        QStringLiteral("    ThisComponent.store()"),
        QStringLiteral("End Sub"),
        QStringLiteral(""),
        QStringLiteral("Sub CloseForm"),
        QStringLiteral("    ThisComponent.FormDocuments.getByName(\"frmProperty\").close()"),
        QStringLiteral("End Sub"),
        QStringLiteral(""),
        QStringLiteral("Sub Endless"),
        QStringLiteral("    Do"),
        QStringLiteral("        Wait 50"),
        QStringLiteral("    Loop"),
        QStringLiteral("End Sub"),
        QStringLiteral(""),
        QStringLiteral("Sub Failing"),
        QStringLiteral("    Dim divisor As Integer"),
        QStringLiteral("    divisor = 0"),
        QStringLiteral("    divisor = 1 / divisor"),
        QStringLiteral("End Sub"),
    };
}

Reference<drawing::XDrawPage> drawPageOf(const Reference<lang::XComponent> &writer)
{
    // Deprecated in the type library, yet still the only way to a Writer draw page.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return Reference<drawing::XDrawPageSupplier>(writer, UNO_QUERY_THROW)->getDrawPage();
#pragma GCC diagnostic pop
}

// A Writer document whose one form holds the three text boxes, each with a control shape
// so that the form document shows them like a form designed by hand.
void writeFormDocument(const Reference<uno::XComponentContext> &context, const OUString &url)
{
    // The document is opened hidden in a new frame, filled, stored to url and closed again, so the
    // file is all that remains of it.
    const Reference<frame::XDesktop2> desktop = frame::Desktop::create(context);
    const Reference<lang::XComponent> writer =
        desktop->loadComponentFromURL(OUString("private:factory/swriter"), OUString("_blank"), 0,
                                      sequenceOf({namedValue("Hidden", Any(true))}));
    // The loader can report failure by returning an empty reference instead of throwing, and there
    // is nothing to close in that case, so the check stands before the try block.
    if (!writer.is())
        throw std::runtime_error("no Writer document for the form");
    try {
        const Reference<lang::XMultiServiceFactory> factory(writer, UNO_QUERY_THROW);
        const Reference<drawing::XShapes> page(drawPageOf(writer), UNO_QUERY_THROW);
        // The numbering from 1 to 3 has to agree with the loop in the Report macro, which asks for
        // the same names.
        for (int i = 1; i <= 3; ++i) {
            const Reference<beans::XPropertySet> model(
                factory->createInstance(OUString("com.sun.star.form.component.TextField")),
                UNO_QUERY_THROW);
            // The name goes on the control's model, not on its shape, because the macro finds the
            // boxes through the form's getByName.
            model->setPropertyValue(OUString("Name"),
                                    Any(OUString("txtProperty") + OUString::number(i)));
            const Reference<drawing::XControlShape> shape(
                factory->createInstance(OUString("com.sun.star.drawing.ControlShape")),
                UNO_QUERY_THROW);
            // Lengths are in hundredths of a millimetre: boxes of 60 by 8 mm, their tops at 10, 20
            // and 30 mm, which leaves 2 mm between neighbours.
            shape->setSize(awt::Size(6000, 800));
            shape->setPosition(awt::Point(1000, 1000 * i));
            Reference<beans::XPropertySet>(shape, UNO_QUERY_THROW)
                ->setPropertyValue(OUString("AnchorType"),
                                   Any(text::TextContentAnchorType_AT_PARAGRAPH));
            // The model is attached before the shape joins the page. No form is created explicitly
            // here; the macro later reads the boxes from the page's first form.
            shape->setControl(Reference<awt::XControlModel>(model, UNO_QUERY_THROW));
            page->add(Reference<drawing::XShape>(shape, UNO_QUERY_THROW));
        }
        // storeToURL writes a copy and leaves the document itself untitled, which is enough for a
        // file that is read once. The filter name selects the ODF text format.
        Reference<frame::XStorable>(writer, UNO_QUERY_THROW)
            ->storeToURL(url, sequenceOf({namedValue("FilterName", Any(OUString("writer8")))}));
    } catch (...) {
        // The document has no visible window through which a user could close it, so it is closed
        // here before the error travels on. Passing true hands the duty of closing to whoever
        // objects to it.
        Reference<util::XCloseable>(writer, UNO_QUERY_THROW)->close(true);
        throw;
    }
    Reference<util::XCloseable>(writer, UNO_QUERY_THROW)->close(true);
}

} // namespace

void BaseFixture::create(const Reference<uno::XComponentContext> &context, const QString &odbPath,
                         const QString &reportPath, const QString &dataSourceUrl)
{
    // Removed with its content when create returns, which is after the database has been stored,
    // so the form file is there for as long as the definition may need to read it.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("no temporary directory for the form document");
    const OUString formUrl = fileUrlOf(scratch.filePath(QStringLiteral("frmProperty.odt")));
    writeFormDocument(context, formUrl);

    const Reference<frame::XLoadable> database(
        context->getServiceManager()->createInstanceWithContext(
            OUString("com.sun.star.sdb.OfficeDatabaseDocument"), context),
        UNO_QUERY_THROW);
    // A document made through the service manager is still blank; initNew makes it a usable new
    // database, so it comes before the data source and the forms are asked for.
    database->initNew();
    try {
        const Reference<sdb::XOfficeDatabaseDocument> document(database, UNO_QUERY_THROW);
        Reference<beans::XPropertySet>(document->getDataSource(), UNO_QUERY_THROW)
            ->setPropertyValue(OUString("URL"), Any(toOUString(dataSourceUrl)));

        const Reference<sdb::XFormDocumentsSupplier> formsSupplier(database, UNO_QUERY_THROW);
        const Reference<container::XNameContainer> forms(formsSupplier->getFormDocuments(),
                                                         UNO_QUERY_THROW);
        // The definition is created by the forms container itself, acting as a factory. The URL
        // argument names the Writer file whose content becomes the form, the Name argument the
        // form's name.
        Sequence<Any> arguments(2);
        arguments.getArray()[0] <<=
            beans::NamedValue(OUString("Name"), Any(OUString("frmProperty")));
        arguments.getArray()[1] <<= beans::NamedValue(OUString("URL"), Any(formUrl));
        const Reference<uno::XInterface> definition =
            Reference<lang::XMultiServiceFactory>(forms, UNO_QUERY_THROW)
                ->createInstanceWithArguments(OUString("com.sun.star.sdb.DocumentDefinition"),
                                              arguments);
        // Creating the definition does not yet make it part of the database; inserting it does,
        // under the name the macros use.
        forms->insertByName(OUString("frmProperty"), Any(definition));

        // Added before the store below so that the module is part of the file. The lines are
        // joined with a line feed and the last one gets its own.
        AddBasicModules(Reference<frame::XModel>(database, UNO_QUERY_THROW),
                        {{QStringLiteral("Standard"), QStringLiteral("Module1"),
                          moduleLines(reportPath).join(u'\n') + u'\n'}});

        // Clears away a database from an earlier call. The result is ignored because a missing
        // file is the usual case.
        QFile::remove(odbPath);
        // Unlike storeToURL, this makes odbPath the document's own location.
        Reference<frame::XStorable>(database, UNO_QUERY_THROW)
            ->storeAsURL(fileUrlOf(odbPath), Sequence<beans::PropertyValue>());
    } catch (...) {
        Reference<util::XCloseable>(database, UNO_QUERY_THROW)->close(true);
        throw;
    }
    Reference<util::XCloseable>(database, UNO_QUERY_THROW)->close(true);
}
