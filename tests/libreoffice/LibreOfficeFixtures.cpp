/*
 * Builds macro fixtures through a running office over UNO, writes Basic snippets and batch
 * sections as text, and reads results back from disk. Documents and the application's own
 * libraries take their modules through addModules, while LinkMyLibrary writes the library files
 * itself and then has the office link them. Functions that return bool turn a UNO exception into
 * false and an error text; AddBasicModules lets it pass to its caller. The reading helpers need no
 * office and report an unreadable file as an empty result.
 */
#include "LibreOfficeFixtures.h"

#include "libreoffice/UnoText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/XPersistentLibraryContainer.hpp>
#include <com/sun/star/util/XCloseable.hpp>

using namespace css;

namespace {

// Adding is repeatable: a module whose name exists already gets the new source, so of two modules
// with the same library and name the later wins. UNO exceptions pass to the caller, and modules
// added before one stay in the container.
void addModules(const uno::Reference<script::XLibraryContainer> &libraries,
                const QList<BasicModule> &modules)
{
    for (const BasicModule &module : modules) {
        const OUString library =
            toOUString(module.library.isEmpty() ? QStringLiteral("Standard") : module.library);
        if (!libraries->hasByName(library))
            libraries->createLibrary(library);
        // A library can exist with its modules not yet loaded; it must be loaded before its
        // elements are looked up or changed.
        if (!libraries->isLibraryLoaded(library))
            libraries->loadLibrary(library);
        const uno::Reference<container::XNameContainer> container(libraries->getByName(library),
                                                                  uno::UNO_QUERY_THROW);
        const OUString name = toOUString(module.name);
        const uno::Any source(toOUString(module.source));
        // insertByName throws for a name that exists and replaceByName for one that doesn't, so
        // the call is chosen by a lookup.
        if (container->hasByName(name))
            container->replaceByName(name, source);
        else
            container->insertByName(name, source);
    }
}

// The application's Basic libraries of office, those of its profile; starts it as needed.
uno::Reference<script::XLibraryContainer> applicationLibraries(LibreOfficeProcess &office)
{
    office.ensureRunning();
    const auto context = office.context();
    return uno::Reference<script::XLibraryContainer>(
        context->getServiceManager()->createInstanceWithContext(
            OUString("com.sun.star.script.ApplicationScriptLibraryContainer"), context),
        uno::UNO_QUERY_THROW);
}

} // namespace

// The modules are only in the open model afterwards; they reach a file when the caller stores the
// document. A model without embedded scripts makes the query throw.
void AddBasicModules(const uno::Reference<frame::XModel> &model, const QList<BasicModule> &modules)
{
    const uno::Reference<document::XEmbeddedScripts> scripts(model, uno::UNO_QUERY_THROW);
    addModules(uno::Reference<script::XLibraryContainer>(scripts->getBasicLibraries(),
                                                         uno::UNO_QUERY_THROW),
               modules);
}

bool AddMyMacros(LibreOfficeProcess &office, const QList<BasicModule> &modules, QString *error)
{
    try {
        const auto libraries = applicationLibraries(office);
        addModules(libraries, modules);
        // Changes to the container stay in the running office until they are stored. If addModules
        // throws, this step is skipped.
        uno::Reference<script::XPersistentLibraryContainer>(libraries, uno::UNO_QUERY_THROW)
            ->storeLibraries();
        return true;
    } catch (const uno::Exception &caught) {
        if (error)
            *error = describeUnoException(caught);
        return false;
    }
}

// Works in two stages: first the module files and their index on disk, then the link in the
// office. All modules go into this one library, so their library field is ignored. A failure
// leaves the files written so far in place.
bool LinkMyLibrary(LibreOfficeProcess &office, const QString &name, const QString &folder,
                   const QList<BasicModule> &modules, QString *error)
{
    // Returns false, so a failing step can report and leave in one return statement.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The files of a library as the office writes them: an index and one module file each.
    const auto escaped = [](QString text) {
        // The ampersand must go first, or the entities made by the later steps would be escaped
        // again: a<b would end as a&amp;lt;b instead of a&lt;b.
        return text.replace(u'&', QLatin1String("&amp;"))
            .replace(u'<', QLatin1String("&lt;"))
            .replace(u'>', QLatin1String("&gt;"))
            .replace(u'"', QLatin1String("&quot;"))
            .replace(u'\'', QLatin1String("&apos;"));
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QByteArray index = head +
                       "<!DOCTYPE library:library PUBLIC \"-//OpenOffice.org//DTD OfficeDocument "
                       "1.0//EN\" \"library.dtd\">\n<library:library "
                       "xmlns:library=\"http://openoffice.org/2000/library\" library:name=\"" +
                       escaped(name).toUtf8() +
                       "\" library:readonly=\"false\" library:passwordprotected=\"false\">\n";
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    // The index grows along with the files, so it names the same modules in the same order.
    for (const BasicModule &module : modules) {
        index += " <library:element library:name=\"" + escaped(module.name).toUtf8() + "\"/>\n";
        QFile file(folder + u'/' + module.name + QStringLiteral(".xba"));
        const QByteArray text =
            head +
            "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" "
            "\"module.dtd\">\n<script:module xmlns:script=\"http://openoffice.org/2000/script\" "
            "script:name=\"" +
            escaped(module.name).toUtf8() + "\" script:language=\"StarBasic\">" +
            escaped(module.source).toUtf8() + "</script:module>\n";
        // Opening for writing truncates a file left from before. Each file closes when its object
        // leaves the loop body, before the office is asked to read it.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }
    index += "</library:library>\n";
    QFile indexFile(folder + QStringLiteral("/script.xlb"));
    if (!indexFile.open(QIODevice::WriteOnly) || indexFile.write(index) != index.size())
        return fail(QStringLiteral("cannot write %1").arg(indexFile.fileName()));
    // The file object lives until the function returns, so its buffered bytes must be flushed by
    // closing it before the office follows the link.
    indexFile.close();
    try {
        const auto libraries = applicationLibraries(office);
        const OUString libraryName = toOUString(name);
        // A link of an earlier run names a folder that is gone.
        if (libraries->hasByName(libraryName))
            libraries->removeLibrary(libraryName);
        libraries->createLibraryLink(libraryName,
                                     fileUrlOf(folder + QStringLiteral("/script.xlb/")), false);
        // Stores the link itself in the application's library list, so that it outlasts this
        // office process.
        uno::Reference<script::XPersistentLibraryContainer>(libraries, uno::UNO_QUERY_THROW)
            ->storeLibraries();
        return true;
    } catch (const uno::Exception &caught) {
        return fail(describeUnoException(caught));
    }
}

// The order matters: the modules go in before the document is stored, and the document is closed
// only after that. Exceptions from AddBasicModules end in the catch below as well.
bool CreateFixtureDocument(LibreOfficeProcess &office, const QString &factory,
                           const QString &filter, const QString &path,
                           const QList<BasicModule> &modules, QString *error,
                           const QString &password)
{
    try {
        office.ensureRunning();
        // A hidden document opens without a window.
        const auto hidden =
            sequenceOf<beans::PropertyValue>({namedValue("Hidden", uno::Any(true))});
        const uno::Reference<lang::XComponent> component = office.desktop()->loadComponentFromURL(
            toOUString(QStringLiteral("private:factory/") + factory), OUString("_blank"), 0,
            hidden);
        // A load that yields no component throws here and so ends in the error path.
        const uno::Reference<frame::XModel> model(component, uno::UNO_QUERY_THROW);
        AddBasicModules(model, modules);
        auto store = sequenceOf<beans::PropertyValue>(
            {namedValue("FilterName", uno::Any(toOUString(filter)))});
        if (!password.isEmpty()) {
            // Growing the sequence keeps FilterName in the first place and leaves the second for
            // the password.
            store.realloc(2);
            store.getArray()[1] = namedValue("Password", uno::Any(toOUString(password)));
        }
        uno::Reference<frame::XStorable>(model, uno::UNO_QUERY_THROW)
            ->storeAsURL(fileUrlOf(path), store);
        // With true, whoever vetoes the closing takes over the duty to close the document later.
        uno::Reference<util::XCloseable>(model, uno::UNO_QUERY_THROW)->close(true);
        return true;
    } catch (const uno::Exception &caught) {
        if (error)
            *error = describeUnoException(caught);
        return false;
    }
}

QStringList StoredBasicModules(const QString &path)
{
    // The office keeps each library in Basic/<library>/<module>.xml of the package.
    QProcess unzip;
    // Lists the entry names of the package, one per line. If unzip cannot be started, there is no
    // output and the result is an empty list.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    unzip.waitForFinished(10000);
    QStringList modules;
    for (const QByteArray &line : unzip.readAllStandardOutput().split('\n')) {
        const QString entry = QString::fromUtf8(line.trimmed());
        const QStringList parts = entry.split(QLatin1Char('/'));
        // Basic/Standard/Module1.xml has three parts and becomes Standard.Module1; the library's
        // own index, Basic/Standard/script-lb.xml, is passed over, and so are entries at other
        // depths.
        if (parts.size() == 3 && parts[0] == QLatin1String("Basic") &&
            parts[2].endsWith(QLatin1String(".xml")) &&
            !parts[2].startsWith(QLatin1String("script-")))
            modules << parts[1] + QLatin1Char('.') + parts[2].chopped(4);
    }
    modules.sort();
    return modules;
}

// Line breaks are kept as they are, so text has to be a single line to make a valid literal.
QString BasicString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The expression goes in as Basic code, whereas file is turned into a literal. The number in the
// variable name comes from the expression, so snippets with different expressions can normally
// share one procedure; repeating an expression there would declare the same variable twice.
QString BasicAppendLine(const QString &file, const QString &expression)
{
    // The file and the expression are filled in by one call, so a %3 inside the file name is not
    // taken for a placeholder.
    return QStringLiteral("    Dim nFile%1 As Integer\n"
                          "    nFile%1 = FreeFile\n"
                          "    Open %2 For Append As #nFile%1\n"
                          "    Print #nFile%1, %3\n"
                          "    Close #nFile%1\n")
        .arg(qHash(expression) % 100000)
        .arg(BasicString(file), expression);
}

QString BasicEndlessSub(const QString &name)
{
    // The pause of 50 milliseconds in each turn keeps the loop from using a whole processor core.
    return QStringLiteral("Sub %1\n"
                          "    Do\n"
                          "        Wait 50\n"
                          "    Loop\n"
                          "End Sub\n")
        .arg(name);
}

// An empty file gives the same result as an unreadable one.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unlike FileBytes, this tells an empty file from an unreadable one: the former has a digest of 32
// bytes, the latter gives no bytes.
QByteArray FileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QString FileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString DueBatch(int number, const QString &type, const QString &file, const QString &macro)
{
    QString text = QStringLiteral("[Batch %1]\r\nType=%2\r\nPathAndDB=%3\r\nExecuteMacro=%4\r\n"
                                  "StartTime=00:00\r\n")
                       .arg(number)
                       .arg(type, file, macro);
    // One arg call fills both places, so day 3 gives the line ExecuteDay 3=3.
    for (int day = 1; day <= 7; ++day)
        text += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day);
    return text;
}
