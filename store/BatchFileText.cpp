/*
 * Holds an ini text as a list of lines, each with its own line end, and edits it line by line, so
 * that what an edit leaves alone comes out of text() as it went in. Lookups go through find(),
 * which gives a section's span of lines, and keyLine(), which finds a key within that span.
 * Nothing is indexed: spans are plain line numbers, taken afresh for an edit and stale once lines
 * are added or removed. The functions at the end work on top of this and read, count and write
 * batches by number.
 */
#include "store/BatchFileText.h"

#include "store/IniDocument.h"
#include "store/KeyNames.h"

#include <algorithm>

namespace {

// ExecuteDay slots run from 1 to this number: FieldsOf() reads no further, and WriteFields()
// clears what is left up to it.
constexpr int DaySlots = 7;

// The section name a line heads, or none: "[" first, a "]" after it.
std::optional<QString> headerName(const QString &line)
{
    const QString text = line.trimmed();
    // close is -1 both when the line does not open with "[" and when no "]" follows. In "[ Batch 2
    // ] x" it is 10, and the nine characters between, trimmed, give "Batch 2".
    const qsizetype close = text.startsWith(u'[') ? text.indexOf(u']') : -1;
    if (close <= 0)
        return std::nullopt;
    return text.mid(1, close - 1).trimmed();
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

// The key a line holds, or none for a blank line, a comment or a header.
std::optional<QString> keyName(const QString &line)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(u';') || headerName(line))
        return std::nullopt;
    const qsizetype eq = text.indexOf(u'=');
    // A line without "=" is all key: value() reads it as empty, and setValue() can still find and
    // rewrite it.
    return (eq < 0 ? text : text.left(eq)).trimmed();
}

// The header line with another name between its brackets, the rest as it stood.
QString renamed(const QString &header, const QString &name)
{
    // Indentation and anything after the "]" stay: "  [Batch 2] ; x" renamed to Batch 5 becomes "
    // [Batch 5] ; x". The line has to be one that headerName() accepts, or the brackets are not
    // there to be found.
    const qsizetype open = header.indexOf(u'[');
    return header.left(open + 1) + name + header.mid(header.indexOf(u']', open));
}

} // namespace

IniText::IniText(QStringView text, QString newLine) : m_eol(std::move(newLine))
{
    bool eolSeen = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        // CR LF is one line end of two characters, a lone CR or LF one of a single character, and
        // 0 marks a last line without any. "a\r\nb" gives "a" with CR LF and "b" with none; a text
        // that ends in a line end gets no empty line after it.
        const qsizetype eolLength =
            end >= text.size()                                                        ? 0
            : (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2
                                                                                      : 1;
        Line line{text.mid(start, end - start).toString(), text.mid(end, eolLength).toString()};
        if (eolLength > 0 && !eolSeen) {
            m_eol = line.eol;
            eolSeen = true;
        }
        m_lines.push_back(std::move(line));
        start = end + eolLength;
    }
}

QString IniText::text() const
{
    QString out;
    for (const Line &line : m_lines)
        out += line.text + line.eol;
    return out;
}

std::optional<IniText::Range> IniText::find(const QString &section) const
{
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const std::optional<QString> name = headerName(m_lines[size_t(i)].text);
        if (!name || name->compare(section, Qt::CaseInsensitive) != 0)
            continue;
        // The span runs to the next header of any name, so comments and blank lines standing above
        // that header belong to this section and move or go with it.
        int end = i + 1;
        while (end < int(m_lines.size()) && !headerName(m_lines[size_t(end)].text))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<int> IniText::keyLine(const Range &range, const QString &key) const
{
    for (int i = range.header + 1; i < range.end; ++i) {
        const std::optional<QString> name = keyName(m_lines[size_t(i)].text);
        if (name && name->compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

bool IniText::hasSection(const QString &section) const
{
    return find(section).has_value();
}

QString IniText::value(const QString &section, const QString &key) const
{
    const std::optional<Range> range = find(section);
    const std::optional<int> line = range ? keyLine(*range, key) : std::nullopt;
    if (!line)
        return {};
    const QString text = m_lines[size_t(*line)].text.trimmed();
    // Only the first "=" splits the line, so a value may hold more of them: "Key=a=b" gives "a=b".
    const qsizetype eq = text.indexOf(u'=');
    return eq < 0 ? QString() : IniDocument::withoutEnclosingQuotes(text.mid(eq + 1).trimmed());
}

void IniText::endLastLine()
{
    // Without a line end here, a line appended next would run on in the same line.
    if (!m_lines.empty() && m_lines.back().eol.isEmpty())
        m_lines.back().eol = m_eol;
}

void IniText::setValue(const QString &section, const QString &key, const QString &value)
{
    QString written = value;
    // A line break kept in the value would start a line of its own, which could read as another
    // key or as a header.
    written.replace(u'\r', u' ').replace(u'\n', u' ');
    written = written.trimmed();
    const std::optional<Range> range = find(section);
    const std::optional<int> line = range ? keyLine(*range, key) : std::nullopt;
    // A value of blanks alone is empty by now and removes the key too. Where the key is missing
    // nothing happens, and no section is made for it.
    if (written.isEmpty()) {
        if (line)
            m_lines.erase(m_lines.begin() + *line);
        return;
    }
    if (line) {
        Line &held = m_lines[size_t(*line)];
        const qsizetype eq = held.text.indexOf(u'=');
        // An equal value leaves the line with its spacing. Otherwise the line is rebuilt from the
        // key as spelled there: "type = A" set to B becomes "type=B".
        if (eq < 0 || held.text.mid(eq + 1).trimmed() != written)
            held.text = *keyName(held.text) + u'=' + written;
        return;
    }
    if (!range) {
        endLastLine();
        if (!m_lines.empty() && !isBlank(m_lines.back().text))
            m_lines.push_back(Line{{}, m_eol});
        m_lines.push_back(Line{u'[' + section + u']', m_eol});
        m_lines.push_back(Line{key + u'=' + written, m_eol});
        return;
    }
    int after = range->header;
    for (int i = range->header + 1; i < range->end; ++i)
        if (!isBlank(m_lines[size_t(i)].text))
            after = i;
    if (m_lines[size_t(after)].eol.isEmpty())
        m_lines[size_t(after)].eol = m_eol;
    m_lines.insert(m_lines.begin() + after + 1, Line{key + u'=' + written, m_eol});
}

void IniText::renumber(const std::vector<int> &newNumbers)
{
    struct Block {
        int from;    // its header's line before
        Range range; // its lines before
        int number;  // its new number
    };
    std::vector<Block> blocks;
    for (int n = 1; n <= int(newNumbers.size()); ++n)
        if (const std::optional<Range> range = find(KeyNames::BatchSection(n)))
            blocks.push_back(Block{range->header, *range, newNumbers[size_t(n - 1)]});
    // places keeps where the sections stood, in text order, those about to go included; blocks is
    // then cut down to the ones that stay and sorted by new number.
    std::vector<Block> places = blocks;
    std::sort(places.begin(), places.end(),
              [](const Block &a, const Block &b) { return a.from < b.from; });
    std::erase_if(blocks, [](const Block &b) { return b.number == 0; });
    std::sort(blocks.begin(), blocks.end(),
              [](const Block &a, const Block &b) { return a.number < b.number; });

    std::vector<Line> out;
    // Filled in rising order and walked backwards below, because a blank line put in at one end
    // shifts the ends behind it.
    std::vector<size_t> movedEnds; // in out, after each block that changed its place
    size_t next = 0;               // the next place
    for (int i = 0; i < int(m_lines.size());) {
        if (next >= places.size() || i != places[next].from) {
            out.push_back(m_lines[size_t(i++)]);
            continue;
        }
        const Range place = places[next].range;
        // The nth place takes the block with the nth lowest new number. When batch 1 goes from 1,
        // 2, 3 standing in order, old 2 fills the first place as Batch 1, old 3 the second as
        // Batch 2, and the third place is dropped.
        if (next < blocks.size()) {
            const Block &block = blocks[next];
            const size_t first = out.size();
            // m_lines stays unchanged until the end, so the spans taken at the start still hold
            // here.
            out.insert(out.end(), m_lines.begin() + block.range.header,
                       m_lines.begin() + block.range.end);
            out[first].text =
                renamed(out[first].text, KeyNames::BatchSection(block.number).trimmed());
            if (block.from != place.header)
                movedEnds.push_back(out.size());
        }
        i = place.end;
        ++next;
    }
    // A moved block gets a blank line before whatever follows it, as the others have.
    for (auto end = movedEnds.rbegin(); end != movedEnds.rend(); ++end)
        if (*end < out.size() && !isBlank(out[*end - 1].text))
            out.insert(out.begin() + qsizetype(*end), Line{{}, m_eol});
    // A block that ended the text without a line end may now stand further up, where its last line
    // would join the next one.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i].eol.isEmpty())
            out[i].eol = m_eol;
    m_lines = std::move(out);
}

void IniText::appendCopy(const QString &section, const QString &to, const QStringList &leaveOut)
{
    const std::optional<Range> range = find(section);
    if (!range)
        return;
    // Collected apart from m_lines, since growing that list while reading from it could move its
    // lines in memory.
    std::vector<Line> copy{Line{renamed(m_lines[size_t(range->header)].text, to), m_eol}};
    for (int i = range->header + 1; i < range->end; ++i) {
        const std::optional<QString> key = keyName(m_lines[size_t(i)].text);
        // Comments and blank lines have no key and are copied; every line of a left-out key is
        // dropped, not just the first.
        if (!key || !leaveOut.contains(*key, Qt::CaseInsensitive))
            copy.push_back(m_lines[size_t(i)]);
    }
    while (copy.size() > 1 && isBlank(copy.back().text))
        copy.pop_back();
    // The section copied may have ended the text without a line end.
    copy.back().eol = m_eol;
    endLastLine();
    if (!m_lines.empty() && !isBlank(m_lines.back().text))
        m_lines.push_back(Line{{}, m_eol});
    m_lines.insert(m_lines.end(), copy.begin(), copy.end());
}

int BatchCount(const IniText &batches)
{
    // A gap ends the count: with a Type in batches 1, 2 and 4 the result is 2.
    for (int n = 1; n <= MostBatches; ++n)
        if (batches.value(KeyNames::BatchSection(n), KeyNames::Type).isEmpty())
            return n - 1;
    return MostBatches;
}

BatchFields FieldsOf(const IniText &batches, int number)
{
    const QString section = KeyNames::BatchSection(number);
    BatchFields fields{batches.value(section, KeyNames::Type),
                       batches.value(section, KeyNames::PathAndDB),
                       batches.value(section, KeyNames::ExecuteMacro),
                       batches.value(section, KeyNames::StartTime),
                       {}};
    for (int slot = 1; slot <= DaySlots; ++slot) {
        bool ok = false;
        const int day = batches.value(section, KeyNames::ExecuteDay(slot)).toInt(&ok);
        // Slots holding 2, 4, 0, 6 give the days 2 and 4; what stands after the 0 is not read.
        if (!ok || day == 0)
            break;
        fields.Days << day;
    }
    return fields;
}

void WriteFields(IniText &batches, int number, const BatchFields &fields)
{
    const QString section = KeyNames::BatchSection(number);
    // Held values are compared as value() reads them, so a quoted value handed back unchanged
    // keeps its quotes in the file.
    const BatchFields held = FieldsOf(batches, number);
    const auto write = [&](const QString &key, const QString &was, const QString &value) {
        if (value != was)
            batches.setValue(section, key, value);
    };
    write(KeyNames::Type, held.Type, fields.Type);
    write(KeyNames::PathAndDB, held.PathAndDB, fields.PathAndDB);
    write(KeyNames::ExecuteMacro, held.ExecuteMacro, fields.ExecuteMacro);
    write(KeyNames::StartTime, held.StartTime, fields.StartTime);
    if (fields.Days == held.Days)
        return;
    // All slots are gone through, as an empty value removes a slot's line. Going from three days
    // to two sets slots 1 and 2 and removes 3 to 7, so no old day is left behind the new ones.
    for (int slot = 1; slot <= DaySlots; ++slot)
        batches.setValue(section, KeyNames::ExecuteDay(slot),
                         slot <= fields.Days.size() ? QString::number(fields.Days[slot - 1])
                                                    : QString());
}
