// libFuzzer target: the syntax check on arbitrary bytes, read as UTF-8 and as raw UTF-16.
#include "checker/iniParse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A report must name one of the outcomes and select only inside the text, on the very
// text it names for an invalid key or value.
void checkOne(const QString &text)
{
    const SyntaxCheckReport report = CheckScriptText(text);
    for (const QString &notice : report.Notices)
        require(notice == QLatin1String("There are no more valid settings in Quorvandelith.ini"));
    const QString &message = report.FinalMessage;
    if (message == QLatin1String("No syntax errors!") ||
        message == QLatin1String("No valid Quorvandelith.ini is loaded")) {
        require(report.Outcome == (message.startsWith(u"No syntax")
                                       ? SyntaxCheckOutcome::NoErrors
                                       : SyntaxCheckOutcome::NothingLoaded));
        require(!report.HasSelection);
        return;
    }
    require(report.HasSelection);
    require(report.SelectionStart >= 0 && report.SelectionLength >= 0);
    require(report.SelectionStart + report.SelectionLength <= text.size());
    const QStringView selected =
        QStringView(text).sliced(report.SelectionStart, report.SelectionLength);
    for (const auto &[prefix, outcome] :
         {std::pair(QLatin1String("Invalid Key, "), SyntaxCheckOutcome::InvalidKey),
          std::pair(QLatin1String("Invalid Value, "), SyntaxCheckOutcome::InvalidValue)}) {
        if (message.startsWith(prefix)) {
            require(report.Outcome == outcome);
            require(QStringView(message).sliced(prefix.size()) == selected);
            return;
        }
    }
    require(report.Outcome == SyntaxCheckOutcome::InvalidSection);
    require(message.startsWith(QLatin1String("Invalid Section, ")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkOne(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));

    QString units(qsizetype(size / 2), Qt::Uninitialized);
    if (!units.isEmpty())
        std::memcpy(units.data(), data, std::size_t(units.size()) * sizeof(char16_t));
    checkOne(units);
    return 0;
}
