#include "libreoffice/MacroRunner.h"

#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/UnoRuntime.h"
#include "libreoffice/UnoText.h"
#include "platform/Automation.h"
#include "platform/Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/XLibraryContainer2.hpp>
#include <com/sun/star/script/XLibraryContainerPassword.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/XScriptProviderSupplier.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>

#include <mutex>

using namespace css;
using script::provider::XScript;
using script::provider::XScriptProvider;

namespace {

const QString kRunLibrary = QStringLiteral("QuorvandelithRun");
const QString kProbeLibrary = QStringLiteral("QuorvandelithProbe");
const QString kProbeFunction = QStringLiteral("QuorvandelithCompileProbe_");

// Basic's own error handling follows a nested call, so an error raised in the document's
// macro lands here; the script provider alone would swallow it. It lives in an
// application library of our private profile: a copy in the document would be stored
// with it when the macro saves the document. (Erl would name this function's line, not
// the macro's, so the line is not reported.)
const QString kRunnerTemplate = QStringLiteral(R"(%1
Function RunScript(oScript As Object, aArgs As Variant) As Variant
    Dim aOutIndex As Variant, aOut As Variant, vResult As Variant
    On Error GoTo Failed
    vResult = oScript.invoke(aArgs, aOutIndex, aOut)
    RunScript = Array(0, "", vResult)
    Exit Function
Failed:
    RunScript = Array(%2, Empty)
End Function
)");
const QString kRunnerSource = kRunnerTemplate.arg(QString(), QStringLiteral("Err, Error$"));
// Plain Basic reads Err as 1007 for errors raised in VBA mode; this twin gets the real
// number and description from VBA's Err object.
const QString kRunnerVbaSource = kRunnerTemplate.arg(QStringLiteral("Option VBASupport 1"),
                                                     QStringLiteral("Err.Number, Err.Description"));

struct Library {
    uno::Reference<script::XLibraryContainer> container;
    bool inDocument = false;
};

struct MacroLocation {
    Library library;
    QString libraryName;
    QString module;
    QString method;
    QString source;
    uno::Reference<container::XNameAccess> modules;
};

QString locationOf(const Library &library)
{
    return library.inDocument ? QStringLiteral("document") : QStringLiteral("application");
}

OUString scriptUri(const QString &library, const QString &module, const QString &method,
                   const QString &location)
{
    return toOUString(QStringLiteral("vnd.sun.star.script:%1.%2.%3?language=Basic&location=%4")
                          .arg(library, module, method, location));
}

// The Subs and Functions a module declares, in source order.
QStringList methodsOf(const QString &source)
{
    static const QRegularExpression declaration(
        QStringLiteral(R"(^[ \t]*(?:(?:public|private|static)[ \t]+)*(?:sub|function)[ \t]+)"
                       R"(([A-Za-z_][A-Za-z0-9_]*))"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = declaration.globalMatch(source); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

bool isVbaModule(const QString &source)
{
    static const QRegularExpression option(
        QStringLiteral(R"(^[ \t]*option[ \t]+vbasupport[ \t]+1)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return option.match(source).hasMatch();
}

uno::Reference<script::XLibraryContainer>
applicationLibraries(const uno::Reference<uno::XComponentContext> &context)
{
    return uno::Reference<script::XLibraryContainer>(
        context->getServiceManager()->createInstanceWithContext(
            OUString("com.sun.star.script.ApplicationScriptLibraryContainer"), context),
        uno::UNO_QUERY_THROW);
}

uno::Reference<XScriptProvider> applicationScripts(LibreOfficeProcess &process)
{
    return uno::Reference<XScriptProvider>(
        process.connectionObject(QStringLiteral("applicationScripts"),
                                 [&] {
                                     return script::provider::theMasterScriptProviderFactory::get(
                                                process.context())
                                         ->createScriptProvider(uno::Any(OUString("user")));
                                 }),
        uno::UNO_QUERY_THROW);
}

// The modules of a library, loading it first; empty when its code cannot be read.
uno::Reference<container::XNameAccess> modulesOf(const Library &library, const OUString &name)
{
    const uno::Reference<script::XLibraryContainerPassword> passwords(library.container,
                                                                      uno::UNO_QUERY);
    if (passwords.is() && passwords->isLibraryPasswordProtected(name) &&
        !passwords->isLibraryPasswordVerified(name))
        return {};
    if (!library.container->isLibraryLoaded(name))
        library.container->loadLibrary(name);
    return uno::Reference<container::XNameAccess>(library.container->getByName(name),
                                                  uno::UNO_QUERY);
}

// Whether an application library is one of the user's own (My Macros): stored in the
// profile, or linked from a folder outside the office's installation. The libraries that
// LibreOffice bundles (Tools, Gimmicks, Access2Base, ...) are links into its installation,
// those of extensions links to their packages: a macro of theirs is not the user's, and a
// name of the user's must not run it. Our own helper libraries are not the user's either.
bool isUsersOwn(const uno::Reference<script::XLibraryContainer> &container, const QString &name)
{
    if (SameMemberName(name, kRunLibrary) || SameMemberName(name, kProbeLibrary))
        return false;
    const uno::Reference<script::XLibraryContainer2> links(container, uno::UNO_QUERY);
    const OUString libraryName = toOUString(name);
    if (!links.is() || !links->isLibraryLink(libraryName))
        return true;
    const QUrl url(toQString(links->getLibraryLinkURL(libraryName)));
    if (!url.isLocalFile())
        return false;
    // The link names the library's index file (".../Tools/script.xlb/"): its folder decides.
    QString index = url.toLocalFile();
    while (index.endsWith(u'/'))
        index.chop(1);
    const QString folder = QFileInfo(QFileInfo(index).absolutePath()).canonicalFilePath();
    const QString installation =
        QDir(LibreOfficeProgramDir() + QStringLiteral("/..")).canonicalPath();
    return !folder.isEmpty() && !installation.isEmpty() && !folder.startsWith(installation + u'/');
}

bool findIn(const Library &library, const QStringList &parts, MacroLocation *found)
{
    const QString wantedLibrary = parts.size() == 3 ? parts[0] : QString();
    const QString wantedModule = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    const QString wantedMethod = parts.last();

    QStringList names;
    for (const OUString &name : library.container->getElementNames())
        names << toQString(name);
    // Standard first, as Basic itself resolves.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return SameMemberName(a, QStringLiteral("Standard")) &&
               !SameMemberName(b, QStringLiteral("Standard"));
    });
    for (const QString &libraryName : names) {
        if (!wantedLibrary.isEmpty() && !SameMemberName(libraryName, wantedLibrary))
            continue;
        if (!library.inDocument && !isUsersOwn(library.container, libraryName))
            continue;
        const auto modules = modulesOf(library, toOUString(libraryName));
        if (!modules.is())
            continue;
        for (const OUString &moduleName : modules->getElementNames()) {
            if (!wantedModule.isEmpty() && !SameMemberName(toQString(moduleName), wantedModule))
                continue;
            OUString source;
            modules->getByName(moduleName) >>= source;
            const QString text = toQString(source);
            for (const QString &method : methodsOf(text)) {
                if (!SameMemberName(method, wantedMethod))
                    continue;
                *found = {library, libraryName, toQString(moduleName), method, text, modules};
                return true;
            }
        }
    }
    return false;
}

uno::Reference<container::XNameContainer>
ensureLibrary(const uno::Reference<script::XLibraryContainer> &container, const QString &name)
{
    const OUString libraryName = toOUString(name);
    if (!container->hasByName(libraryName))
        container->createLibrary(libraryName);
    if (!container->isLibraryLoaded(libraryName))
        container->loadLibrary(libraryName);
    return uno::Reference<container::XNameContainer>(container->getByName(libraryName),
                                                     uno::UNO_QUERY_THROW);
}

void putModule(const uno::Reference<container::XNameContainer> &modules, const QString &name,
               const QString &source)
{
    const OUString moduleName = toOUString(name);
    const uno::Any value(toOUString(source));
    if (!modules->hasByName(moduleName)) {
        modules->insertByName(moduleName, value);
        return;
    }
    OUString current;
    modules->getByName(moduleName) >>= current;
    if (toQString(current) != source)
        modules->replaceByName(moduleName, value);
}

void clearModules(const uno::Reference<container::XNameContainer> &modules)
{
    for (const OUString &name : modules->getElementNames())
        modules->removeByName(name);
}

// Libraries whose sources compiled, by a hash of all their modules' sources.
std::mutex g_compiledMutex;
QSet<QByteArray> g_compiled;

QByteArray libraryKey(const MacroLocation &macro)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(macro.module.toUtf8());
    for (const OUString &name : macro.modules->getElementNames()) {
        OUString source;
        macro.modules->getByName(name) >>= source;
        hash.addData(toQString(name).toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(toQString(source).toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result();
}

// A module that does not compile makes the nested call spin for ever; a copy of its
// library in a throw-away application library shows it safely: the probe function
// appended to the module returns nothing when the module does not compile.
void requireCompiles(LibreOfficeProcess &process, const MacroLocation &macro)
{
    const QByteArray key = libraryKey(macro);
    {
        std::lock_guard lock(g_compiledMutex);
        if (g_compiled.contains(key))
            return;
    }
    const auto modules = ensureLibrary(applicationLibraries(process.context()), kProbeLibrary);
    clearModules(modules);
    for (const OUString &name : macro.modules->getElementNames()) {
        OUString source;
        macro.modules->getByName(name) >>= source;
        QString text = toQString(source);
        if (SameMemberName(toQString(name), macro.module))
            text += QStringLiteral("\nFunction %1() As Integer\n    %1 = 1\nEnd Function\n")
                        .arg(kProbeFunction);
        modules->insertByName(name, uno::Any(toOUString(text)));
    }
    uno::Any result;
    try {
        const auto probe = applicationScripts(process)->getScript(
            scriptUri(kProbeLibrary, macro.module, kProbeFunction, QStringLiteral("application")));
        uno::Sequence<sal_Int16> outIndex;
        uno::Sequence<uno::Any> out;
        result = probe->invoke(uno::Sequence<uno::Any>(), outIndex, out);
    } catch (const uno::Exception &) {
        clearModules(modules);
        throw;
    }
    clearModules(modules);
    if (!result.hasValue()) {
        // After a failed compile the office's Basic often crashes at the next compile, in
        // whichever document: the next batch starts a fresh office instead.
        process.terminate();
        throw Failure(LibreOfficeText::moduleDoesNotCompile(macro.libraryName, macro.module));
    }
    std::lock_guard lock(g_compiledMutex);
    g_compiled.insert(key);
}

// The trampolines are written once into each office we start.
uno::Reference<XScript> runner(LibreOfficeProcess &process, bool vba)
{
    const QString module = vba ? QStringLiteral("RunnerVba") : QStringLiteral("Runner");
    return uno::Reference<XScript>(
        process.connectionObject(
            kRunLibrary + u'.' + module,
            [&] {
                const auto modules =
                    ensureLibrary(applicationLibraries(process.context()), kRunLibrary);
                putModule(modules, module, vba ? kRunnerVbaSource : kRunnerSource);
                return uno::Reference<uno::XInterface>(applicationScripts(process)->getScript(
                    scriptUri(kRunLibrary, module, QStringLiteral("RunScript"),
                              QStringLiteral("application"))));
            }),
        uno::UNO_QUERY_THROW);
}

QString describeBasicError(const uno::Sequence<uno::Any> &outcome)
{
    OUString text;
    sal_Int32 number = 0;
    outcome[0] >>= number;
    outcome[1] >>= text;
    const QString description = toQString(text).trimmed();
    return description.isEmpty() ? QStringLiteral("Basic runtime error %1").arg(number)
                                 : description;
}

} // namespace

uno::Any RunDocumentMacro(LibreOfficeProcess &process,
                          const uno::Reference<frame::XModel> &document, DocumentScripts &kept,
                          const QString &macroName, const uno::Sequence<uno::Any> &args)
{
    const QStringList parts = macroName.trimmed().split(QLatin1Char('.'));
    if (parts.size() > 3 || std::any_of(parts.begin(), parts.end(), [](const QString &part) {
            return part.trimmed().isEmpty();
        }))
        throw Failure(LibreOfficeText::macroNotFound(macroName));

    uno::Any result;
    process.guarded([&] {
        const auto context = process.context();
        MacroLocation macro;
        bool found = false;
        const uno::Reference<document::XEmbeddedScripts> scripts(document, uno::UNO_QUERY);
        uno::Reference<script::XLibraryContainer> own;
        try {
            if (scripts.is())
                own.set(scripts->getBasicLibraries(), uno::UNO_QUERY);
        } catch (const lang::DisposedException &) {
            // A macro closed the document: its macros are gone with it.
            kept = {};
        }
        if (own.is())
            found = findIn({own, true}, parts, &macro);
        if (!found)
            found = findIn({applicationLibraries(context), false}, parts, &macro);
        if (!found)
            throw Failure(LibreOfficeText::macroNotFound(macroName));

        requireCompiles(process, macro);

        uno::Reference<XScriptProvider> provider;
        if (macro.library.inDocument) {
            if (!kept.provider.is() || kept.document != document)
                kept = {document, uno::Reference<script::provider::XScriptProviderSupplier>(
                                      document, uno::UNO_QUERY_THROW)
                                      ->getScriptProvider()};
            provider = kept.provider;
        } else {
            provider = applicationScripts(process);
        }
        const auto target = provider->getScript(
            scriptUri(macro.libraryName, macro.module, macro.method, locationOf(macro.library)));

        uno::Sequence<sal_Int16> outIndex;
        uno::Sequence<uno::Any> out;
        const uno::Any outcome =
            runner(process, isVbaModule(macro.source))
                ->invoke(sequenceOf<uno::Any>({uno::Any(target), uno::Any(args)}), outIndex, out);
        // A macro that executes End (or Stop) ends all Basic code, the trampoline's too,
        // which then returns no result of its own: the macro has ended. Errors cannot
        // take this way: the trampoline's handler catches them all.
        uno::Sequence<uno::Any> fields;
        if (!(outcome >>= fields) || fields.getLength() != 3)
            return;
        sal_Int32 number = 0;
        // An error number that is not a number is still an error.
        if (!(fields[0] >>= number) || number != 0)
            throw Failure(describeBasicError(fields));
        result = fields[2];
    });
    return result;
}
