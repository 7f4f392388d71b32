/*
 * Walks the text line by line and reports the values that reach the read limit, turning each one
 * back into a selection in the whole text.
 */
#include "checker/ValueWarnings.h"

#include "checker/BatchBlocks.h"

#include "store/ValueLimit.h"

std::vector<CheckWarning> ValueLimitWarnings(QStringView text)
{
    std::vector<CheckWarning> warnings;
    ForEachLine(text, [&](int lineNumber, QStringView line) {
        const QStringView trimmed = line.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // The test uses the trimmed line, so an indented comment or header is passed over too.
        if (equals < 0 || trimmed.startsWith(u';') || trimmed.startsWith(u'['))
            return;
        // This has to stay a view into text, since its address gives the selection: in A=1, a line
        // feed, then B=xyz, the second value starts at 6.
        const QStringView value = line.sliced(equals + 1).trimmed();
        if (!ValueLimit::reached(value.toString()))
            return;
        warnings.push_back(CheckWarning{
            QStringLiteral("Line %1: the value of %2 has %3 characters; values are cut to "
                           "%4 when read, and a cut command line or macro name is not run")
                .arg(lineNumber)
                .arg(line.first(equals).trimmed())
                .arg(ValueLimit::characterCount(value.toString()))
                .arg(ValueLimit::Characters),
            lineNumber, QString(), value.data() - text.data(), value.size(), QString()});
    });
    return warnings;
}
