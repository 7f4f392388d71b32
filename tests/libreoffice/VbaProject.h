#pragma once

#include "CompoundFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A VBA project as Office stores it inside a document ([MS-OVBA]): the PROJECT and
// PROJECTwm streams and the VBA storage with _VBA_PROJECT, dir and one compressed source
// stream per module. Version-independent: no compiled code, so a reader compiles the
// sources. Texts are Windows-1252 (ASCII in practice).

struct VbaModule {
    enum class Kind {
        Procedural, // a standard module ("Module1")
        Document,   // the code behind the workbook, a sheet or the document
    };
    QString name;
    Kind kind = Kind::Procedural;
    QString code; // the module's statements, without Attribute lines; lines end in "\n"
};

// The host the project belongs to; it names the base of the document modules.
enum class VbaHost { Excel, Word };

// The compression of [MS-OVBA] 2.4.1: a signature byte and chunks of at most 4096 bytes,
// each compressed with copy tokens where that is shorter.
QByteArray VbaCompress(const QByteArray &data);

// The entries of a project named projectName: PROJECT, PROJECTwm and the storage VBA.
// vbaProject.bin holds them at its root; an .xls workbook in its storage
// _VBA_PROJECT_CUR.
QList<CompoundEntry> VbaProjectEntries(VbaHost host, const QString &projectName,
                                       const QList<VbaModule> &modules);
