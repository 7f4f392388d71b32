#pragma once

#include <QString>

// Values read from the ini files are cut to this many characters, as the original reader's
// buffer cut them. A value that reaches it may have been cut.
namespace ValueLimit {
inline constexpr int Characters = 499;

// Characters, not UTF-16 units: a surrogate pair counts once.
inline qsizetype characterCount(const QString &value)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < value.size(); ++i, ++count) {
        if (value.at(i).isHighSurrogate() && i + 1 < value.size() &&
            value.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

// The value cut to the limit, never inside a surrogate pair.
inline QString cut(const QString &value)
{
    if (value.size() <= Characters)
        return value;
    qsizetype units = 0;
    for (int chars = 0; chars < Characters && units < value.size(); ++chars)
        units += (value.at(units).isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
}

inline bool reached(const QString &value)
{
    return value.size() >= Characters && characterCount(value) >= Characters;
}
} // namespace ValueLimit
