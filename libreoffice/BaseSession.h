#pragma once

#include <QString>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sdbc/XConnection.hpp>
#include <map>

class LibreOfficeProcess;

// One LibreOffice Base database open in an office process: the document loaded with its
// data source connected, its forms opened hidden, the text of their controls read and
// written, and all of it closed without saving. Form and control names are matched
// without regard to case, as Access matches them.
//
// Every call into the office runs through LibreOfficeProcess::guarded(), so besides its
// own failures each member throws Failure as that does (time limit, death of the office,
// UNO errors). The session neither starts nor ends the office; the process must outlive
// it.
class BaseSession {
public:
    explicit BaseSession(LibreOfficeProcess &process) : m_process(process) {}
    BaseSession(const BaseSession &) = delete;
    BaseSession &operator=(const BaseSession &) = delete;

    bool isOpen() const { return m_database.is(); }
    // The open database's path; empty while none is open.
    const QString &path() const { return m_path; }
    // The open database document, for its macros; empty while none is open.
    const css::uno::Reference<css::frame::XModel> &document() const { return m_database; }

    // Opens the database at path with its data source connected; call it while none is
    // open. Throws Failure(LibreOfficeText::cannotOpen()) when path names no file (as
    // RequireLoadableFile does), a Microsoft Access database, told by its content
    // (AccessDatabase), a file that is not a Base document (NotABaseDatabase), or
    // a database the office cannot load or connect: the reason is then the questions it
    // asked, else its failure, else CouldNotConnect. Nothing stays open after a failure.
    void open(const QString &path);

    // Opens the form hidden; one open already stays as it is, unless a macro closed it.
    // Needs an open database. Throws Failure: LibreOfficeText::formDoesNotExist,
    // formCouldNotBeOpened, or the office's own failure to load it.
    void openForm(const QString &name);
    // The stored name of the open form. Throws Failure(LibreOfficeText::formNotOpen) when
    // it is not open.
    QString openFormName(const QString &name) const;
    // The text of the control name of the open form formName, searched depth first
    // through its sub-forms. Throws Failure: LibreOfficeText::formNotOpen or noSuchControl.
    QString controlText(const QString &formName, const QString &name);
    // Fails as controlText() does, and with LibreOfficeText::controlCannotHoldText.
    void setControlText(const QString &formName, const QString &name, const QString &text);

    // Closes the open forms and the database without saving, each within a short limit of
    // its own (LibreOfficeProcess::closeQuietly), then forget(); the office is left out
    // when it is not running. Never throws.
    void close() noexcept;
    // Drops what is open without a call to the office (it died or was closed).
    void forget() noexcept;

private:
    struct OpenForm {
        QString name;
        css::uno::Reference<css::lang::XComponent> component;
    };

    bool isAlive(const css::uno::Reference<css::lang::XComponent> &form);
    QString storedFormName(const QString &name);
    css::uno::Reference<css::beans::XPropertySet> controlModel(const QString &formName,
                                                               const QString &name);

    LibreOfficeProcess &m_process;
    QString m_path;
    css::uno::Reference<css::frame::XModel> m_database;
    css::uno::Reference<css::sdbc::XConnection> m_connection;
    // By their stored name in lower case.
    std::map<QString, OpenForm> m_forms;
};
