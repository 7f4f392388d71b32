#include "platform/SchedulerPlaces.h"

#include <QDir>

namespace {

enum class Relative { Taken, PassedOver };

// $variable/quorvandelith/, else $HOME/underHome/quorvandelith/; empty when neither is set.
QString userPlace(const char *variable, const QString &underHome, Relative relative)
{
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || (relative == Relative::PassedOver && QDir::isRelativePath(base))) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        base = home + underHome;
    }
    return base + QStringLiteral("/quorvandelith/");
}

} // namespace

SchedulerPlaces SchedulerPlaces::fromEnvironment()
{
    SchedulerPlaces places;
    if (QString own = qEnvironmentVariable("QUORVANDELITH_HOME"); !own.isEmpty()) {
        if (!own.endsWith(u'/'))
            own.append(u'/');
        places.batchDirectory = own;
        places.stateDirectory = own;
    } else {
        // A relative XDG_CONFIG_HOME is taken as it stands, as the first versions took it:
        // a batch file kept there stays found.
        places.batchDirectory =
            userPlace("XDG_CONFIG_HOME", QStringLiteral("/.config"), Relative::Taken);
        places.stateDirectory =
            userPlace("XDG_STATE_HOME", QStringLiteral("/.local/state"), Relative::PassedOver);
    }
    // An office needs a profile even without HOME.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    places.officeProfileDirectory = cache + QStringLiteral("/quorvandelith/libreoffice/");
    return places;
}
