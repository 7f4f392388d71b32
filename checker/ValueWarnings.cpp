#include "checker/ValueWarnings.h"

#include "store/ValueLimit.h"

std::vector<CheckWarning> ValueLimitWarnings(QStringView text)
{
    std::vector<CheckWarning> warnings;
    int lineNumber = 0;
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        ++lineNumber;
        const QStringView line = text.sliced(start, end - start);
        const QStringView trimmed = line.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && !trimmed.startsWith(u';') && !trimmed.startsWith(u'[')) {
            const QStringView rest = line.sliced(equals + 1);
            const QStringView value = rest.trimmed();
            if (ValueLimit::reached(value.toString())) {
                warnings.push_back(CheckWarning{
                    QStringLiteral("Line %1: the value of %2 has %3 characters; values are cut to "
                                   "%4 when read, and a cut command line or macro name is not run")
                        .arg(lineNumber)
                        .arg(line.first(equals).trimmed())
                        .arg(ValueLimit::characterCount(value.toString()))
                        .arg(ValueLimit::Characters),
                    lineNumber, QString(), value.data() - text.data(), value.size()});
            }
        }
        if (end == text.size())
            return warnings;
        const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
        start = end + (crlf ? 2 : 1);
    }
}
