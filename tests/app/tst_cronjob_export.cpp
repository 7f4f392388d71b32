/*
 * Runs the program's cronjob export on a batch file in a temporary home and judges the manifests
 * through a node script, which checks the YAML and hands the documents back as JSON. The usual
 * path is batchOf to make the batch file, exportTo to run the program, yamlFiles to find the
 * output and validate to read it, after which documentOf, jobSpec and podSpec reach into the
 * result. Several tests index files and documents by position, so they depend on yamlFiles listing
 * CronJob manifests before the shared one. One test goes further and executes the exported init
 * container's script and the program against directories standing in for the ConfigMap and the
 * volume.
 */
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// --export cronjob as a user runs it: every manifest checked against the CronJob schema of a
// Kubernetes release (kubernetes-models, installed into the build tree by the
// cronjob_schema_install fixture), the seeding of the volume run as the pod runs it.
namespace {

// Both the batch file's name in the home directory and its key in the exported ConfigMap, so the
// tests use it for writing and for looking up.
const QString Ini = QStringLiteral("Quorvandelith.ini");
// Handed to --image and compared as text in the manifests; no test pulls or starts it.
const QString Image = QStringLiteral("registry.example/quorvandelith:1");

// Builds one batch section with CRLF line ends; sections can be joined with + to make a file of
// several batches. The start time goes in unchecked, which lets a test write an invalid one such
// as 7.30.
QByteArray batchOf(int number, const QList<int> &days, const QString &startTime,
                   const QByteArray &command = "true")
{
    QByteArray out =
        QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=").arg(number).toUtf8() + command +
        "\r\nStartTime=" + startTime.toUtf8() + "\r\n";
    // Slots count from 1 while the list counts from 0: days {2, 5} give "ExecuteDay 1=2" and
    // "ExecuteDay 2=5". The left number is only the slot, the right one the weekday, with 1 for
    // Sunday.
    for (int slot = 1; slot <= days.size(); ++slot)
        out += QStringLiteral("ExecuteDay %1=%2\r\n").arg(slot).arg(days[slot - 1]).toLatin1();
    return out;
}

// Sets TZ for the exporting process alone, so the expected timeZone does not depend on the machine
// that runs the tests.
QProcessEnvironment zoneEnvironment(const TempHome &home, const QString &zone)
{
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("TZ"), zone);
    return env;
}

// Extra arguments go after --image. The caller gets the exit status and both outputs unjudged,
// since some tests expect the export to fail.
Result exportTo(const QString &directory, const QProcessEnvironment &env,
                const QStringList &more = {})
{
    return run(QStringList{QStringLiteral("--export"), QStringLiteral("cronjob"), directory,
                           QStringLiteral("--image"), Image} +
                   more,
               env);
}

// The schema check over files: its exit status and the documents it read.
struct Checked {
    // Stays -1 when the check could not run or did not finish, a value that matches neither the 0
    // nor the 1 the tests compare with.
    int exitCode = -1;
    QByteArray err;
    QJsonArray documents;
};

// The script writes the documents as a JSON array to standard output and its complaints to
// standard error. Output that is not a JSON array gives an empty list, which the checks on the
// number of documents then catch.
Checked validate(const QStringList &files)
{
    QProcess p;
    p.start(QStringLiteral("node"),
            QStringList{QStringLiteral(QV_CRONJOB_SCHEMA "/validate.mjs")} + files);
    // False also when node cannot be started, so a missing node fails the calling test through
    // exit code -1 instead of passing unnoticed.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), p.readAllStandardError(),
            QJsonDocument::fromJson(p.readAllStandardOutput()).array()};
}

// entryList sorts by name and returns bare names, hence the directory put in front. Since '-'
// sorts before '.', "x-batch-1.yaml" comes ahead of "x.yaml"; callers that take the first file to
// be a CronJob rely on this.
QStringList yamlFiles(const QString &directory)
{
    QStringList files;
    for (const QString &name : QDir(directory).entryList({QStringLiteral("*.yaml")}))
        files << directory + u'/' + name;
    return files;
}

// Returns the first document of that kind, so with several CronJobs the later ones must be reached
// by index. Without a match the object is empty, and the lookups that follow yield empty values
// rather than crash.
QJsonObject documentOf(const QJsonArray &documents, const QString &kind)
{
    for (const QJsonValue &doc : documents)
        if (doc[QStringLiteral("kind")].toString() == kind)
            return doc.toObject();
    return {};
}

// A missing step in the chain gives an undefined value and in the end an empty object, so a
// malformed manifest shows up as a failed comparison.
QJsonObject jobSpec(const QJsonObject &cronJob)
{
    return cronJob[QStringLiteral("spec")][QStringLiteral("jobTemplate")][QStringLiteral("spec")]
        .toObject();
}

QJsonObject podSpec(const QJsonObject &cronJob)
{
    return jobSpec(cronJob)[QStringLiteral("template")][QStringLiteral("spec")].toObject();
}

// An absent variable and one with an empty value both come back as an empty string; compare only
// with values that are not empty.
QString envOf(const QJsonObject &container, const QString &name)
{
    for (const QJsonValue &pair : container[QStringLiteral("env")].toArray())
        if (pair[QStringLiteral("name")].toString() == name)
            return pair[QStringLiteral("value")].toString();
    return {};
}

// An item that is not text becomes an empty string and keeps its place, so a number among the
// arguments still makes the comparison fail.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &item : array.toArray())
        out << item.toString();
    return out;
}

} // namespace

// Qt Test calls the _data function first and then runs the test of the same name once per row.
// Each test makes its own TempHome, so no test depends on files left by another.
class TestCronJobExport : public QObject {
    Q_OBJECT
private slots:
    void manifestsPassTheSchema_data();
    void manifestsPassTheSchema();
    void optionsShapeTheJob();
    void schemaRefusesABadManifest_data();
    void schemaRefusesABadManifest();
    void seedKeepsTheVolumesCopy();
    void zoneWithoutAName();
    void exportKeepsToItsOwnFiles();
};

// Two conversions are pinned here. Batch weekdays run from 1 for Sunday, cron's from 0, so each
// day drops by one. The deadline is the time left from the start until midnight, so that a late
// run still starts on its own day: from 07:30 that is 16.5 hours, or 59400 s.
void TestCronJobExport::manifestsPassTheSchema_data()
{
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("utf16");
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<int>("deadline");
    const QList<int> week{1, 2, 3, 4, 5, 6, 7};
    // All seven days collapse to "*" in the schedule instead of a list of every weekday.
    QTest::newRow("every day") << week << QStringLiteral("07:30") << QStringLiteral("Etc/UTC")
                               << false << QStringLiteral("30 7 * * *") << 59400;
    // Days 2 to 6 become 1 to 5, and from 18:15 to midnight are 5 h 45 min, which is 20700 s.
    QTest::newRow("weekdays") << QList<int>{2, 3, 4, 5, 6} << QStringLiteral("18:15")
                              << QStringLiteral("Europe/Berlin") << false
                              << QStringLiteral("15 18 * * 1,2,3,4,5") << 20700;
    // An hour of one digit is accepted in the batch file.
    QTest::newRow("one day") << QList<int>{1} << QStringLiteral("9:00")
                             << QStringLiteral("America/New_York") << false
                             << QStringLiteral("0 9 * * 0") << 54000;
    // The longest deadline of this kind: a start at 00:00 leaves the whole day, 86400 s.
    QTest::newRow("midnight") << QList<int>{1, 2, 4, 5, 6, 7} << QStringLiteral("00:00")
                              << QStringLiteral("Etc/UTC") << false
                              << QStringLiteral("0 0 * * 0,1,3,4,5,6") << 86400;
    // The shortest: one minute is left of the day, so the deadline is 60 s and not zero.
    QTest::newRow("23:59") << QList<int>{4} << QStringLiteral("23:59")
                           << QStringLiteral("Asia/Kolkata") << false
                           << QStringLiteral("59 23 * * 3") << 60;
    QTest::newRow("UTF-16 file") << QList<int>{3, 5} << QStringLiteral("06:45")
                                 << QStringLiteral("Europe/Berlin") << true
                                 << QStringLiteral("45 6 * * 2,4") << 62100;
}

void TestCronJobExport::manifestsPassTheSchema()
{
    QFETCH(QList<int>, days);
    QFETCH(QString, startTime);
    QFETCH(QString, zone);
    QFETCH(bool, utf16);
    QFETCH(QString, schedule);
    QFETCH(int, deadline);
    TempHome home;
    // Quotes, a backslash, a tab and more than ASCII reach the pod byte for byte.
    const QByteArray batch = batchOf(1, days, startTime, "sh -c \"printf '%s\\t\\\\' Grüße\"");
    // The leading :: is needed because the fetched bool of the same name hides the helper
    // function.
    const QByteArray bytes = utf16 ? ::utf16(batch, false) : batch;
    home.write(Ini, bytes);
    const QString out = home.file(QStringLiteral("out"));
    const Result exported = exportTo(out, zoneEnvironment(home, zone));
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    const QStringList files = yamlFiles(out); // the CronJob's name sorts before the shared one
    QCOMPARE(files.size(), 2);
    // The shared manifest is named first in the command, so the claim and the ConfigMap are
    // applied before the CronJob whose pods mount them.
    QVERIFY2(exported.out.contains(("kubectl apply -f " + files[1] + " -f " + files[0]).toUtf8()),
             exported.out.constData());
    const Checked checked = validate(files);
    QVERIFY2(checked.exitCode == 0, checked.err.constData());
    // One CronJob from its own file, and the ConfigMap and the PersistentVolumeClaim from the
    // shared one.
    QCOMPARE(checked.documents.size(), 3);

    const QJsonObject cronJob = documentOf(checked.documents, QStringLiteral("CronJob"));
    const QString name = cronJob[QStringLiteral("metadata")][QStringLiteral("name")].toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^quorvandelith-[0-9a-f]{8}-batch-1$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    QCOMPARE(QFileInfo(files[0]).fileName(), name + QStringLiteral(".yaml"));
    // Takes off "-batch-1", which is 8 characters, and leaves the part shared by the names of
    // everything exported from this batch file.
    const QString prefix = name.chopped(8);
    const QJsonObject spec = cronJob[QStringLiteral("spec")].toObject();
    QCOMPARE(spec[QStringLiteral("schedule")].toString(), schedule);
    QCOMPARE(spec[QStringLiteral("timeZone")].toString(), zone);
    // With Forbid, Kubernetes skips a run while the one before is still going, so two runs of a
    // batch do not work on the volume's files at once.
    QCOMPARE(spec[QStringLiteral("concurrencyPolicy")].toString(), QStringLiteral("Forbid"));
    QCOMPARE(spec[QStringLiteral("startingDeadlineSeconds")].toInt(), deadline);
    // The default of -1 tells a missing field from a real 0; without it both would read as 0,
    // while Kubernetes would apply its own default number of retries.
    QCOMPARE(jobSpec(cronJob)[QStringLiteral("backoffLimit")].toInt(-1), 0);
    // No options file was written, so there is no time limit to derive a deadline from.
    QVERIFY(!jobSpec(cronJob).contains(QStringLiteral("activeDeadlineSeconds")));
    const QJsonObject pod = podSpec(cronJob);
    // A retry is then a new pod rather than a restarted container, so the init container runs
    // before each attempt.
    QCOMPARE(pod[QStringLiteral("restartPolicy")].toString(), QStringLiteral("Never"));
    const QJsonObject container = pod[QStringLiteral("containers")][0].toObject();
    QCOMPARE(container[QStringLiteral("image")].toString(), Image);
    QCOMPARE(strings(container[QStringLiteral("command")]),
             QStringList({"quorvandelith", "--run", "1", "--scheduled"}));
    QCOMPARE(envOf(container, QStringLiteral("QUORVANDELITH_HOME")),
             QStringLiteral("/var/lib/quorvandelith/home"));
    QCOMPARE(envOf(container, QStringLiteral("TZ")), zone);
    QCOMPARE(pod[QStringLiteral("initContainers")][0][QStringLiteral("image")].toString(), Image);
    QCOMPARE(pod[QStringLiteral("volumes")][0][QStringLiteral("persistentVolumeClaim")]
                [QStringLiteral("claimName")]
                    .toString(),
             prefix + QStringLiteral("-home"));

    const QJsonObject configMap = documentOf(checked.documents, QStringLiteral("ConfigMap"));
    QCOMPARE(configMap[QStringLiteral("metadata")][QStringLiteral("name")].toString(),
             prefix + QStringLiteral("-files"));
    // A ConfigMap's data holds only UTF-8 text, so a UTF-16 batch file has to travel as base64 in
    // binaryData. Comparing the decoded bytes shows that it was not converted on the way.
    if (utf16)
        QCOMPARE(QByteArray::fromBase64(
                     configMap[QStringLiteral("binaryData")][Ini].toString().toLatin1()),
                 bytes);
    else
        QCOMPARE(configMap[QStringLiteral("data")][Ini].toString().toUtf8(), bytes);
    const QJsonObject claim =
        documentOf(checked.documents, QStringLiteral("PersistentVolumeClaim"));
    QCOMPARE(strings(claim[QStringLiteral("spec")][QStringLiteral("accessModes")]),
             QStringList{QStringLiteral("ReadWriteOnce")});
}

void TestCronJobExport::optionsShapeTheJob()
{
    TempHome home;
    home.write(Ini, batchOf(1, {2, 5}, QStringLiteral("7:00")) +
                        batchOf(2, {3}, QStringLiteral("8:00")));
    // Batch 1 takes both values from Defaults. Batch 2 overrides the retries and adds a delay of 5
    // minutes, but still inherits the limit of 600 s.
    const QByteArray options =
        "[Defaults]\nTimeLimit=600\nRetries=1\n\n[Batch 2]\nRetries=3\nRetryDelay=5\n";
    home.write(QStringLiteral("Quorvandelith.options"), options);
    const QString out = home.file(QStringLiteral("out"));
    const Result exported = exportTo(out, zoneEnvironment(home, QStringLiteral("Etc/UTC")),
                                     {QStringLiteral("--catch-up")});
    QCOMPARE(exported.exitCode, 0);
    const Checked checked = validate(yamlFiles(out));
    QVERIFY2(checked.exitCode == 0, checked.err.constData());
    // Two CronJobs, the ConfigMap and the claim. The files were passed in name order, so index 0
    // is Batch 1 and index 1 is Batch 2.
    QCOMPARE(checked.documents.size(), 4);
    QCOMPARE(documentOf(
                 checked.documents,
                 QStringLiteral(
                     "ConfigMap"))[QStringLiteral("data")][QStringLiteral("Quorvandelith.options")]
                 .toString()
                 .toUtf8(),
             options);
    // Mondays and Thursdays: a missed run may start until the next of them, 3 days on.
    const QJsonObject first = checked.documents[0].toObject();
    // The gaps are 3 days from Monday to Thursday and 4 from Thursday to Monday; the shorter one
    // counts, so that a late run cannot reach past the next.
    QCOMPARE(first[QStringLiteral("spec")][QStringLiteral("startingDeadlineSeconds")].toInt(),
             3 * 86400);
    // Two attempts of 630 s and one back-off of at most 6 min between them.
    QCOMPARE(jobSpec(first)[QStringLiteral("activeDeadlineSeconds")].toInt(), 2 * 630 + 360);
    QCOMPARE(jobSpec(first)[QStringLiteral("backoffLimit")].toInt(), 1);
    const QJsonObject second = checked.documents[1].toObject();
    // Batch 2 has a single weekday, so its next start is a full week away.
    QCOMPARE(second[QStringLiteral("spec")][QStringLiteral("startingDeadlineSeconds")].toInt(),
             7 * 86400);
    QCOMPARE(jobSpec(second)[QStringLiteral("backoffLimit")].toInt(), 3);
    // With a delay the container waits it out after a failure that leaves a retry (75), so
    // that the next pod finds the retry due; the deadline makes room for the waits.
    QCOMPARE(jobSpec(second)[QStringLiteral("activeDeadlineSeconds")].toInt(),
             4 * 630 + 3 * (300 + 360));
    const QJsonObject run = jobSpec(second)[QStringLiteral("template")][QStringLiteral("spec")]
                                           [QStringLiteral("containers")][0]
                                               .toObject();
    // The status is kept in s because the test and the sleep would overwrite $?. The final exit
    // hands it on, so the Job still sees the failure and starts the next pod.
    QCOMPARE(strings(run[QStringLiteral("command")]),
             QStringList({QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("quorvandelith --run 2 --scheduled; s=$?; if [ \"$s\" "
                                         "-eq 75 ]; then sleep 300; fi; exit \"$s\"")}));
    const QJsonObject firstRun = jobSpec(first)[QStringLiteral("template")][QStringLiteral("spec")]
                                               [QStringLiteral("containers")][0]
                                                   .toObject();
    // Batch 1 has no RetryDelay, so its container calls the program directly, without the shell
    // around it.
    QCOMPARE(strings(firstRun[QStringLiteral("command")]).first(), QStringLiteral("quorvandelith"));
}

// Each row damages a valid manifest in one place and names a piece of the message that must come
// back, so a refusal for some other reason does not count.
void TestCronJobExport::schemaRefusesABadManifest_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("an unknown policy")
        << QByteArray("concurrencyPolicy: \"Forbid\"")
        << QByteArray("concurrencyPolicy: \"Sometimes\"") << QByteArray("concurrencyPolicy");
    // Renaming the key keeps the YAML well formed; only the schema can notice that the required
    // field is gone.
    QTest::newRow("no schedule") << QByteArray("  schedule:") << QByteArray("  scheduled:")
                                 << QByteArray("required property schedule");
    QTest::newRow("a number as text")
        << QByteArray("backoffLimit: 0") << QByteArray("backoffLimit: \"0\"")
        << QByteArray("backoffLimit must be integer");
    QTest::newRow("a container without a name")
        << QByteArray("- name: \"run\"") << QByteArray("- title: \"run\"")
        << QByteArray("containers/0 must have required property name");
}

void TestCronJobExport::schemaRefusesABadManifest()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, why);
    TempHome home;
    home.write(Ini, batchOf(1, {2}, QStringLiteral("7:00")));
    QCOMPARE(
        exportTo(home.file(QStringLiteral("out")), zoneEnvironment(home, QStringLiteral("Etc/UTC")))
            .exitCode,
        0);
    // The first file in name order is the CronJob's, the only one that holds the fields the rows
    // alter.
    const QString manifest = yamlFiles(home.file(QStringLiteral("out"))).first();
    QFile file(manifest);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    // If the exporter starts to write a field differently, the test stops here instead of checking
    // a manifest that was not altered.
    QVERIFY(text.contains(from));
    text.replace(from, to);
    // Reading left the position at the end. Emptying the file brings it back to the start;
    // otherwise the altered text would follow the original.
    file.resize(0);
    file.write(text);
    file.close();
    const Checked checked = validate({manifest});
    QCOMPARE(checked.exitCode, 1);
    QVERIFY2(checked.err.contains(why), checked.err.constData());
}

void TestCronJobExport::seedKeepsTheVolumesCopy()
{
    // The pod's init container, run here as the pod runs it: the ConfigMap's files in seed,
    // the volume in volume.
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    // Due on every weekday from 00:00, so the outcome does not depend on the day or hour at which
    // the test runs.
    const QByteArray batch =
        batchOf(1, {1, 2, 3, 4, 5, 6, 7}, QStringLiteral("00:00"),
                QStringLiteral("sh -c \"echo x >> '%1'\"").arg(marker).toUtf8());
    home.write(Ini, batch);
    home.write(QStringLiteral("Quorvandelith.options"), "[Batch 1]\nTimeLimit=60\n");
    QCOMPARE(
        exportTo(home.file(QStringLiteral("out")), zoneEnvironment(home, QStringLiteral("Etc/UTC")))
            .exitCode,
        0);
    // Here the check serves mainly as a YAML reader: it yields the init container's command and
    // the ConfigMap's content as the cluster would get them.
    const Checked checked = validate(yamlFiles(home.file(QStringLiteral("out"))));
    QCOMPARE(checked.exitCode, 0);
    const QJsonObject init = podSpec(documentOf(
        checked.documents, QStringLiteral("CronJob")))[QStringLiteral("initContainers")][0]
                                 .toObject();
    const QStringList command = strings(init[QStringLiteral("command")]);
    QCOMPARE(command.mid(0, 2), QStringList({"sh", "-c"}));
    const QJsonObject data =
        documentOf(checked.documents, QStringLiteral("ConfigMap"))[QStringLiteral("data")]
            .toObject();
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("seed"))));
    // A mounted ConfigMap shows each key as a file, which this loop imitates.
    for (auto it = data.begin(); it != data.end(); ++it)
        home.write(QStringLiteral("seed/") + it.key(), it.value().toString().toUtf8());

    QProcessEnvironment pod = QProcessEnvironment::systemEnvironment();
    // The script takes its paths from these variables, which is what lets it run outside a
    // container. HOSTNAME gets a distinctive value that the loop at the end looks for in the names
    // of leftover files.
    pod.insert(QStringLiteral("QUORVANDELITH_HOME"), home.file(QStringLiteral("volume/home")));
    pod.insert(QStringLiteral("QUORVANDELITH_SEED"), home.file(QStringLiteral("seed")));
    pod.insert(QStringLiteral("HOSTNAME"), QStringLiteral("quorvandelith-pod"));
    // Each call is a fresh shell, like the init container of another pod, so anything remembered
    // between calls has to be on the volume. The captures are by reference, and a timeout counts
    // as failure.
    const auto seed = [&] {
        QProcess sh;
        sh.setProcessEnvironment(pod);
        sh.start(QStringLiteral("sh"), command.mid(1));
        return sh.waitForFinished(30000) && sh.exitCode() == 0;
    };
    const QString volumeIni = QStringLiteral("volume/home/") + Ini;
    // Nothing in the test has created volume/home, so this first call also shows that the script
    // makes the directory itself.
    QVERIFY(seed());
    QCOMPARE(home.read(volumeIni), batch);
    // The copy on the volume can be read and written by its owner only.
    QCOMPARE(ModeOf(home.file(volumeIni)), 0600);
    QVERIFY(QFileInfo::exists(home.file(QStringLiteral("volume/home/Quorvandelith.options"))));
    // The run writes LastBatch to the volume's copy, which the next pod keeps.
    QProcessEnvironment runEnv = environmentFor(home);
    // Points the program at the volume's copy; otherwise it would work on the batch file in the
    // temporary home and leave the volume untouched.
    runEnv.insert(QStringLiteral("QUORVANDELITH_HOME"), home.file(QStringLiteral("volume/home")));
    QCOMPARE(
        run({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--scheduled")}, runEnv)
            .exitCode,
        0);
    const QByteArray ran = home.read(volumeIni);
    QVERIFY2(ran.contains("LastBatch="), ran.constData());
    // The seed is unchanged since the last call but the volume's copy now differs from it. A plain
    // copy would wipe out LastBatch here, so the script must replace files only when the ConfigMap
    // itself has changed.
    QVERIFY(seed());
    QCOMPARE(home.read(volumeIni), ran);
    // A new batch file in the ConfigMap takes the copy's place; an options file gone from it
    // goes from the volume.
    const QByteArray changed = batchOf(1, {2}, QStringLiteral("07:00"));
    home.write(QStringLiteral("seed/") + Ini, changed);
    QVERIFY(QFile::remove(home.file(QStringLiteral("seed/Quorvandelith.options"))));
    QVERIFY(seed());
    QCOMPARE(home.read(volumeIni), changed);
    QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("volume/home/Quorvandelith.options"))));
    // Nothing of the copying is left behind.
    for (const QString &place :
         {QStringLiteral("volume/home"), QStringLiteral("volume/home/.seeded")})
        for (const QString &name : QDir(home.file(place)).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(QLatin1String("quorvandelith-pod")), qPrintable(name));
}

void TestCronJobExport::zoneWithoutAName()
{
    TempHome home;
    home.write(Ini, batchOf(1, {2}, QStringLiteral("7:00")));
    const QString out = home.file(QStringLiteral("out"));
    // A POSIX rule gives offsets and abbreviations but no name from the time zone database, and a
    // CronJob's timeZone needs such a name.
    const Result exported = exportTo(out, zoneEnvironment(home, QStringLiteral("CET-1CEST")));
    QCOMPARE(exported.exitCode, 1);
    QCOMPARE(exported.err,
             QByteArray("quorvandelith: nothing exported: the local time zone has no name a "
                        "cluster knows; set TZ to one, such as TZ=Europe/Berlin\n"));
    // The zone is settled before anything is written, so a refused export does not even leave an
    // empty directory.
    QVERIFY(!QFileInfo::exists(out));
}

void TestCronJobExport::exportKeepsToItsOwnFiles()
{
    TempHome home;
    home.write(Ini, batchOf(1, {2}, QStringLiteral("7:00")) +
                        batchOf(2, {3}, QStringLiteral("7:00")) +
                        batchOf(3, {4}, QStringLiteral("7.30")));
    const QString out = home.file(QStringLiteral("out"));
    const QProcessEnvironment env = zoneEnvironment(home, QStringLiteral("Etc/UTC"));
    const Result first = exportTo(out, env);
    // One bad batch makes the exit status 1, yet the other two are still exported, as the three
    // files below show.
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(first.err, QByteArray("quorvandelith: Batch 3 left out: its StartTime \"7.30\" is "
                                   "no time of day\n"));
    QStringList written = QDir(out).entryList(QDir::Files);
    QCOMPARE(written.size(), 3);
    // Only the shared manifest has the eight hex digits right before ".yaml"; "-batch-1.yaml" does
    // not match. Dropping these 5 characters leaves the prefix of this batch file's names.
    const QString prefix =
        written.filter(QRegularExpression(QStringLiteral("^[^.]+-[0-9a-f]{8}\\.yaml$")))
            .value(0)
            .chopped(5);
    QVERIFY(!prefix.isEmpty());
    // One of another batch file, one the user wrote under a name of ours.
    const QByteArray another = "# Written by quorvandelith --export cronjob for /elsewhere/"
                               "Quorvandelith.ini, Batch 1\nkind: CronJob\n";
    home.write(QStringLiteral("out/quorvandelith-00000000-batch-1.yaml"), another);
    // The name fits the export's pattern and there is no Batch 9, but the content lacks the
    // "Written by" line. The file must survive, so a name alone is not enough for removal.
    const QString usersOwn = prefix + QStringLiteral("-batch-9.yaml");
    home.write(QStringLiteral("out/") + usersOwn, "kind: CronJob\n");

    // Batches 2 and 3 are gone. The prefix must stay the same although the content has changed, or
    // the second export would not find the files of the first.
    home.write(Ini, batchOf(1, {2}, QStringLiteral("7:00")));
    const Result second = exportTo(out, env);
    QCOMPARE(second.exitCode, 0);
    const QString batch2 = out + u'/' + prefix + QStringLiteral("-batch-2.yaml");
    QVERIFY2(second.out.contains("removed " + batch2.toUtf8()), second.out.constData());
    // Removing the file does not touch the cluster, so the user is given the command for it. The
    // line end in the comparison rules out a longer name such as batch-20.
    QVERIFY(second.out.contains("kubectl delete cronjob " + prefix.toUtf8() + "-batch-2\n"));
    written = QDir(out).entryList(QDir::Files);
    QStringList expected{QStringLiteral("quorvandelith-00000000-batch-1.yaml"),
                         prefix + QStringLiteral("-batch-1.yaml"), usersOwn,
                         prefix + QStringLiteral(".yaml")};
    // Sorting both lists the same way leaves only the question of which files are there, whatever
    // order the directory listing uses.
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QCOMPARE(home.read(QStringLiteral("out/quorvandelith-00000000-batch-1.yaml")), another);

    // A file of the user's in the place of one of ours is left as it is, and said.
    home.write(QStringLiteral("out/") + prefix + QStringLiteral("-batch-1.yaml"), "kind: Pod\n");
    const Result third = exportTo(out, env);
    QCOMPARE(third.exitCode, 1);
    QVERIFY2(third.err.contains("it is there and was not written by this export"),
             third.err.constData());
    QCOMPARE(home.read(QStringLiteral("out/") + prefix + QStringLiteral("-batch-1.yaml")),
             QByteArray("kind: Pod\n"));
}

// Needs no display, as the tests only start other processes. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCronJobExport)
#include "tst_cronjob_export.moc"
