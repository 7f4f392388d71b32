#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A compound file ([MS-CFB], version 3: 512-byte sectors) written whole from a tree of
// storages and streams: the container of an .xls workbook and of the VBA project inside
// macro-enabled Office documents. Streams under 4096 bytes go into the mini stream, as
// the format demands.
struct CompoundEntry {
    QString name;                  // at most 31 characters
    bool storage = false;          // a storage holds children, a stream holds data
    QByteArray data;               // streams only
    QList<CompoundEntry> children; // storages only

    static CompoundEntry stream(const QString &name, const QByteArray &data)
    {
        return {name, false, data, {}};
    }
    static CompoundEntry folder(const QString &name, const QList<CompoundEntry> &children)
    {
        return {name, true, {}, children};
    }
};

// The bytes of a compound file whose root storage holds entries; every class id is left
// zero. Fine for small files: the allocation table must fit the header's 109 slots (about
// 7 MB).
QByteArray CompoundFile(const QList<CompoundEntry> &entries);
