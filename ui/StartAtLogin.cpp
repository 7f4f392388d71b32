/*
 * Reads and edits the desktop entry files that decide whether a session starts the program. A
 * query parses the user's entry and turns to the system's only when the user's cannot be opened. A
 * change first works out what the system's entry alone would give, then removes the user's entry
 * or writes one that overrides it. The menu item is checked again from the files after a change,
 * so they stay the one source of the state.
 */
#include "ui/StartAtLogin.h"

#include "platform/MessageSink.h"
#include "platform/SchedulerPlaces.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace {

const QString EntryName = QStringLiteral("autostart/quorvandelith.desktop");

// Whether the entry at path starts the program, given whether the user has a batch file;
// nothing when there is none to read.
std::optional<bool> startsProgram(const QString &path, bool hasBatchFile)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inEntry = false;
    bool starts = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Keys count only inside the [Desktop Entry] group; those of other groups, such as desktop
        // actions, are passed over.
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            starts = false;
        // The program started so ends at once without a batch file.
        if (key == QLatin1String("Exec") && !hasBatchFile &&
            value.split(u' ', Qt::SkipEmptyParts).contains(QLatin1String("--autostart")))
            starts = false;
    }
    return starts;
}

// program as the one word of an Exec value: quoted where it holds more than path characters,
// with the quoting's and the file's own escapes.
QString execWord(const QString &program)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(program).hasMatch())
        return program;
    QString quoted = program;
    // The backslash goes first: done later, it would double the ones that the other replacements
    // add.
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    quoted = u'"' + quoted + u'"';
    // The file's string escapes come on top of the quoting, so each backslash doubles again:
    // /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b". A percent sign is doubled because a
    // single one starts a field code in Exec.
    return quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("%%"));
}

QByteArray entryText(const QString &program, bool hidden)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Quorvandelith\n"
                                  "Comment=Starts the Quorvandelith scheduler at login\n"
                                  "Exec=%1\n"
                                  "Icon=quorvandelith\n"
                                  "Terminal=false\n")
                       .arg(execWord(program));
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    return text.toUtf8();
}

} // namespace

StartAtLogin::StartAtLogin(QString userConfig, QStringList systemConfig, QString program,
                           std::function<bool()> hasBatchFile)
    : m_userConfig(std::move(userConfig)), m_systemConfig(std::move(systemConfig)),
      m_program(std::move(program)), m_hasBatchFile(std::move(hasBatchFile))
{
}

StartAtLogin StartAtLogin::fromEnvironment()
{
    QStringList places = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = places.isEmpty() ? QString() : places.takeFirst();
    const QString directory = SchedulerPlaces::fromEnvironment().batchDirectory;
    // The lambda holds its own copy of directory and looks at each call, so a batch file made
    // later counts without a new object.
    return StartAtLogin(user, places, QCoreApplication::applicationFilePath(), [directory] {
        return ProfileStore::HasProfileFile(directory, FileNames::BatchFile);
    });
}

bool StartAtLogin::hasBatchFile() const
{
    return !m_hasBatchFile || m_hasBatchFile();
}

QString StartAtLogin::userEntry() const
{
    return QDir(m_userConfig).filePath(EntryName);
}

QString StartAtLogin::systemEntry() const
{
    // The first directory that has the file decides, even where its entry is switched off.
    for (const QString &place : m_systemConfig) {
        const QString entry = QDir(place).filePath(EntryName);
        if (QFileInfo::exists(entry))
            return entry;
    }
    return {};
}

bool StartAtLogin::enabled() const
{
    const bool batchFile = hasBatchFile();
    // An own entry that says no is still an answer; only nullopt leads on to the system's.
    if (const std::optional<bool> own = startsProgram(userEntry(), batchFile))
        return *own;
    const QString system = systemEntry();
    return !system.isEmpty() && startsProgram(system, batchFile).value_or(false);
}

bool StartAtLogin::setEnabled(bool on, QString *error)
{
    const QString system = systemEntry();
    const bool systemStarts =
        !system.isEmpty() && startsProgram(system, hasBatchFile()).value_or(false);
    const QString own = userEntry();
    // Without an own entry the system's decides, so where it already gives on, the own one need
    // only go. Otherwise on is written as a plain entry and off as a hidden one. Example: a system
    // entry with --autostart and no batch file gives false, so on = true writes an entry whose
    // Exec lacks that option, and enabled() then gives true.
    if (systemStarts == on) {
        QFile file(own);
        if (!file.exists() || file.remove())
            return true;
        *error = QStringLiteral("cannot remove %1: %2").arg(own, file.errorString());
        return false;
    }
    // A link (to an entry of the system's, as installs from source suggest) is replaced, not
    // written through.
    if (QFileInfo(own).isSymLink())
        QFile::remove(own);
    // The text goes to a temporary file that commit renames into place, so a failed write leaves
    // no half-written entry. The directory has to exist before open.
    QSaveFile file(own);
    const QByteArray text = entryText(m_program, !on);
    if (!QDir().mkpath(QFileInfo(own).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(own, file.errorString());
        return false;
    }
    return true;
}

StartAtLoginSwitch::StartAtLoginSwitch(StartAtLogin entry, MessageSink &messages, QObject *parent)
    : QObject(parent), m_entry(std::move(entry)), m_messages(messages),
      m_action(new QAction(QStringLiteral("Start at &Login"), this))
{
    m_action->setObjectName(QStringLiteral("mPopStartAtLogin"));
    m_action->setCheckable(true);
    // triggered, unlike toggled, does not fire on setChecked, so refresh() cannot set off another
    // set().
    connect(m_action, &QAction::triggered, this, &StartAtLoginSwitch::set);
    refresh();
}

bool StartAtLoginSwitch::isOn() const
{
    return m_entry.enabled();
}

void StartAtLoginSwitch::refresh()
{
    m_action->setChecked(isOn());
}

void StartAtLoginSwitch::set(bool on)
{
    QString error;
    if (!m_entry.setEnabled(on, &error))
        m_messages.show(QStringLiteral("Start at login could not be changed: ") + error,
                        MessageSink::Exclamation);
    // A click has already flipped the check mark, so after a failed change this puts it back;
    // changed then carries what the files say, not what was asked.
    refresh();
    emit changed(m_action->isChecked());
}
