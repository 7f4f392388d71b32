#pragma once

#include <QString>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <initializer_list>
#include <rtl/ustring.hxx>

using rtl::OUString;

// Text and error translation at the UNO edge.

inline OUString toOUString(const QString &text)
{
    return OUString(reinterpret_cast<const sal_Unicode *>(text.utf16()), text.size());
}

inline QString toQString(const OUString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getStr()), text.getLength());
}

// The description of a UNO exception: its message without the source location that
// debug builds of the office append, or its type name when it has no message.
QString describeUnoException(const css::uno::Exception &error, const css::uno::Any &caught = {});

// The file URL of a local path, made absolute against the working directory.
OUString fileUrlOf(const QString &path);

// A sequence of the values given (the SDK's headers offer no list constructor).
template <class T> css::uno::Sequence<T> sequenceOf(std::initializer_list<T> values)
{
    return css::uno::Sequence<T>(values.begin(), sal_Int32(values.size()));
}

// A named argument of a UNO call.
inline css::beans::PropertyValue namedValue(const char *name, const css::uno::Any &value)
{
    css::beans::PropertyValue result;
    result.Name = OUString::createFromAscii(name);
    result.Value = value;
    return result;
}
