/*
 * Turns a tree of named storages and streams into the bytes of a compound file, wholly in memory.
 * The tree is first flattened into a list of directory entries linked by index, then small streams
 * are packed into a shared mini stream and large ones set aside, and last the sectors are numbered
 * and written out. These steps depend on their order: the large streams are remembered by address,
 * so the list may not grow once they are placed, and the directory can be written only after the
 * start sectors are known.
 */
#include "CompoundFile.h"

#include <QtEndian>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

constexpr int kSectorSize = 512;
constexpr int kMiniSectorSize = 64;
// Streams below this size go to the mini stream; one of exactly 4096 bytes already gets sectors of
// its own.
constexpr int kMiniStreamCutoff = 4096;
constexpr int kHeaderFatSlots = 109;
constexpr int kEntrySize = 128;
// Marks a table slot whose sector is unused. It has the same value as kNoStream, which instead
// stands for a missing link between directory entries.
constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kNoStream = 0xFFFFFFFF;

enum EntryType : quint8 { StorageType = 1, StreamType = 2, RootType = 5 };
enum Color : quint8 { Red = 0, Black = 1 };

// One directory entry before it is written. The links left, right and child are indexes into the
// writer's list, and the defaults describe an entry without relatives and without sectors.
struct DirEntry {
    QString name;
    EntryType type = StreamType;
    Color color = Black;
    quint32 left = kNoStream;
    quint32 right = kNoStream;
    quint32 child = kNoStream;
    quint32 start = kEndOfChain;
    quint32 size = 0;
    QByteArray data; // streams
};

void putU16(QByteArray &out, int at, quint16 value)
{
    qToLittleEndian(value, out.data() + at);
}

void putU32(QByteArray &out, int at, quint32 value)
{
    qToLittleEndian(value, out.data() + at);
}

// Siblings are ordered by name length, then by the upper-cased names.
bool nameLess(const QString &a, const QString &b)
{
    // Length decides first, so "Z" comes before "AA". Readers search the sibling tree by this
    // order, and a different one would hide entries from them.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a.toUpper() < b.toUpper();
}

int ceilDiv(qsizetype value, int by)
{
    // Rounds up: 512 bytes need 1 sector, 513 need 2, and 0 need none.
    return int((value + by - 1) / by);
}

// Good for a single write: the lists below are filled along the way and not reset.
class Writer {
public:
    QByteArray write(const QList<CompoundEntry> &entries)
    {
        DirEntry root;
        root.name = QStringLiteral("Root Entry");
        root.type = RootType;
        // The root has to be entry 0: assemble() stores the place of the mini stream in m_dir[0].
        m_dir.push_back(root);
        m_dir[0].child = addChildren(entries);
        placeStreams();
        return assemble();
    }

private:
    // Adds the entries and their subtrees; returns the id of the root of their tree.
    quint32 addChildren(const QList<CompoundEntry> &entries)
    {
        // All siblings get their ids before the first subtree is entered, so those of one storage
        // are consecutive. The ids are kept instead of references because the recursion appends to
        // m_dir, which may move its entries.
        QList<CompoundEntry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto &a, const auto &b) { return nameLess(a.name, b.name); });
        std::vector<quint32> ids;
        for (const CompoundEntry &entry : sorted) {
            // The name field has 64 bytes: 31 UTF-16 units and the terminating null fill it
            // exactly.
            if (entry.name.isEmpty() || entry.name.size() > 31)
                throw std::invalid_argument("compound file entry name of 1 to 31 characters");
            DirEntry dir;
            dir.name = entry.name;
            dir.type = entry.storage ? StorageType : StreamType;
            dir.data = entry.data;
            ids.push_back(quint32(m_dir.size()));
            m_dir.push_back(dir);
        }
        for (qsizetype i = 0; i < sorted.size(); ++i)
            if (sorted[i].storage) {
                const quint32 child = addChildren(sorted[i].children);
                m_dir[ids[i]].child = child;
            }
        return balancedTree(ids, 0, int(ids.size()), 0, treeDepth(int(ids.size())));
    }

    // Smallest depth whose full tree holds count nodes: 3 nodes give 2, 4 nodes give 3, and none
    // give 0.
    static int treeDepth(int count)
    {
        int depth = 0;
        while ((1 << depth) - 1 < count)
            ++depth;
        return depth; // levels of a tree of count nodes split at the middle
    }

    // A red-black tree of the sorted ids [from, to): split at the middle, so that every
    // path to a leaf has depth levels or levels - 1; the nodes of the last, partly
    // filled level are red, which gives every path the same number of black nodes.
    quint32 balancedTree(const std::vector<quint32> &ids, int from, int to, int level, int levels)
    {
        // An empty range is a missing child; for a storage without entries it is the whole tree,
        // so its child link says that there is none.
        if (from >= to)
            return kNoStream;
        const int middle = from + (to - from) / 2;
        DirEntry &node = m_dir[ids[middle]];
        // With 4 ids there are 3 levels and room for 7, so the tree is not perfect: id 2 is the
        // top, 1 and 3 are its black children, and 0 on the last level is red. With 3 ids the last
        // level is full and stays black.
        const bool perfect = (1 << levels) - 1 == int(ids.size());
        node.color = (!perfect && level == levels - 1) ? Red : Black;
        const quint32 left = balancedTree(ids, from, middle, level + 1, levels);
        const quint32 right = balancedTree(ids, middle + 1, to, level + 1, levels);
        m_dir[ids[middle]].left = left;
        m_dir[ids[middle]].right = right;
        return ids[middle];
    }

    // Runs after the whole tree is in m_dir. Empty streams take no space and keep the end-of-chain
    // mark as their start.
    void placeStreams()
    {
        for (DirEntry &entry : m_dir) {
            if (entry.type != StreamType)
                continue;
            entry.size = quint32(entry.data.size());
            if (entry.data.isEmpty())
                continue;
            if (entry.data.size() < kMiniStreamCutoff) {
                const int first = int(m_miniFat.size());
                // A stream of 100 bytes takes 2 mini sectors: the first slot points to the next
                // one, the second ends the chain, and 28 zero bytes fill up the data. Padding
                // keeps the mini stream a multiple of 64 bytes, so slot n of the mini table
                // belongs to the bytes from 64 * n on.
                const int count = ceilDiv(entry.data.size(), kMiniSectorSize);
                for (int i = 0; i < count; ++i)
                    m_miniFat.push_back(i + 1 < count ? quint32(first + i + 1) : kEndOfChain);
                entry.start = quint32(first);
                QByteArray padded = entry.data;
                padded.append(QByteArray(count * kMiniSectorSize - entry.data.size(), '\0'));
                m_miniStream += padded;
            } else {
                // Its start is set later in assemble(), through this pointer, once the sectors
                // before it are counted.
                m_bigStreams.push_back(&entry);
            }
        }
    }

    // Sectors in this order: allocation table, directory, mini allocation table, mini
    // stream, the large streams.
    QByteArray assemble()
    {
        const int dirSectors = ceilDiv(m_dir.size() * kEntrySize, kSectorSize);
        const int miniFatSectors = ceilDiv(m_miniFat.size() * 4, kSectorSize);
        const int miniStreamSectors = ceilDiv(m_miniStream.size(), kSectorSize);
        std::vector<int> bigSectors;
        int others = dirSectors + miniFatSectors + miniStreamSectors;
        for (const DirEntry *entry : m_bigStreams) {
            bigSectors.push_back(ceilDiv(entry->data.size(), kSectorSize));
            others += bigSectors.back();
        }
        // The table also lists its own sectors, so its size is found by trying. A sector holds 128
        // slots: 127 other sectors fit with 1 table sector, while 128 of them need 2.
        int fatSectors = 1;
        while (fatSectors * (kSectorSize / 4) < others + fatSectors)
            ++fatSectors;
        // The header lists up to 109 table sectors, which cover 13952 sectors, or 7143424 bytes
        // after the header.
        if (fatSectors > kHeaderFatSlots)
            throw std::length_error("compound file too large for the header's table");

        std::vector<quint32> fat;
        // Appends a chain of consecutive sectors and returns its first number. The table's length
        // is the number of the next free sector: with 1 slot filled, a chain of 2 starts at sector
        // 1, whose slot says 2, and slot 2 ends it. A chain of no sectors yields the end mark.
        const auto chain = [&](int sectors) {
            const quint32 first = sectors ? quint32(fat.size()) : kEndOfChain;
            for (int i = 0; i < sectors; ++i)
                fat.push_back(i + 1 < sectors ? quint32(fat.size() + 1) : kEndOfChain);
            return first;
        };
        // The table's own sectors come first, numbered from 0. The chains after it must be made in
        // the order in which the parts are appended below, since the numbers come from nothing but
        // that order.
        fat.assign(fatSectors, kFatSect);
        const quint32 dirStart = chain(dirSectors);
        const quint32 miniFatStart = chain(miniFatSectors);
        const quint32 miniStreamStart = chain(miniStreamSectors);
        for (size_t i = 0; i < m_bigStreams.size(); ++i)
            m_bigStreams[i]->start = chain(bigSectors[i]);
        // The root entry carries the mini stream's place and length, through which the small
        // streams are found.
        m_dir[0].start = miniStreamStart;
        m_dir[0].size = quint32(m_miniStream.size());
        // The last table sector is filled up with free slots, since zeros would read as links to
        // sector 0.
        fat.resize(size_t(fatSectors) * (kSectorSize / 4), kFreeSect);

        // The header is not counted as a sector, so sector n begins at byte 512 * (n + 1).
        QByteArray out = header(fatSectors, dirStart, miniFatStart, miniFatSectors);
        for (quint32 value : fat) {
            char bytes[4];
            qToLittleEndian(value, bytes);
            out.append(bytes, 4);
        }
        out += padded(directory(), dirSectors);
        QByteArray miniFat;
        for (quint32 value : m_miniFat) {
            char bytes[4];
            qToLittleEndian(value, bytes);
            miniFat.append(bytes, 4);
        }
        // Unused slots of the mini table are free, not zero.
        out += padded(miniFat, miniFatSectors, '\xFF');
        out += padded(m_miniStream, miniStreamSectors);
        for (size_t i = 0; i < m_bigStreams.size(); ++i)
            out += padded(m_bigStreams[i]->data, bigSectors[i]);
        return out;
    }

    static QByteArray padded(QByteArray bytes, int sectors, char fill = '\0')
    {
        // Needs bytes to fit into the given sectors; each caller passes the count that was
        // computed from the same data.
        bytes.append(QByteArray(qsizetype(sectors) * kSectorSize - bytes.size(), fill));
        return bytes;
    }

    static QByteArray header(int fatSectors, quint32 dirStart, quint32 miniFatStart,
                             int miniFatSectors)
    {
        QByteArray out(kSectorSize, '\0');
        out.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
        putU16(out, 24, 0x003E); // minor version
        putU16(out, 26, 0x0003); // major version 3: 512-byte sectors
        putU16(out, 28, 0xFFFE); // little-endian
        putU16(out, 30, 9);      // sector size 2^9
        putU16(out, 32, 6);      // mini sector size 2^6
        putU32(out, 44, quint32(fatSectors));
        putU32(out, 48, dirStart);
        putU32(out, 56, kMiniStreamCutoff);
        putU32(out, 60, miniFatSectors ? miniFatStart : kEndOfChain);
        putU32(out, 64, quint32(miniFatSectors));
        putU32(out, 68, kEndOfChain); // no further table-location sectors
        putU32(out, 72, 0);
        // The table's sectors are numbered from 0, so slot i simply names sector i and the
        // remaining slots are marked free.
        for (int i = 0; i < kHeaderFatSlots; ++i)
            putU32(out, 76 + 4 * i, i < fatSectors ? quint32(i) : kFreeSect);
        return out;
    }

    QByteArray directory() const
    {
        QByteArray out;
        for (const DirEntry &entry : m_dir) {
            QByteArray bytes(kEntrySize, '\0');
            const QString name = entry.name;
            for (qsizetype i = 0; i < name.size(); ++i)
                putU16(bytes, int(2 * i), name[i].unicode());
            // The length is in bytes and includes the terminating null: "Root Entry" with 10
            // characters gives 22.
            putU16(bytes, 64, quint16(2 * (name.size() + 1)));
            bytes[66] = char(entry.type);
            bytes[67] = char(entry.color);
            putU32(bytes, 68, entry.left);
            putU32(bytes, 72, entry.right);
            putU32(bytes, 76, entry.child);
            // The root writes its start even without data, which is then the end mark. An empty
            // stream also gets the end mark, and a storage without data gets 0.
            const bool hasData = entry.type == RootType || !entry.data.isEmpty();
            putU32(bytes, 116,
                   hasData ? entry.start : (entry.type == StreamType ? kEndOfChain : 0));
            putU32(bytes, 120, entry.size);
            out += bytes;
        }
        // Unused entries: all zero but for the three links.
        while (out.size() % kSectorSize) {
            QByteArray bytes(kEntrySize, '\0');
            putU32(bytes, 68, kNoStream);
            putU32(bytes, 72, kNoStream);
            putU32(bytes, 76, kNoStream);
            out += bytes;
        }
        return out;
    }

    std::vector<DirEntry> m_dir;
    std::vector<quint32> m_miniFat;
    QByteArray m_miniStream;
    // Points into m_dir, so entries may not be added or removed once placeStreams() has run.
    std::vector<DirEntry *> m_bigStreams;
};

} // namespace

QByteArray CompoundFile(const QList<CompoundEntry> &entries)
{
    // A new writer for each call, so nothing is carried over from one file to the next.
    return Writer().write(entries);
}
