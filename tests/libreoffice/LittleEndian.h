#pragma once

#include <QByteArray>
#include <QtEndian>

// The little-endian bytes of a number, as the binary formats of Office files store them.

inline QByteArray le16(quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    return {bytes, 2};
}

inline QByteArray le32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return {bytes, 4};
}
