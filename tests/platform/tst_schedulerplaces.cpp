// Where the scheduler's files land for each environment: the batch file's directory, the
// run history's, and the first private office profile.
#include "platform/SchedulerPlaces.h"

#include <QtTest>

namespace {

const QString Unset; // null: the variable is not set (an empty text is set, and empty)
// The order is a contract: values[i] in Environment belongs to Variables[i], so the list built in
// places() must name its values in this same order.
const QStringList Variables{QStringLiteral("QUORVANDELITH_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                            QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_CACHE_HOME"),
                            QStringLiteral("HOME")};

// Sets the variables for one case and puts back what they were.
class Environment {
public:
    // Needs one value for each entry of Variables. Each old value is saved just before it is
    // overwritten, so one pass does both.
    explicit Environment(const QStringList &values)
    {
        for (qsizetype i = 0; i < Variables.size(); ++i) {
            const QByteArray name = Variables[i].toLatin1();
            // Null records "was not set", which the destructor must tell apart from a variable
            // that was set to an empty text.
            m_saved.append(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
            // isNull() and not isEmpty(): the row "empty variables" has to reach the environment
            // as variables that are set and empty.
            if (values[i].isNull())
                qunsetenv(name);
            else
                qputenv(name, values[i].toLocal8Bit());
        }
    }
    // Runs as well when a failed QCOMPARE returns early from the test, so one failing row does not
    // leave its variables to the next.
    ~Environment()
    {
        for (qsizetype i = 0; i < Variables.size(); ++i) {
            const QByteArray name = Variables[i].toLatin1();
            if (m_saved[i].isNull())
                qunsetenv(name);
            else
                qputenv(name, m_saved[i]);
        }
    }
    // A copy would put the old values back when it died, while the original still counts on its
    // own.
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    // Old values by the index of Variables; null for a variable that was not set.
    QList<QByteArray> m_saved;
};

} // namespace

class TestSchedulerPlaces : public QObject {
    Q_OBJECT
private slots:
    void places_data();
    void places();
};

// "@" stands for some directory of the user's.
void TestSchedulerPlaces::places_data()
{
    // The first five columns are the input, in the order of Variables, and the last three the
    // expected places.
    QTest::addColumn<QString>("home");   // QUORVANDELITH_HOME
    QTest::addColumn<QString>("config"); // XDG_CONFIG_HOME
    QTest::addColumn<QString>("state");  // XDG_STATE_HOME
    QTest::addColumn<QString>("cache");  // XDG_CACHE_HOME
    QTest::addColumn<QString>("user");   // HOME
    QTest::addColumn<QString>("batchDirectory");
    QTest::addColumn<QString>("stateDirectory");
    QTest::addColumn<QString>("firstOfficeProfile");

    // A letter of its own for each variable shows in an expected path which one it came from:
    // "@/s" can only stem from XDG_STATE_HOME.
    const QString q = QStringLiteral("@/q");
    const QString c = QStringLiteral("@/c");
    const QString s = QStringLiteral("@/s");
    const QString k = QStringLiteral("@/k");
    const QString u = QStringLiteral("@/u");
    // Without "@" in front these stay relative paths, which the rows tell apart from absolute
    // ones.
    const QString rc = QStringLiteral("rc");
    const QString rs = QStringLiteral("rs");
    const QString rk = QStringLiteral("rk");
    // Expected when neither HOME nor an absolute XDG_CACHE_HOME is there: the two slashes are what
    // a home of "/" gives with "/.cache" added.
    const QString homeless = QStringLiteral("//.cache/quorvandelith/libreoffice/profile-0");
    const QString userCache = QStringLiteral("@/u/.cache/quorvandelith/libreoffice/profile-0");
    const QString xdgCache = QStringLiteral("@/k/quorvandelith/libreoffice/profile-0");

    // QUORVANDELITH_HOME unset or set, XDG_* unset, absolute or relative, HOME set or unset.
    QTest::newRow("HOME") << Unset << Unset << Unset << Unset << u << "@/u/.config/quorvandelith/"
                          << "@/u/.local/state/quorvandelith/" << userCache;
    // Without any variable the batch and state directories come out empty, while the office
    // profile still gets a path.
    QTest::newRow("nothing") << Unset << Unset << Unset << Unset << Unset << ""
                             << "" << homeless;
    // Absolute XDG_* variables decide alone: the next row drops HOME and expects the same places.
    QTest::newRow("XDG, HOME") << Unset << c << s << k << u << "@/c/quorvandelith/"
                               << "@/s/quorvandelith/" << xdgCache;
    QTest::newRow("XDG") << Unset << c << s << k << Unset << "@/c/quorvandelith/"
                         << "@/s/quorvandelith/" << xdgCache;
    // A relative XDG_CONFIG_HOME is taken as it stands; the others are passed over.
    QTest::newRow("relative XDG, HOME") << Unset << rc << rs << rk << u << "rc/quorvandelith/"
                                        << "@/u/.local/state/quorvandelith/" << userCache;
    QTest::newRow("relative XDG") << Unset << rc << rs << rk << Unset << "rc/quorvandelith/"
                                  << "" << homeless;
    // QUORVANDELITH_HOME takes both the batch file and the run history, with no folder of the
    // program's name below it. The office profile does not follow it and stays in the cache.
    QTest::newRow("QUORVANDELITH_HOME, HOME") << q << Unset << Unset << Unset << u << "@/q/"
                                              << "@/q/" << userCache;
    QTest::newRow("QUORVANDELITH_HOME") << q << Unset << Unset << Unset << Unset << "@/q/"
                                        << "@/q/" << homeless;
    // Here "@/q/" wins over "@/c" and "@/s", yet the profile goes to "@/k".
    QTest::newRow("QUORVANDELITH_HOME, XDG, HOME") << q << c << s << k << u << "@/q/"
                                                   << "@/q/" << xdgCache;
    QTest::newRow("QUORVANDELITH_HOME, XDG") << q << c << s << k << Unset << "@/q/"
                                             << "@/q/" << xdgCache;
    QTest::newRow("QUORVANDELITH_HOME, relative XDG, HOME") << q << rc << rs << rk << u << "@/q/"
                                                            << "@/q/" << userCache;
    // Neither "rk" nor a HOME can serve for the cache, so the profile path is that of the row
    // "nothing".
    QTest::newRow("QUORVANDELITH_HOME, relative XDG") << q << rc << rs << rk << Unset << "@/q/"
                                                      << "@/q/" << homeless;

    // Empty is unset; a "/" at the end is kept or added, never taken off.
    QTest::newRow("empty variables") << ""
                                     << ""
                                     << ""
                                     << "" << u << "@/u/.config/quorvandelith/"
                                     << "@/u/.local/state/quorvandelith/" << userCache;
    // The slash is not doubled: "@/q/" and "@/q" lead to the same directories.
    QTest::newRow("QUORVANDELITH_HOME with its slash")
        << "@/q/" << Unset << Unset << Unset << u << "@/q/"
        << "@/q/" << userCache;
    // The batch and state directories join HOME as written, giving "/u//.config"; the profile path
    // comes out with a single slash.
    QTest::newRow("HOME with its slash") << Unset << Unset << Unset << Unset << "@/u/"
                                         << "@/u//.config/quorvandelith/"
                                         << "@/u//.local/state/quorvandelith/" << userCache;
    QTest::newRow("XDG with slashes") << Unset << "@/c/"
                                      << "@/s/"
                                      << "@/k/" << u << "@/c//quorvandelith/"
                                      << "@/s//quorvandelith/"
                                      << "@/k//quorvandelith/libreoffice/profile-0";
}

void TestSchedulerPlaces::places()
{
    QFETCH(QString, home);
    QFETCH(QString, config);
    QFETCH(QString, state);
    QFETCH(QString, cache);
    QFETCH(QString, user);
    QFETCH(QString, batchDirectory);
    QFETCH(QString, stateDirectory);
    QFETCH(QString, firstOfficeProfile);
    // Turns "@/u" into the absolute "/t/u", in input and expectation alike. A null text passes
    // through untouched, so that an unset variable stays unset.
    const auto place = [](const QString &text) {
        return text.isNull() ? text : QString(text).replace(u'@', QStringLiteral("/t"));
    };
    // Must stand before fromEnvironment() and needs a name: an unnamed object would die at the end
    // of its statement and put the old variables back too early.
    const Environment environment(
        {place(home), place(config), place(state), place(cache), place(user)});

    const SchedulerPlaces places = SchedulerPlaces::fromEnvironment();
    QCOMPARE(places.batchDirectory, place(batchDirectory));
    QCOMPARE(places.stateDirectory, place(stateDirectory));
    // Nothing is put between the two parts, so officeProfileDirectory has to end with its own "/".
    QCOMPARE(places.officeProfileDirectory + QStringLiteral("profile-0"),
             place(firstOfficeProfile));
}

QTEST_GUILESS_MAIN(TestSchedulerPlaces)
#include "tst_schedulerplaces.moc"
