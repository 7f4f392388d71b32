#include "libreoffice/ProfileSeeding.h"

#include "libreoffice/UnoRuntime.h"
#include "platform/Failure.h"
#include "platform/SchedulerPlaces.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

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

QByteArray settingItem(const QByteArray &path, const QByteArray &name, const QByteArray &value)
{
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
}

// Sets the setting to value, replacing a value of its own that the file holds.
void enforceSetting(QByteArray &text, QByteArray &items, const QByteArray &path,
                    const QByteArray &name, const QByteArray &value)
{
    const QByteArray wanted = settingItem(path, name, value);
    if (text.contains(wanted))
        return;
    const QRegularExpression held(
        QStringLiteral(R"(<item oor:path="%1"><prop oor:name="%2"[^>]*>.*?</prop></item>\n?)")
            .arg(QRegularExpression::escape(QString::fromLatin1(path)),
                 QRegularExpression::escape(QString::fromLatin1(name))));
    text = QString::fromUtf8(text).remove(held).toUtf8();
    items += wanted;
}

} // namespace

// Without the last version the office runs its first-start self-tests; with lock files a
// killed office leaves them behind, and then a hidden load returns nothing. The VBA
// projects of Office files are imported as runnable code, whatever the installation's
// default, so that a changed default never turns users' macros into comments.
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
        items +=
            settingItem("/org.openoffice.Setup/Product", "ooSetupLastVersion", version.toUtf8());
    if (!text.contains("\"UseLocking\""))
        items += settingItem("/org.openoffice.Office.Common/Misc", "UseLocking", "false");
    // The office keeps the glyphs and script runs of every text it lays out, keyed by the
    // text, by default up to some 100 MB of short texts: each run that puts a new counter
    // into a form would add 1 KB for the office's life. One that never paints needs few.
    const QByteArray fontCaches = "/org.openoffice.Office.Common/Cache/Font";
    if (!text.contains("\"GlyphsCacheSize\""))
        items += settingItem(fontCaches, "GlyphsCacheSize", "50000");
    if (!text.contains("\"TextRunsCacheSize\""))
        items += settingItem(fontCaches, "TextRunsCacheSize", "100");
    for (const QByteArray application : {"Calc", "Writer"})
        for (const QByteArray setting : {"Load", "Executable"})
            enforceSetting(text, items,
                           "/org.openoffice.Office." + application + "/Filter/Import/VBA", setting,
                           "true");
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
    const QString base = SchedulerPlaces::fromEnvironment().officeProfileDirectory;
    for (int index = 0; index < 1000; ++index) {
        const QString dir = base + QStringLiteral("profile-%1").arg(index);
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
    throw Failure(
        QStringLiteral("No free LibreOffice profile directory under %1").arg(base.chopped(1)));
}
