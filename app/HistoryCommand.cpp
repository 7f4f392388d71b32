#include "app/Commands.h"
#include "history/RunHistory.h"
#include "platform/SchedulerPlaces.h"
#include "store/KeyNames.h"

#include <cstdio>
#include <cstring>

namespace {

// Text on its way to stdout, written whenever a run's part is complete and 64 KiB are
// gathered: a long history's whole text would take megabytes at once.
class Stdout {
public:
    Stdout() { m_text.reserve(2 * Chunk); }
    ~Stdout() { write(); }
    Stdout(const Stdout &) = delete;
    Stdout &operator=(const Stdout &) = delete;
    QByteArray &text() { return m_text; }
    void partDone()
    {
        if (m_text.size() >= Chunk)
            write();
    }

private:
    void write()
    {
        std::fwrite(m_text.constData(), 1, size_t(m_text.size()), stdout);
        m_text.resize(0); // keeps its room
    }
    static constexpr qsizetype Chunk = 64 * 1024;
    QByteArray m_text;
};

// A history holds thousands of runs: its times are written by hand, not through the locale
// machinery of QDateTime::toString, which took most of the time. separator: ' ' or 'T'.
// Fills text with "yyyy-MM-dd hh:mm:ss" and returns its length, 19; 1 for "-" when invalid.
int putTime(char (&text)[19], const QDateTime &when, char separator)
{
    if (!when.isValid()) {
        text[0] = '-';
        return 1;
    }
    const QDate d = when.date();
    const QTime t = when.time();
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, d.year(), 4);
    text[4] = '-';
    put(5, d.month(), 2);
    text[7] = '-';
    put(8, d.day(), 2);
    text[10] = separator;
    put(11, t.hour(), 2);
    text[13] = ':';
    put(14, t.minute(), 2);
    text[16] = ':';
    put(17, t.second(), 2);
    return 19;
}

void appendTime(QByteArray &out, const QDateTime &when, char separator = ' ')
{
    char text[19];
    out.append(text, putTime(text, when, separator));
}

// text, then blanks up to width.
void appendPadded(QByteArray &out, const QByteArray &text, qsizetype width)
{
    out += text;
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}

// The run's duration as h:mm:ss, right-aligned in 8 places; "-" while it has no end.
void appendDuration(QByteArray &out, const RunRecord &run)
{
    char text[32] = "-";
    if (run.End.isValid()) {
        const qint64 seconds = std::max<qint64>(0, run.Start.secsTo(run.End));
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    }
    const qsizetype length = qsizetype(std::strlen(text));
    if (length < 8)
        out.append(8 - length, ' ');
    out.append(text, length);
}

QString whatText(const RunRecord &run)
{
    return run.Document.isEmpty() ? run.Macro : run.Document + QStringLiteral(" : ") + run.Macro;
}

// A run's kept output as text: bytes that are no text in the locale's encoding become U+FFFD.
QByteArray outputText(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).toLocal8Bit();
}

// The length of the UTF-8 sequence at at, 0 when it is none (cut, overlong, a surrogate,
// beyond U+10FFFF).
int sequenceLength(const unsigned char *at, const unsigned char *end)
{
    const unsigned char lead = at[0];
    unsigned char low = 0x80, high = 0xbf; // of the second byte
    int length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    }
    if (length == 0 || end - at < length || at[1] < low || at[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((at[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

// One line of a command's output as a terminal may be given it: UTF-8 text as it is, every
// control character but the tab (C0, DEL, C1) and every byte that is no UTF-8 as "\x1b".
void appendShown(QByteArray &out, const char *from, const char *end)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto *at = reinterpret_cast<const unsigned char *>(from);
    const auto *const stop = reinterpret_cast<const unsigned char *>(end);
    const auto *plain = at; // the start of what is shown as it is
    while (at < stop) {
        const unsigned char lead = at[0];
        int length = 1;
        int escaped = -1; // the value shown as an escape, if any
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\t') || lead == 0x7f)
                escaped = lead;
        } else if ((length = sequenceLength(at, stop)) == 0) {
            length = 1;
            escaped = lead;
        } else if (length == 2 && lead == 0xc2 && at[1] < 0xa0) {
            escaped = at[1]; // U+0080 to U+009F
        }
        if (escaped >= 0) {
            out.append(reinterpret_cast<const char *>(plain), at - plain);
            out += "\\x";
            out += hex[escaped >> 4];
            out += hex[escaped & 0xf];
            plain = at + length;
        }
        at += length;
    }
    out.append(reinterpret_cast<const char *>(plain), at - plain);
}

// A JSON string of utf8, escaped as QJsonDocument escapes it: \" \\ \b \f \n \r \t, other
// control characters as \u00xx, the rest as it is.
void appendJsonString(QByteArray &out, const QByteArray &utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    for (const char *at = from; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(from, at - from);
        from = at + 1;
        out += '\\';
        switch (c) {
        case '"':
        case '\\':
            out += char(c);
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        case '\n':
            out += 'n';
            break;
        case '\r':
            out += 'r';
            break;
        case '\t':
            out += 't';
            break;
        default:
            out += "u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(from, end - from);
    out += '"';
}

// The members of one run's JSON object, each on a line of its own, as QJsonDocument indents
// them inside {"runs": [...]}.
class JsonMembers {
public:
    explicit JsonMembers(QByteArray &out) : m_out(out) { m_out += "        {\n"; }
    void text(const char *name, const QString &value) { utf8(name, value.toUtf8()); }
    // null for an empty text.
    void textOrNull(const char *name, const QString &value)
    {
        if (value.isEmpty())
            null(name);
        else
            text(name, value);
    }
    void utf8(const char *name, const QByteArray &value)
    {
        key(name);
        appendJsonString(m_out, value);
    }
    void time(const char *name, const QDateTime &when)
    {
        key(name);
        m_out += '"';
        appendTime(m_out, when, 'T');
        m_out += '"';
    }
    // null for an invalid time.
    void timeOrNull(const char *name, const QDateTime &when)
    {
        if (when.isValid())
            time(name, when);
        else
            null(name);
    }
    template <typename Number> void number(const char *name, const std::optional<Number> &value)
    {
        if (!value)
            return null(name);
        key(name);
        m_out += QByteArray::number(*value);
    }
    void null(const char *name)
    {
        key(name);
        m_out += "null";
    }
    // Closes the object, with the comma that parts it from the next one when there is one.
    void end(bool last) { m_out += last ? "\n        }\n" : "\n        },\n"; }

private:
    void key(const char *name)
    {
        if (m_members++ > 0)
            m_out += ",\n";
        m_out += "            \"";
        m_out += name;
        m_out += "\": ";
    }
    QByteArray &m_out;
    int m_members = 0;
};

// The JSON that QJsonDocument::toJson(Indented) gives for {"runs": [...]}, each run's keys
// in its order (sorted), written directly: building the document and its text took half of
// the time of a long history.
void jsonRuns(const std::vector<RunRecord> &runs, Stdout &to)
{
    QByteArray &out = to.text();
    if (runs.empty()) {
        out += "{\n    \"runs\": [\n    ]\n}\n";
        return;
    }
    out += "{\n    \"runs\": [\n";
    for (const RunRecord &run : runs) {
        JsonMembers member(out);
        member.textOrNull("document", run.Document);
        member.number("durationSeconds",
                      run.End.isValid() ? std::optional(run.Start.secsTo(run.End)) : std::nullopt);
        member.timeOrNull("end", run.End);
        member.text("executeMacro", run.Macro);
        member.number("exitStatus", run.ExitStatus);
        member.text("failure", run.Failure);
        member.utf8("output", outputText(run.Output));
        member.text("section", run.Section);
        member.number("signal", run.Signal);
        member.time("start", run.Start);
        member.text("state", RunStateName(run));
        member.text("trigger", run.Trigger);
        member.text("type", run.Type);
        member.end(&run == &runs.back());
        to.partDone();
    }
    out += "    ]\n}\n";
}

// Written as bytes line by line: a QString of the whole listing, grown piece by piece and
// converted at the end, took a third of the time of a long history.
void plainRuns(const std::vector<RunRecord> &runs, Stdout &to)
{
    QByteArray &out = to.text();
    if (runs.empty())
        out += "No runs recorded.\n";
    for (const RunRecord &run : runs) {
        appendTime(out, run.Start);
        out += "  ";
        appendTime(out, run.End);
        out += "  ";
        appendDuration(out, run);
        out += "  ";
        appendPadded(out, RunStateName(run).toLatin1(), 11);
        out += "  ";
        out += run.Section.toLocal8Bit();
        out += "  ";
        out += whatText(run).toLocal8Bit();
        out += '\n';
        if (!run.Failure.isEmpty()) {
            out += "    ";
            out += run.Failure.toLocal8Bit();
            out += '\n';
        }
        const QByteArray &output = run.Output;
        for (qsizetype from = 0, to = 0; from < output.size(); from = to + 1) {
            to = output.indexOf('\n', from);
            if (to < 0)
                to = output.size();
            if (to > from) {
                out += "    | ";
                appendShown(out, output.constData() + from, output.constData() + to);
                out += '\n';
            }
        }
        to.partDone();
    }
}

} // namespace

int runHistory(int, char **, int batch, bool json)
{
    const QString directory = SchedulerPlaces::fromEnvironment().stateDirectory;
    if (directory.isEmpty()) {
        std::fprintf(stderr, "quorvandelith: no run history: neither QUORVANDELITH_HOME nor HOME "
                             "is set\n");
        return 1;
    }
    // While TZ is unset, glibc looks at /etc/localtime's status again at every conversion of
    // a local time, four per run: a quarter of the time of a long history. The listing takes
    // the zone once, as it stands at its start, with the same meaning.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RunHistory history(directory, RunHistory::Access::ReadOnly);
    QString error;
    const std::vector<RunRecord> runs =
        batch > 0 ? history.runs(KeyNames::BatchSection(batch), RunHistory::KeptRuns, &error)
                  : history.allRuns(RunHistory::KeptRuns * 255, &error);
    if (const QString notice = history.takeNotice(); !notice.isEmpty())
        std::fprintf(stderr, "quorvandelith: %s\n", qPrintable(notice));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quorvandelith: %s\n", qPrintable(error));
        return 1;
    }
    Stdout out;
    if (json)
        jsonRuns(runs, out);
    else
        plainRuns(runs, out);
    return 0;
}
