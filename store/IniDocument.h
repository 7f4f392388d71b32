#pragma once

#include "store/FileEncoding.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

// One ini file held in memory, read and changed by the private-profile rules:
// - "[name]" heads a section (name up to the first "]", trimmed of blanks); a line that
//   starts with "[" but has no "]" is no header;
// - "key=value" lines, key and value trimmed of blanks, a value enclosed in one matched
//   pair of double or single quotes read without them; a line without "=" is a key
//   with an empty value; lines starting with ";" are comments; lines before the first
//   header belong to no section that can be looked up;
// - sections and keys are found without regard to letter case, the first match wins.
// Lines that a change does not touch keep their exact bytes and line ends; new lines
// get the file's first line end (CR LF for a file that has none).
// A file that starts with a UTF-16 byte-order mark is read and written as UTF-16 of that byte
// order, mark kept (FileEncoding.h); every other file in the locale's 8-bit character set.
// The rules above are the same for both.
// Keys are looked up and written in the form keyAsWritten gives, so that any text (a command
// line with "=" in it, say) is one key that reads back as itself.
class IniDocument {
public:
    IniDocument() = default;
    // Bytes in the locale's character set, or UTF-16 after its byte-order mark; any line
    // end (CR LF, LF, CR) is read.
    static IniDocument parse(const QByteArray &bytes);

    // key trimmed of blanks, with every character that would break its line written as "%"
    // and two upper-case hex digits: "=", CR and LF anywhere, "[" or ";" in front (a header,
    // a comment), and a "%" followed by two hex digits (so that each such "%" in a file is
    // one of these escapes and no two keys are written alike). Any other key stays as it is.
    static QString keyAsWritten(const QString &key);

    // The value, or an empty text when the section or key is missing.
    QString value(const QString &section, const QString &key) const;

    bool hasSection(const QString &section) const;

    // False when setValue with these arguments would change nothing.
    bool wouldChange(const QString &section, const QString &key, const QString &value) const;

    // Sets the key, adding the section (at the end) or the key (after the section's last
    // non-blank line) as needed. Returns false when the file already holds that value as
    // written (quotes included), in which case nothing changes. Line breaks in the section
    // and the value become blanks.
    bool setValue(const QString &section, const QString &key, const QString &value);

    QByteArray toBytes() const;

    // A value enclosed in one matched pair of double or single quotes, without them;
    // anything else as it is.
    static QString withoutEnclosingQuotes(const QString &value);

private:
    struct Line {
        QByteArray text; // without its line end
        QByteArray eol;  // "\r\n", "\n", "\r" or empty on a last line without one
    };
    struct Key {
        QString name;    // trimmed
        QString value;   // trimmed, without enclosing quotes
        QString written; // trimmed, as the file holds it
        int line;
    };
    struct Section {
        QString name;
        int headerLine;
        int lastContentLine; // last non-blank line of the section
        std::vector<Key> keys;
    };

    void reindex();
    QString textOf(const QByteArray &line) const;
    QByteArray bytesOf(const QString &text) const;
    const Section *findSection(const QString &name) const;
    const Key *findKey(const Section &section, const QString &written) const;

    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex; // case-folded name -> first section
    QByteArray m_eol = "\r\n";          // in the file's encoding
    FileEncoding::Kind m_encoding = FileEncoding::Kind::EightBit;
    QByteArray m_mark; // the byte-order mark the file starts with, kept
};
