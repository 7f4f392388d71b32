#include "checker/iniParse.h"

#include "store/KeyNames.h"

#include <algorithm>
#include <vector>

const std::array<QString, 16> &ValidKeyNames()
{
    // Built at first use: the store's names are made at run time, and a check that never
    // runs should cost the program's start nothing.
    static const std::array<QString, 16> names = {
        KeyNames::Type,
        KeyNames::PathAndDB,
        KeyNames::ExecuteMacro,
        KeyNames::StartTime,
        KeyNames::ExecuteDay(1),
        KeyNames::ExecuteDay(2),
        KeyNames::ExecuteDay(3),
        KeyNames::ExecuteDay(4),
        KeyNames::ExecuteDay(5),
        KeyNames::ExecuteDay(6),
        KeyNames::ExecuteDay(7),
        KeyNames::LastBatch,
        KeyNames::PropertyForm,
        KeyNames::PropertyValue(1),
        KeyNames::PropertyValue(2),
        KeyNames::PropertyValue(3),
    };
    return names;
}

const std::array<QString, 5> ValidTypeNames = {
    QStringLiteral("MSAccess"), QStringLiteral("MSWordVBA"), QStringLiteral("MSExcelVBA"),
    QStringLiteral("DOS"),      QStringLiteral("Shell"),
};

namespace {

const QString kNoMoreSettings =
    QStringLiteral("There are no more valid settings in Quorvandelith.ini");

constexpr char16_t kBlank = u' ';

// Only the blank counts: tabs and line ends stay part of keys, values and names.
QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin] == kBlank)
        ++begin;
    while (end > begin && s[end - 1] == kBlank)
        --end;
    return s.sliced(begin, end - begin);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Plain decimal numbers only: blanks around, a sign, digits with at most one ".",
// and an exponent E with an optional sign and digits.
bool isNumeric(QStringView s)
{
    s = trimBlanks(s);
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < n && isDigit(s[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

// "Batch" in any letter case, then a number; "Batch" alone fails.
bool isValidSectionName(QStringView name)
{
    if (name.size() <= 5)
        return false;
    for (qsizetype i = 0; i < 5; ++i) {
        if (name[i].toUpper() != QLatin1Char("BATCH"[i]))
            return false;
    }
    return isNumeric(name.sliced(5));
}

template <std::size_t N> bool containedInAny(const std::array<QString, N> &names, QStringView part)
{
    return std::any_of(names.begin(), names.end(),
                       [part](const QString &name) { return name.contains(part); });
}

// First occurrence of needle in haystack in linear time, or -1. The needle may be nearly as
// long as the text, where a skip-table search can degrade to length times length.
qsizetype findFirst(QStringView haystack, QStringView needle)
{
    const qsizetype m = needle.size();
    if (m == 0)
        return 0;
    std::vector<qsizetype> border(std::size_t(m), 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[std::size_t(k - 1)];
        if (needle[i] == needle[k])
            ++k;
        border[std::size_t(i)] = k;
    }
    for (qsizetype i = 0, k = 0; i < haystack.size(); ++i) {
        while (k > 0 && haystack[i] != needle[k])
            k = border[std::size_t(k - 1)];
        if (haystack[i] == needle[k])
            ++k;
        if (k == m)
            return i - m + 1;
    }
    return -1;
}

// Finds one character from positions that never go back, reusing the last hit while it
// still lies ahead, so that all searches of one check together read the text once.
class ForwardFinder {
public:
    ForwardFinder(QStringView text, char16_t c) : m_text(text), m_char(c) {}

    // Index of the first occurrence at or after from, or -1.
    qsizetype next(qsizetype from)
    {
        if (!m_searched || (m_found >= 0 && from > m_found)) {
            m_found = m_text.indexOf(QChar(m_char), from);
            m_searched = true;
        }
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_char;
    qsizetype m_found = -1;
    bool m_searched = false;
};

qsizetype lineEndFrom(QStringView text, qsizetype from)
{
    while (from < text.size() && text[from] != u'\r' && text[from] != u'\n')
        ++from;
    return from;
}

qsizetype lineStartBefore(QStringView text, qsizetype pos, qsizetype floor)
{
    while (pos > floor && text[pos - 1] != u'\r' && text[pos - 1] != u'\n')
        --pos;
    return pos;
}

// The text as the check reads it, every line end as CR LF, and the way back to the
// positions of the text as given: a file saved with LF or CR line ends must get the same
// findings as the same file with CR LF.
class CrLfText {
public:
    explicit CrLfText(QStringView original) : m_original(original), m_text(original)
    {
        const qsizetype n = original.size();
        qsizetype lone = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (original[i] == u'\r' && i + 1 < n && original[i + 1] == u'\n')
                ++i;
            else if (original[i] == u'\r' || original[i] == u'\n')
                ++lone;
        }
        if (lone == 0)
            return;
        m_storage.resize(n + lone);
        m_inserted.reserve(std::size_t(lone));
        const char16_t *from = original.utf16();
        char16_t *to = reinterpret_cast<char16_t *>(m_storage.data());
        char16_t *const begin = to;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = from[i];
            if (c == u'\r' && i + 1 < n && from[i + 1] == u'\n') {
                *to++ = u'\r';
                *to++ = u'\n';
                ++i;
            } else if (c == u'\r') {
                *to++ = u'\r';
                m_inserted.push_back(to - begin);
                *to++ = u'\n';
            } else if (c == u'\n') {
                m_inserted.push_back(to - begin);
                *to++ = u'\r';
                *to++ = u'\n';
            } else {
                *to++ = c;
            }
        }
        m_text = m_storage;
    }
    CrLfText(const CrLfText &) = delete;
    CrLfText &operator=(const CrLfText &) = delete;

    QStringView text() const { return m_text; }
    QStringView original() const { return m_original; }

    // The position in the text as given; an added character maps to the one after it.
    qsizetype originalPosition(qsizetype position) const
    {
        const auto added = std::lower_bound(m_inserted.begin(), m_inserted.end(), position);
        return position - qsizetype(added - m_inserted.begin());
    }

    QStringView originalOf(QStringView part) const
    {
        if (part.isEmpty())
            return {};
        const qsizetype from = originalPosition(part.data() - m_text.data());
        const qsizetype to = originalPosition(part.data() - m_text.data() + part.size());
        return m_original.sliced(from, to - from);
    }

private:
    QStringView m_original;
    QStringView m_text;
    QString m_storage;
    std::vector<qsizetype> m_inserted; // positions of the added characters, ascending
};

// Ends the check with outcome: its message, followed by the subject the outcome names.
SyntaxCheckReport &settle(SyntaxCheckReport &report, const CrLfText &source,
                          SyntaxCheckOutcome outcome, QStringView subject = {})
{
    static const QString texts[] = {
        QStringLiteral("No syntax errors!"), QStringLiteral("No valid Quorvandelith.ini is loaded"),
        QStringLiteral("Invalid Section, "), QStringLiteral("Invalid Key, "),
        QStringLiteral("Invalid Value, "),
    };
    report.Outcome = outcome;
    report.FinalMessage = texts[int(outcome)] + source.originalOf(subject).toString();
    return report;
}

// Ends the check at an error: its message with the offending text, and a selection.
SyntaxCheckReport &fail(SyntaxCheckReport &report, const CrLfText &source,
                        SyntaxCheckOutcome outcome, QStringView subject, qsizetype start,
                        qsizetype length)
{
    settle(report, source, outcome, subject);
    report.HasSelection = true;
    report.SelectionStart = source.originalPosition(start);
    report.SelectionLength = source.originalPosition(start + length) - report.SelectionStart;
    return report;
}

// Ends the check at an error whose selection is the first occurrence of the text it names,
// searched in the text as given.
SyntaxCheckReport &failAtFirst(SyntaxCheckReport &report, const CrLfText &source,
                               SyntaxCheckOutcome outcome, QStringView subject)
{
    settle(report, source, outcome, subject);
    const QStringView named = source.originalOf(subject);
    report.HasSelection = true;
    report.SelectionStart = findFirst(source.original(), named);
    report.SelectionLength = named.size();
    return report;
}

// A header whose brackets do not pair up: no "]" after the "[", or a stray "]" before it.
// Names and selects the line holding the bracket at fault: from the "[" to the end of its
// line, or the whole line of the stray "]".
SyntaxCheckReport &failUnpairedBracket(SyntaxCheckReport &report, const CrLfText &source,
                                       qsizetype rest, qsizetype openAt, qsizetype closeAt)
{
    const QStringView text = source.text();
    const bool strayClose = closeAt >= 0;
    const qsizetype bracketAt = strayClose ? closeAt : openAt;
    const qsizetype lineFrom = strayClose ? lineStartBefore(text, closeAt, rest) : openAt + 1;
    const qsizetype lineTo = lineEndFrom(text, bracketAt);
    const QStringView name = trimBlanks(text.sliced(lineFrom, lineTo - lineFrom));
    const qsizetype nameAt = name.data() - text.data();
    const qsizetype selectFrom = strayClose ? nameAt : openAt;
    const qsizetype selectTo = name.isEmpty() ? bracketAt + 1 : nameAt + name.size();
    return fail(report, source, SyntaxCheckOutcome::InvalidSection, name, selectFrom,
                selectTo - selectFrom);
}

} // namespace

SyntaxCheckReport CheckScriptText(QStringView givenText)
{
    SyntaxCheckReport report;
    const CrLfText source(givenText);
    const QStringView text = source.text();
    const auto &keyNames = ValidKeyNames();

    // The rest not yet examined is text[rest, end). Its end never moves except by the trim
    // of trailing blanks, so it is fixed once; only its start advances.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == kBlank)
        --end;
    qsizetype rest = 0;
    const auto skipBlanks = [&](qsizetype from) {
        from = std::min(from, end);
        while (from < end && text[from] == kBlank)
            ++from;
        return from;
    };

    ForwardFinder openBracket(text, u'[');
    ForwardFinder closeBracket(text, u']');
    ForwardFinder equalsSign(text, u'=');
    ForwardFinder lineFeed(text, u'\n');
    ForwardFinder headerBracket(text, u'[');

    // Index of the "[" taken as the current header: one further "[" of the whole text per
    // header, counting also those passed over inside keys, values and comments.
    qsizetype headerPosition = -1;

    bool moreSections = true;
    while (moreSections) {
        const qsizetype openAt = openBracket.next(rest);
        const qsizetype closeAt = closeBracket.next(rest);
        headerPosition = headerBracket.next(headerPosition + 1);
        if (openAt < 0)
            return settle(report, source, SyntaxCheckOutcome::NothingLoaded);
        if (closeAt < openAt)
            return failUnpairedBracket(report, source, rest, openAt, closeAt);

        const QStringView name = trimBlanks(text.sliced(openAt + 1, closeAt - openAt - 1));
        if (!isValidSectionName(name))
            return fail(report, source, SyntaxCheckOutcome::InvalidSection, name, headerPosition,
                        name.size() + 2);

        // Skips the "]" and two more characters: the CR LF of a well-formed header line.
        rest = skipBlanks(closeAt + 3);

        bool moreKeys = true;
        while (moreKeys) {
            const qsizetype equalsAt = equalsSign.next(rest);
            if (equalsAt < 0) {
                if (end - rest > 2)
                    report.Notices << kNoMoreSettings;
            } else {
                const QStringView key = trimBlanks(text.sliced(rest, equalsAt - rest));
                if (!key.startsWith(u';') && !containedInAny(keyNames, key))
                    return failAtFirst(report, source, SyntaxCheckOutcome::InvalidKey, key);

                rest = skipBlanks(equalsAt + 1);
                QStringView value;
                const qsizetype lineFeedAt = lineFeed.next(rest);
                if (lineFeedAt < 0) {
                    value = text.sliced(rest, end - rest);
                    rest = end;
                } else {
                    // The line less its last character, the CR of a CR LF line; a line feed
                    // right after "=" gives the empty value.
                    value = trimBlanks(
                        text.sliced(rest, std::max<qsizetype>(lineFeedAt - rest - 1, 0)));
                    rest = skipBlanks(lineFeedAt + 1);
                }

                if (key.compare(u"TYPE", Qt::CaseInsensitive) == 0 &&
                    !containedInAny(ValidTypeNames, value))
                    return failAtFirst(report, source, SyntaxCheckOutcome::InvalidValue, value);
            }

            const qsizetype sectionAt = openBracket.next(rest);
            const qsizetype keyAt = equalsSign.next(rest);
            moreSections = sectionAt >= 0;
            moreKeys = keyAt >= 0 && !(sectionAt >= 0 && sectionAt < keyAt);
        }
    }

    return settle(report, source, SyntaxCheckOutcome::NoErrors);
}
