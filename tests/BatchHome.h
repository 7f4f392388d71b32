#pragma once

#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A scheduler directory of its own for one test: a fresh temporary directory with the store
// bound to it while it lives; the batch file is written and read there.
class BatchHome {
public:
    BatchHome() = default;
    BatchHome(const BatchHome &) = delete;
    BatchHome &operator=(const BatchHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    // As a user saved it a while ago: its time an hour back, so that the scan does not take
    // it for one being saved right now.
    void writeBatchFile(const QByteArray &content) const
    {
        QFile file(path(FileNames::BatchFile));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }

    QByteArray read(const QString &fileName) const
    {
        QFile file(path(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray batchFile() const { return read(FileNames::BatchFile); }

private:
    QTemporaryDir m_dir;

public:
    ProfileStore store{m_dir.path()};
};
