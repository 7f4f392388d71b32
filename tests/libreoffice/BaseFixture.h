#pragma once

#include <QString>

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

// A Base database file made at test time through a running office: embedded Firebird (or
// another data source), the
// form document "frmProperty" with the text boxes "txtProperty1" to "txtProperty3", and the
// Basic module "Module1" of the library "Standard" with these macros:
//   Report   appends to the report file one line "txtPropertyN=<text>" per text box (or
//            "form closed" when the form is not open) and "URL=<ThisComponent's URL>";
//   Failing  raises Basic's runtime error "Division by zero.";
//   Endless  never returns;
//   StoreDatabase  stores the database document;
//   CloseForm  closes the form "frmProperty".
namespace BaseFixture {

inline const QString ClosedForm = QStringLiteral("form closed");
// Writes the database to odbPath, whose Report macro appends to reportPath, with the data
// source dataSourceUrl. Throws css::uno::Exception or std::runtime_error when the office
// cannot make it.
void create(const css::uno::Reference<css::uno::XComponentContext> &context, const QString &odbPath,
            const QString &reportPath,
            const QString &dataSourceUrl = QStringLiteral("sdbc:embedded:firebird"));

} // namespace BaseFixture
