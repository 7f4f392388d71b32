/*
 * Judges by a file's owner and permission bits whether other users may change it, and words the
 * objection with a shell command that removes it. An empty answer means no objection, which is
 * also what a path that cannot be examined gets. NotOwnFileReason makes its stricter checks on the
 * path itself first and leaves the write bits to UntrustedReason, which follows links. The user
 * and group lookups serve the messages and the exception for a private group.
 */
#include "store/FileTrust.h"

#include <QFile>
#include <QList>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct UserEntry {
    QByteArray name;
    gid_t gid = 0;
};

// The entry's strings point into the local buffer, so the name is copied out before it goes. An
// unknown uid is reported as success with found null, hence both tests.
std::optional<UserEntry> userEntry(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return UserEntry{QByteArray(found->pw_name), found->pw_gid};
}

QString userName(uid_t uid)
{
    const auto user = userEntry(uid);
    return user ? QString::fromLocal8Bit(user->name) : QString::number(uid);
}

// The group's name and its listed members; none when it is unknown.
std::optional<std::pair<QString, QList<QByteArray>>> groupEntry(gid_t gid)
{
    group entry{};
    group *found = nullptr;
    // A group's entry carries its whole member list, so it gets more room than a user's; one that
    // still does not fit counts as unknown.
    std::vector<char> buffer(65536);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    QList<QByteArray> members;
    for (char **member = found->gr_mem; member && *member; ++member)
        members << QByteArray(*member);
    return std::make_pair(QString::fromLocal8Bit(found->gr_name), members);
}

// The user's primary group, when no one else is listed in it.
bool isPrivateGroupOf(gid_t gid, uid_t uid)
{
    // A failed lookup counts as not private, so a group-writable file is then objected to.
    const auto user = userEntry(uid);
    const auto group = groupEntry(gid);
    if (!user || !group || user->gid != gid)
        return false;
    for (const QByteArray &member : group->second) {
        if (member != user->name)
            return false;
    }
    return true;
}

// A path as a shell takes it back.
QString shellWord(const QString &path)
{
    for (const QChar c : path) {
        // One character outside this set puts the whole path in single quotes, where a quote must
        // be closed, escaped and reopened: it's becomes 'it'\''s'.
        if (!(c.isLetterOrNumber() || QStringLiteral("/._-+,:@%").contains(c)))
            return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }
    return path;
}

} // namespace

QString UntrustedReason(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const uid_t me = ::geteuid();
    const auto reason = [&](const QString &why, const QString &fix) {
        return QStringLiteral("%1 may be changed by other users (%2). Fix: %3").arg(path, why, fix);
    };
    // Root's files pass, since root can change any file here anyway.
    if (st.st_uid != me && st.st_uid != 0) {
        const QString chown = me == 0 ? QStringLiteral("chown") : QStringLiteral("sudo chown");
        return reason(QStringLiteral("it belongs to the user %1").arg(userName(st.st_uid)),
                      QStringLiteral("%1 %2 %3").arg(chown, userName(me), shellWord(path)));
    }
    const QString chmod = QStringLiteral("chmod go-w ") + shellWord(path);
    if (st.st_mode & S_IWOTH)
        return reason(QStringLiteral("it is writable by every user"), chmod);
    // Mode 0664 passes in the private group of the user running this, but not in a shared one. The
    // group is measured against that user even when root owns the file.
    if ((st.st_mode & S_IWGRP) && !isPrivateGroupOf(st.st_gid, me)) {
        const auto group = groupEntry(st.st_gid);
        const QString name = group ? group->first : QString::number(st.st_gid);
        return reason(QStringLiteral("it is writable by the group %1").arg(name), chmod);
    }
    return {};
}

QString NotOwnFileReason(const QString &path)
{
    // lstat looks at the link itself; stat would report its target and the link test below could
    // never match.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const auto reason = [&](const QString &why) {
        return QStringLiteral("%1 %2; the scheduler writes only a regular file of its own there. "
                              "Fix: rm %3")
            .arg(path, why, shellWord(path));
    };
    if (S_ISLNK(st.st_mode))
        return reason(QStringLiteral("is a symbolic link"));
    if (!S_ISREG(st.st_mode))
        return reason(QStringLiteral("is not a regular file"));
    // Stricter than UntrustedReason: a file of root's is refused too, unless this runs as root.
    if (st.st_uid != ::geteuid())
        return reason(QStringLiteral("belongs to the user %1").arg(userName(st.st_uid)));
    return UntrustedReason(path);
}
