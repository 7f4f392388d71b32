#pragma once

#include "libreoffice/LibreOfficeProcess.h"

#include <QList>
#include <QString>
#include <com/sun/star/frame/XModel.hpp>

// Fixture documents built at test time through a running office, so that the tests need
// no binary files of their own.

struct BasicModule {
    QString library; // "Standard" when empty
    QString name;
    QString source;
};

// Puts the modules into the Basic libraries of model (creating libraries as needed).
void AddBasicModules(const css::uno::Reference<css::frame::XModel> &model,
                     const QList<BasicModule> &modules);

// Puts the modules into the application's Basic libraries of office, those of its private
// profile (My Macros: "Standard" when library is empty), and stores them there, so that
// later offices on that profile have them. Returns false and sets *error when something
// goes wrong.
bool AddMyMacros(LibreOfficeProcess &office, const QList<BasicModule> &modules,
                 QString *error = nullptr);

// Writes the modules into folder as a Basic library of its own and links it into the
// application's libraries of office under name, as LibreOffice's Organize dialog does with a
// library imported as a reference (an earlier one of that name is unlinked first), and stores
// the libraries. Returns false and sets *error when something goes wrong.
bool LinkMyLibrary(LibreOfficeProcess &office, const QString &name, const QString &folder,
                   const QList<BasicModule> &modules, QString *error = nullptr);

// Creates a new document of the factory ("scalc" or "swriter") with the modules and
// stores it at path in the format of filter ("calc8", "writer8"), encrypted with password
// when one is given. Returns false and sets *error when something goes wrong.
bool CreateFixtureDocument(LibreOfficeProcess &office, const QString &factory,
                           const QString &filter, const QString &path,
                           const QList<BasicModule> &modules, QString *error = nullptr,
                           const QString &password = QString());

// The library.module names of the Basic modules stored in the document at path, sorted
// ("Standard.Module1"); read from the file itself, so that what a run left behind shows.
QStringList StoredBasicModules(const QString &path);

// A Basic string literal of text ("a""b" for a"b).
QString BasicString(const QString &text);

// Basic statements that append one line, the value of the Basic expression, to file.
QString BasicAppendLine(const QString &file, const QString &expression);

// The file's bytes; empty when it cannot be read.
QByteArray FileBytes(const QString &path);

// A Basic Sub of that name that never returns, for the watchdog to end.
QString BasicEndlessSub(const QString &name);

// The SHA-256 of the file's bytes; empty when it cannot be read.
QByteArray FileHash(const QString &path);

// The file URL the office reports for path (ThisComponent.getURL()).
QString FileUrl(const QString &path);

// The section of a batch of the batch file that is due every day from midnight, with
// CR LF line ends.
QString DueBatch(int number, const QString &type, const QString &file, const QString &macro);
