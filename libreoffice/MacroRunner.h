#pragma once

#include "libreoffice/LibreOfficeProcess.h"

#include <QString>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/uno/Sequence.hxx>

// The script provider of a document's own macros, kept between runs for the document it was
// made for: the office keeps every provider it makes for a document (each registers with
// the document) until the document closes, so one made at every run would stay for good.
struct DocumentScripts {
    css::uno::Reference<css::frame::XModel> document;
    css::uno::Reference<css::script::provider::XScriptProvider> provider;
};

// Runs a Basic macro of a document (or of the application) to its end.
//
// macroName is "Name", "Module.Name" or "Library.Module.Name", matched without regard to
// case; the document's own Basic libraries are searched first (library Standard before
// the others), then the user's own application libraries (My Macros: those of the private
// profile, Standard first, and libraries linked from outside the office's installation),
// never the libraries LibreOffice bundles (Tools, Gimmicks, Access2Base, ...) or an
// extension brings. document may be empty: then only the user's application libraries are
// searched, as they are when a macro has closed document.
// While the macro runs ThisComponent is document. The office must be running. kept is the
// caller's, kept with document: set at the first run of one of document's own macros, made
// again when it was made for another document, emptied once a macro closed document.
//
// Throws Failure:
// - when no macro matches, naming the macro (LibreOfficeText::macroNotFound);
// - when its module does not compile (LibreOfficeText::moduleDoesNotCompile; checked
//   first, on a copy, so that the office cannot spin on it); the office is ended then,
//   as its Basic is not to be trusted after a failed compile, and the next
//   LibreOfficeProcess::ensureRunning() starts it again;
// - when the macro raises a Basic (or VBA) runtime error: the error's own text, as
//   "Division by zero." (the office does not tell the line through a nested call);
// - as LibreOfficeProcess::guarded() does: time limit, death of the office, UNO errors.
// A macro that stops all Basic code with End has ended normally (its result is empty).
// Nothing is written into the document's libraries. Returns the macro's result.
css::uno::Any RunDocumentMacro(LibreOfficeProcess &process,
                               const css::uno::Reference<css::frame::XModel> &document,
                               DocumentScripts &kept, const QString &macroName,
                               const css::uno::Sequence<css::uno::Any> &args = {});
