#pragma once

#include "VbaProject.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Macro-enabled Microsoft Office documents written at test time, byte by byte, as Office
// would store them: a workbook with one empty sheet "Sheet1" or a document with one empty
// paragraph, and the VBA project "VBAProject" with the modules given besides the document
// modules (ThisWorkbook and Sheet1, or ThisDocument), whose code may be given too.
//
// Each returns false and sets *error when the file cannot be written.

// An Excel 2007+ macro-enabled workbook (.xlsm): an OPC package with the workbook part,
// the sheet and vbaProject.bin.
bool WriteXlsm(const QString &path, const QList<VbaModule> &modules, QString *error = nullptr);

// A Word 2007+ macro-enabled document (.docm).
bool WriteDocm(const QString &path, const QList<VbaModule> &modules, QString *error = nullptr);

// An Excel 97-2003 workbook (.xls): a compound file with the BIFF8 stream "Workbook" and
// the project in the storage _VBA_PROJECT_CUR; the workbook and the sheet carry the code
// names of their document modules.
bool WriteXls(const QString &path, const QList<VbaModule> &modules, QString *error = nullptr);

// A zip archive of the files given, in that order, stored without compression.
QByteArray ZipArchive(const QList<QPair<QString, QByteArray>> &files);

// The first bytes of a Microsoft Access database file (Jet, .mdb) or of an Access 2007+
// one (ACE, .accdb), padded to one database page: what tells such a file by its content.
QByteArray AccessDatabaseHeader(bool ace);
