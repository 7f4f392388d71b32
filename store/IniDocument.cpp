#include "store/IniDocument.h"

namespace {

QString withoutLineBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

QString IniDocument::keyAsWritten(const QString &key)
{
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
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    bool eolSeen = false;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        Line line{bytes.mid(start, end - start), {}};
        if (end < n) {
            const qsizetype eolLength =
                (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? 2 : 1;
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
    doc.reindex();
    return doc;
}

void IniDocument::reindex()
{
    m_sections.clear();
    m_sectionIndex.clear();
    Section *current = nullptr;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QString text = QString::fromLocal8Bit(m_lines[i].text).trimmed();
        if (text.isEmpty())
            continue;
        // A "[" line without "]" is no header: it stays a line of the section before.
        const qsizetype close = text.startsWith(u'[') ? text.indexOf(u']') : -1;
        if (close > 0) {
            m_sections.push_back(Section{text.mid(1, close - 1).trimmed(), i, i, {}});
            current = &m_sections.back();
            continue;
        }
        if (!current)
            continue;
        current->lastContentLine = i;
        if (text.startsWith(u';'))
            continue;
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0) {
            current->keys.push_back(Key{text, QString(), QString(), i});
        } else {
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
            if (m_lines.back().eol.isEmpty())
                m_lines.back().eol = m_eol;
            if (!m_lines.back().text.trimmed().isEmpty())
                m_lines.push_back(Line{{}, m_eol});
        }
        m_lines.push_back(Line{(u'[' + section + u']').toLocal8Bit(), m_eol});
        m_lines.push_back(Line{(key + u'=' + newValue).toLocal8Bit(), m_eol});
        reindex();
        return true;
    }
    if (const Key *k = findKey(*s, key)) {
        if (k->written == newValue.trimmed())
            return false;
        m_lines[k->line].text = (k->name + u'=' + newValue).toLocal8Bit();
        reindex();
        return true;
    }
    const int after = s->lastContentLine;
    if (m_lines[after].eol.isEmpty())
        m_lines[after].eol = m_eol;
    m_lines.insert(m_lines.begin() + after + 1, Line{(key + u'=' + newValue).toLocal8Bit(), m_eol});
    reindex();
    return true;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out;
    for (const Line &line : m_lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}
