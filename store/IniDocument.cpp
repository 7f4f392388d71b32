/*
 * Splits ini text into lines that keep their exact bytes, and looks values up through an index of
 * sections and keys that refer to those lines by number. parse fills the lines and lets reindex
 * build the index; setValue edits the lines and runs reindex again, since line numbers may have
 * shifted. Text is encoded only for lines that are written, so toBytes gives untouched lines back
 * as they were.
 */
#include "store/IniDocument.h"

#include "store/FileEncoding.h"

#include <algorithm>

namespace {

// Each CR or LF becomes one blank, so CR LF becomes two; a break left in a value would start a new
// line when the file is next parsed.
QString withoutLineBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// Nothing but ASCII white space (as QByteArray::trimmed() takes it), in either encoding.
bool isBlank(const QString &line)
{
    return std::all_of(line.begin(), line.end(),
                       [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); });
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

QString IniDocument::keyAsWritten(const QString &key)
{
    // As worked examples, "=" becomes "%3D" while "%3D" becomes "%253D", so the two stay apart;
    // "50%" has no hex digits after the "%" and stays.
    const QString trimmed = key.trimmed();
    const auto escaped = [&trimmed](qsizetype i) {
        const QChar c = trimmed.at(i);
        if (c == u'=' || c == u'\r' || c == u'\n' || (i == 0 && (c == u'[' || c == u';')))
            return true;
        // So that every "%" with two hex digits after it in a file is an escape.
        return c == u'%' && i + 2 < trimmed.size() && isHexDigit(trimmed.at(i + 1)) &&
               isHexDigit(trimmed.at(i + 2));
    };
    qsizetype first = 0;
    while (first < trimmed.size() && !escaped(first))
        ++first;
    if (first == trimmed.size())
        return trimmed;
    QString out = trimmed.left(first);
    for (qsizetype i = first; i < trimmed.size(); ++i) {
        if (escaped(i)) {
            out += u'%';
            // LF is A in hex and is padded to "0A", as an escape has two digits.
            out += QString::number(trimmed.at(i).unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            out += trimmed.at(i);
        }
    }
    return out;
}

// A value enclosed in one matched pair of quotes (double or single) reads without them,
// as the files written for the original platform expect; anything else reads as written.
QString IniDocument::withoutEnclosingQuotes(const QString &value)
{
    // The size test keeps a lone quote from being taken as both ends. Only the outer pair goes:
    // ""a"" reads as "a" with quotes still around it.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    doc.m_encoding = FileEncoding::of(bytes);
    const FileEncoding::Kind kind = doc.m_encoding;
    const qsizetype unit = FileEncoding::unitSize(kind);
    doc.m_mark = FileEncoding::mark(kind).toByteArray();
    // Line ends are found by code unit, so that a UTF-16 file splits where its text does;
    // an odd byte at the end of one stays with its last line.
    const auto unitIs = [&](qsizetype at, char16_t c) {
        // False past the end, so that a CR in the file's last unit can be tested for a following
        // LF.
        return at + unit <= bytes.size() && FileEncoding::unitAt(bytes, at, kind) == c;
    };
    bool eolSeen = false;
    qsizetype start = doc.m_mark.size();
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && !unitIs(end, u'\n') && !unitIs(end, u'\r'))
            end = std::min(end + unit, n);
        Line line{bytes.mid(start, end - start), {}};
        if (end < n) {
            const qsizetype eolLength =
                (unitIs(end, u'\r') && unitIs(end + unit, u'\n')) ? 2 * unit : unit;
            line.eol = bytes.mid(end, eolLength);
            end += eolLength;
            if (!eolSeen) {
                doc.m_eol = line.eol;
                eolSeen = true;
            }
        }
        doc.m_lines.push_back(std::move(line));
        start = end;
    }
    if (!eolSeen)
        doc.m_eol = FileEncoding::encode(u"\r\n", kind);
    doc.reindex();
    return doc;
}

QString IniDocument::textOf(const QByteArray &line) const
{
    return FileEncoding::decode(line, m_encoding);
}

QByteArray IniDocument::bytesOf(const QString &text) const
{
    return FileEncoding::encode(text, m_encoding);
}

void IniDocument::reindex()
{
    m_sections.clear();
    m_sectionIndex.clear();
    Section *current = nullptr;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QString text = textOf(m_lines[i].text).trimmed();
        if (text.isEmpty())
            continue;
        // A "[" line without "]" is no header: it stays a line of the section before.
        const qsizetype close = text.startsWith(u'[') ? text.indexOf(u']') : -1;
        if (close > 0) {
            // The name ends at the first "]", so "[ A ] x" gives "A". current is set again after
            // each push_back, which may move the sections in memory.
            m_sections.push_back(Section{text.mid(1, close - 1).trimmed(), i, i, {}});
            current = &m_sections.back();
            continue;
        }
        if (!current)
            continue;
        // Comments count as content and blank lines do not, so setValue adds a key below a
        // section's closing comment but above the blank lines that follow.
        current->lastContentLine = i;
        if (text.startsWith(u';'))
            continue;
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0) {
            current->keys.push_back(Key{text, QString(), QString(), i});
        } else {
            // The first "=" splits the line: "a=b=c" is key "a" with the value "b=c".
            QString written = text.mid(eq + 1).trimmed();
            QString value = withoutEnclosingQuotes(written);
            current->keys.push_back(
                Key{text.left(eq).trimmed(), std::move(value), std::move(written), i});
        }
    }
    // Inserted from the back, so that the first section of a name is the one kept.
    for (int s = int(m_sections.size()) - 1; s >= 0; --s)
        m_sectionIndex.insert(m_sections[s].name.toCaseFolded(), s);
}

// The pointer leads into m_sections and holds only until the next reindex.
const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(name.toCaseFolded());
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[*it];
}

const IniDocument::Key *IniDocument::findKey(const Section &section, const QString &written) const
{
    for (const Key &k : section.keys) {
        if (k.name.compare(written, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

QString IniDocument::value(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    const Key *k = s ? findKey(*s, keyAsWritten(key)) : nullptr;
    return k ? k->value : QString();
}

bool IniDocument::hasSection(const QString &section) const
{
    return findSection(withoutLineBreaks(section)) != nullptr;
}

bool IniDocument::wouldChange(const QString &section, const QString &key,
                              const QString &value) const
{
    const Section *s = findSection(withoutLineBreaks(section));
    const Key *k = s ? findKey(*s, keyAsWritten(key)) : nullptr;
    // Compared with the text as the file holds it: setting x over a quoted "x" is a change, though
    // value gives x for both. A missing key is a change even for an empty value.
    return !k || k->written != withoutLineBreaks(value).trimmed();
}

bool IniDocument::setValue(const QString &sectionName, const QString &keyName, const QString &value)
{
    const QString section = withoutLineBreaks(sectionName);
    const QString key = keyAsWritten(keyName);
    const QString newValue = withoutLineBreaks(value);

    const Section *s = findSection(section);
    if (!s) {
        if (!m_lines.empty()) {
            // Without a line end here the new header would run together with the last line.
            if (m_lines.back().eol.isEmpty())
                m_lines.back().eol = m_eol;
            if (!isBlank(textOf(m_lines.back().text)))
                m_lines.push_back(Line{{}, m_eol});
        }
        m_lines.push_back(Line{bytesOf(u'[' + section + u']'), m_eol});
        m_lines.push_back(Line{bytesOf(key + u'=' + newValue), m_eol});
        reindex();
        return true;
    }
    if (const Key *k = findKey(*s, key)) {
        if (k->written == newValue.trimmed())
            return false;
        // The file's own spelling of the key stays, but blanks around it do not: " Type = a" set
        // to b through the key "type" becomes "Type=b". k points into the index, so reindex must
        // come after its last use.
        m_lines[k->line].text = bytesOf(k->name + u'=' + newValue);
        reindex();
        return true;
    }
    const int after = s->lastContentLine;
    if (m_lines[after].eol.isEmpty())
        m_lines[after].eol = m_eol;
    m_lines.insert(m_lines.begin() + after + 1, Line{bytesOf(key + u'=' + newValue), m_eol});
    reindex();
    return true;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out = m_mark;
    for (const Line &line : m_lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}
