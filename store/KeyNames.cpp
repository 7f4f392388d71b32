/*
 * Builds the numbered names, taking those in a fixed range from tables filled once, and tells the
 * Type values that run in an office application from the rest. RunDocument asks
 * OfficeApplicationFor, so both agree on what an office type is.
 */
#include "store/KeyNames.h"

#include "platform/Conversions.h"

#include <array>

namespace {

// The scan builds these names thousands of times a scan; build each once.
template <int N> const QString &numbered(const QString &word, int n)
{
    // One table exists for each N, not for each word, and the first call fills it: two words
    // sharing an N would share names. n must lie in 0 to N.
    static const std::array<QString, N + 1> names = [&] {
        std::array<QString, N + 1> out;
        for (int i = 0; i <= N; ++i)
            out[i] = word + TextFromNumber(i);
        return out;
    }();
    return names[n];
}

} // namespace

namespace KeyNames {

QString BatchSection(int n)
{
    static const QString word = QStringLiteral("Batch");
    // Numbers outside the table are built anew.
    return n >= 0 && n <= 255 ? numbered<255>(word, n) : word + TextFromNumber(n);
}

QString ExecuteDay(int d)
{
    static const QString word = QStringLiteral("ExecuteDay");
    return d >= 0 && d <= 7 ? numbered<7>(word, d) : word + TextFromNumber(d);
}

QString PropertyValue(int k)
{
    return QStringLiteral("PropertyValue") + TextFromNumber(k);
}

} // namespace KeyNames

QString OfficeApplicationFor(const QString &type)
{
    const QString upper = type.toUpper();
    if (upper == QLatin1String("MSACCESS"))
        return QStringLiteral("Base");
    if (upper == QLatin1String("MSWORDVBA"))
        return QStringLiteral("Writer");
    if (upper == QLatin1String("MSEXCELVBA"))
        return QStringLiteral("Calc");
    return {};
}

QString RunDocument(const QString &type, const QString &pathAndDB)
{
    return OfficeApplicationFor(type).isEmpty() ? QString() : pathAndDB;
}
