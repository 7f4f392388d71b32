#include "libreoffice/ProfileSeeding.h"

#include "libreoffice/UnoRuntime.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString cacheBaseDir()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/quorvandelith/libreoffice");
}

QString installedVersion()
{
    QFile file(LibreOfficeProgramDir() + QStringLiteral("/../share/registry/main.xcd"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression pattern(
        QStringLiteral(R"(ooSetupVersion">\s*<value>([^<]+)</value>)"));
    const auto match = pattern.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

// Without the last version the office runs its first-start self-tests; with lock files a
// killed office leaves them behind, and then a hidden load returns nothing.
void SeedProfile(const QString &profileDir)
{
    const QString userDir = profileDir + QStringLiteral("/user");
    QDir().mkpath(userDir);
    const QString path = userDir + QStringLiteral("/registrymodifications.xcu");
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    file.close();
    QByteArray items;
    const QString version = installedVersion();
    if (!version.isEmpty() && !text.contains("ooSetupLastVersion"))
        items += "<item oor:path=\"/org.openoffice.Setup/Product\"><prop "
                 "oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" +
                 version.toUtf8() + "</value></prop></item>\n";
    if (!text.contains("\"UseLocking\""))
        items += "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                 "oor:name=\"UseLocking\" oor:op=\"fuse\"><value>false</value></prop></item>\n";
    if (items.isEmpty())
        return;
    if (!text.contains("</oor:items>"))
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
               "xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n";
    text.replace("</oor:items>", items + "</oor:items>");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

int LockFreeProfile(QString *profileDir)
{
    const QString base = cacheBaseDir();
    for (int index = 0; index < 1000; ++index) {
        const QString dir = base + QStringLiteral("/profile-%1").arg(index);
        if (!QDir().mkpath(dir))
            throw Failure(
                QStringLiteral("Cannot create the LibreOffice profile directory %1").arg(dir));
        const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/instance.lock"));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *profileDir = dir;
            return fd;
        }
        ::close(fd);
    }
    throw Failure(QStringLiteral("No free LibreOffice profile directory under %1").arg(base));
}
