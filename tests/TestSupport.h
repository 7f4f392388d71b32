#pragma once

#include "platform/MessageSink.h"
#include "platform/StatusDisplay.h"
#include "store/ProfileStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// A private scheduler directory for one test: a fresh temporary directory and the store
// bound to it, while the object lives.
class TempHome {
public:
    TempHome() { QVERIFY2(m_dir.isValid(), "no temporary directory"); }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.path() + u'/' + name; }

    // Writes the file as a user saved it a while ago: its time an hour back, so that the
    // scan does not take it for one being saved right now.
    void write(const QString &name, const QByteArray &bytes) const
    {
        writeNow(name, bytes);
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    }
    // Writes the file as one saved this moment.
    void writeNow(const QString &name, const QByteArray &bytes) const
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;

public:
    ProfileStore store{m_dir.path()};
};

// Records captions and pointer changes in order.
class RecordingStatus final : public StatusDisplay {
public:
    void setCaption(Label label, const QString &caption) override
    {
        captions.append({label, caption});
    }
    void setMousePointer(int pointer) override { pointers.append(pointer); }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &c : captions)
            out << c.second;
        return out;
    }
    QList<QPair<Label, QString>> captions;
    QList<int> pointers;
};

// Records every message; answers with a fixed button.
class RecordingMessages final : public MessageSink {
public:
    int show(const QString &prompt, int style) override
    {
        shown.append({prompt, style});
        return answer;
    }
    int showWithDetail(const QString &prompt, int style, const QString &detail) override
    {
        details.append(detail);
        return show(prompt, style);
    }
    QList<QPair<QString, int>> shown;
    QStringList details; // of the prompts shown with one
    int answer = Ok;
};

// Joins lines with CR LF, as the batch files are written.
inline QByteArray crlf(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// The file Notepad saves as "Unicode" (or "Unicode big endian"): text, given in UTF-8, as
// UTF-16 of that byte order after its byte-order mark, unless withoutMark.
inline QByteArray utf16(const QByteArray &text, bool bigEndian, bool withoutMark = false)
{
    QByteArray out = withoutMark ? QByteArray() : bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const QChar c : QString::fromUtf8(text)) {
        const char low = char(c.unicode() & 0xff);
        const char high = char(c.unicode() >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// The first bytes of a Microsoft Access database, which name its engine: Jet (.mdb) or its
// successor ACE (.accdb).
inline const QByteArray JetDatabaseHead("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24);
inline const QByteArray AceDatabaseHead("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00", 24);

// Writes bytes to a new file at path.
inline void WriteNewFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The permission bits of path (not followed through a link), as chmod takes them; -1 when
// there is nothing there.
inline int ModeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
