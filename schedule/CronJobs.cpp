/*
 * Writes batches as Kubernetes YAML: one CronJob for a batch, plus a ConfigMap and a volume claim
 * that the jobs share. CronTimingFor works out a schedule and start deadline, LocalZoneName finds
 * a zone name, and CronJobManifest takes timing and zone from its setting. The manifests refer to
 * each other by name only, so SharedManifests and CronJobManifest must be given the same prefix.
 * In each pod an init container first brings the files from the ConfigMap to the volume, then the
 * run container works on the volume alone.
 */
#include "schedule/CronJobs.h"

#include "schedule/BatchListing.h"
#include "schedule/SystemdUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr int DaySeconds = 86400;

// A name under zoneinfo that names a zone file; never one that reaches out of it.
bool isZoneName(const QString &name, const QString &zoneinfo)
{
    // Splitting at the slashes rejects ".." only as a whole path component, so a name that merely
    // contains two dots is still looked up.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.split(u'/').contains(u".."))
        return false;
    return QFileInfo(zoneinfo + u'/' + name).isFile();
}

// "/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin"; empty for a path outside zoneinfo.
QString zoneOfPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // The last match counts, and 10 is the length of "/zoneinfo/". Cleaning the path first
    // resolves any ".." parts, so they cannot end up in the name.
    const qsizetype at = clean.lastIndexOf(QLatin1String("/zoneinfo/"));
    return at < 0 ? QString() : clean.mid(at + 10);
}

std::optional<QString> named(const QString &name, const QString &zoneinfo)
{
    if (isZoneName(name, zoneinfo))
        return name;
    return std::nullopt;
}

// The bytes as text a ConfigMap's data can hold and give back byte for byte.
std::optional<QString> plainText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, rather than something
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    // The decoder drops a leading byte order mark, so text made from such a file would not give
    // back the same bytes. The error flag is meaningful only after the conversion to QString
    // above, which does the decoding.
    if (decoder.hasError() || bytes.startsWith("\xef\xbb\xbf"))
        return std::nullopt;
    // Control characters other than tab, carriage return and line feed also send the file to the
    // base64 form.
    const bool control = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n';
    });
    if (control)
        return std::nullopt;
    return text;
}

// Pass text as true only when plainText accepts these same bytes, because its result is
// dereferenced here without a test.
QString fileEntry(const QString &key, const QByteArray &bytes, bool text)
{
    return QStringLiteral("  ") + key + QStringLiteral(": ") +
           (text ? YamlQuoted(*plainText(bytes)) : QString::fromLatin1(bytes.toBase64())) + u'\n';
}

// Copies a file of the ConfigMap onto the volume only when the ConfigMap's copy changed
// since it was last copied: the volume's copy gets LastBatch marks and counters that a
// copy on every run would lose. Through a rename, so that a run beside never reads half
// of it; an options file gone from the ConfigMap goes from the volume too.
const char SeedScript[] = R"(set -eu
seeded="$QUORVANDELITH_HOME/.seeded"
mkdir -p -m 700 "$QUORVANDELITH_HOME" "$seeded"
for name in Quorvandelith.ini Quorvandelith.options; do
  if [ ! -e "$QUORVANDELITH_SEED/$name" ]; then
    rm -f "$QUORVANDELITH_HOME/$name" "$seeded/$name"
  elif ! cmp -s "$QUORVANDELITH_SEED/$name" "$seeded/$name"; then
    cp "$QUORVANDELITH_SEED/$name" "$seeded/$name.$HOSTNAME"
    cp "$QUORVANDELITH_SEED/$name" "$seeded/run.$name.$HOSTNAME"
    chmod 600 "$seeded/$name.$HOSTNAME" "$seeded/run.$name.$HOSTNAME"
    mv "$seeded/run.$name.$HOSTNAME" "$QUORVANDELITH_HOME/$name"
    mv "$seeded/$name.$HOSTNAME" "$seeded/$name"
  fi
done
)";

QString scalarList(const QStringList &items, const QString &indent)
{
    QString out;
    for (const QString &item : items)
        out += indent + QStringLiteral("- ") + YamlQuoted(item) + u'\n';
    return out;
}

// Writes the env and volumeMounts blocks for both containers. Only the init container asks for
// seed, which adds the ConfigMap as a read-only mount; the run container does not see it.
QString environment(const QString &indent, const QString &zone, bool seed)
{
    QString out = indent + QStringLiteral("env:\n");
    // Names and values alternate, and the loop below reads two at a time, so entries must be added
    // in pairs. TZ gets the zone that the CronJob uses as timeZone, so the program in the
    // container and the schedule agree on the time of day.
    QStringList pairs{QStringLiteral("QUORVANDELITH_HOME"), CronJobPaths::Home,
                      QStringLiteral("TZ"), zone};
    if (seed)
        pairs << QStringLiteral("QUORVANDELITH_SEED") << CronJobPaths::Seed;
    for (qsizetype i = 0; i < pairs.size(); i += 2)
        out += indent + QStringLiteral("  - name: ") + YamlQuoted(pairs[i]) + u'\n' + indent +
               QStringLiteral("    value: ") + YamlQuoted(pairs[i + 1]) + u'\n';
    out += indent + QStringLiteral("volumeMounts:\n") + indent +
           QStringLiteral("  - name: \"home\"\n") + indent + QStringLiteral("    mountPath: ") +
           YamlQuoted(CronJobPaths::Volume) + u'\n';
    if (seed)
        out += indent + QStringLiteral("  - name: \"seed\"\n") + indent +
               QStringLiteral("    mountPath: ") + YamlQuoted(CronJobPaths::Seed) + u'\n' + indent +
               QStringLiteral("    readOnly: true\n");
    return out;
}

} // namespace

std::optional<CronTiming> CronTimingFor(const std::vector<int> &days, const QString &startTime,
                                        bool catchUp, QString *problem)
{
    const std::optional<WeeklyTime> time = WeeklyTimeOf(days, startTime, problem);
    if (!time)
        return std::nullopt;
    // Cron knows no seconds, so the time is rounded up and the job does not start before it is
    // due: 07:30:01 is 27001 s, and (27001 + 59) / 60 = 451 minutes, or 07:31.
    int minutes = (time->Seconds + 59) / 60;
    std::array<bool, 7> on = time->Days;
    // A time after 23:59:00 rounds up to midnight, which belongs to the next day. The rotation
    // moves each day flag one place on, with Saturday at index 6 wrapping round to Sunday at index
    // 0.
    if (minutes == 1440) {
        minutes = 0;
        std::rotate(on.rbegin(), on.rbegin() + 1, on.rend());
    }
    QStringList numbers;
    for (int d = 0; d < 7; ++d)
        if (on[d])
            numbers << QString::number(d);
    CronTiming timing;
    // With 451 minutes on Monday and Wednesday this gives "31 7 * * 1,3".
    timing.Schedule = QStringLiteral("%1 %2 * * %3")
                          .arg(minutes % 60)
                          .arg(minutes / 60)
                          .arg(numbers.size() == 7 ? QStringLiteral("*") : numbers.join(u','));
    if (!catchUp) {
        // Without catching up, a late start is allowed only for the rest of the day, counted as 24
        // hours: 451 minutes leave 86400 - 27060 = 59340 s.
        timing.StartingDeadlineSeconds = DaySeconds - minutes * 60;
        return timing;
    }
    // Finds the shortest distance between two due days, going round the end of the week; a single
    // day keeps 7. Monday and Wednesday are 2 and 5 days apart, so the gap is 2 and the deadline
    // 172800 s.
    int gap = 7;
    for (int d = 0; d < 7; ++d)
        for (int ahead = 1; on[d] && ahead < gap; ++ahead)
            if (on[(d + ahead) % 7])
                gap = ahead;
    timing.StartingDeadlineSeconds = gap * DaySeconds;
    return timing;
}

std::optional<QString> LocalZoneName(const QString &tz, const QString &etc, const QString &zoneinfo)
{
    // The first source present decides. A TZ that names no zone file gives nullopt instead of
    // falling back to the files under etc, since the answer would then differ from the zone asked
    // for.
    if (!tz.isEmpty()) {
        // TZ may start with a colon and may hold a path: ":Europe/Berlin" and
        // ":/usr/share/zoneinfo/Europe/Berlin" both give "Europe/Berlin".
        const QString name = tz.startsWith(u':') ? tz.mid(1) : tz;
        return named(QDir::isAbsolutePath(name) ? zoneOfPath(name) : name, zoneinfo);
    }
    const QFileInfo localtime(etc + QStringLiteral("/localtime"));
    if (localtime.isSymLink())
        return named(zoneOfPath(localtime.symLinkTarget()), zoneinfo);
    QFile timezone(etc + QStringLiteral("/timezone"));
    // The timezone file is consulted only when localtime exists and is not a link.
    if (!localtime.exists() || !timezone.open(QIODevice::ReadOnly))
        return std::nullopt;
    return named(QString::fromUtf8(timezone.readLine()).trimmed(), zoneinfo);
}

QString CronJobMark(const QString &batchFile)
{
    // Starts a YAML comment and leaves the line open; both manifests add their own words and the
    // line break.
    return QStringLiteral("# Written by quorvandelith --export cronjob for ") + batchFile;
}

namespace {

// Seconds the run's container waits after a failure with a retry left (exit 75) before it
// ends, so that the pod Kubernetes starts next finds the retry due rather than "not run again
// yet", which would end the job as done.
int retryWaitSeconds(const ListedBatch &batch)
{
    // RetryDelay is in minutes. The job's deadline counts this wait once per retry: two retries
    // with a delay of 5 minutes add 2 * (300 + 360) = 1320 s.
    return batch.Retries > 0 ? batch.RetryDelay * 60 : 0;
}

QStringList runCommand(const ListedBatch &batch)
{
    const QString run = QStringLiteral("quorvandelith --run %1 --scheduled").arg(batch.Number);
    // Splitting at spaces is enough because no argument contains one. Without a wait no shell is
    // needed.
    if (retryWaitSeconds(batch) == 0)
        return run.split(u' ');
    // The exit status is saved first, because the test and the sleep overwrite $?. Ending with the
    // saved status lets Kubernetes see 75 as a failure and start the next pod.
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("%1; s=$?; if [ \"$s\" -eq 75 ]; then sleep %2; fi; exit \"$s\"")
                .arg(run)
                .arg(retryWaitSeconds(batch))};
}

} // namespace

QString CronJobManifest(const ListedBatch &batch, const QString &batchFile,
                        const CronJobSetting &setting)
{
    const QString image = YamlQuoted(setting.Image);
    // The arg calls at the end bind only to the last literal, so a "%1" in a name or path before
    // it is left alone. backoffLimit equals the batch's retries, which gives one new pod for each.
    QString out =
        CronJobMark(batchFile) + QStringLiteral(", ") + batch.Section +
        QStringLiteral("; the next export rewrites or removes it\n"
                       "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: ") +
        YamlQuoted(setting.Name) +
        QStringLiteral("\n  labels:\n    app.kubernetes.io/name: \"quorvandelith\"\n"
                       "    app.kubernetes.io/instance: ") +
        YamlQuoted(setting.Prefix) + QStringLiteral("\n  annotations:\n    quorvandelith/batch: ") +
        YamlQuoted(
            QStringLiteral("%1 (%2 at %3)").arg(batch.Section, batch.DayNames(), batch.StartTime)) +
        QStringLiteral("\n    quorvandelith/batch-file: ") + YamlQuoted(batchFile) +
        QStringLiteral("\nspec:\n  schedule: ") + YamlQuoted(setting.Timing.Schedule) +
        QStringLiteral("\n  timeZone: ") + YamlQuoted(setting.Zone) +
        QStringLiteral("\n  concurrencyPolicy: \"Forbid\"\n"
                       "  startingDeadlineSeconds: %1\n"
                       "  jobTemplate:\n    spec:\n      backoffLimit: %2\n")
            .arg(setting.Timing.StartingDeadlineSeconds)
            .arg(batch.Retries);
    // The job's deadline covers every attempt: each its limit, and between two the container's
    // wait for the retry's delay and Kubernetes' back-off (10 s doubling, at most 6 min).
    if (batch.TimeLimit)
        out += QStringLiteral("      activeDeadlineSeconds: %1\n")
                   .arg(qint64(batch.Retries + 1) * (*batch.TimeLimit + EngineLimitMarginSeconds) +
                        qint64(batch.Retries) * (retryWaitSeconds(batch) + 360));
    // These twelve spaces reach a container's "- name" entry. Its keys stand two deeper and the
    // items of its command four deeper, so the literals around must keep the same depths.
    const QString container = QStringLiteral("            ");
    // With restartPolicy "Never" each attempt is a new pod, so the init container runs again
    // before every retry. The script's comparison then keeps it from overwriting marks and
    // counters on the volume.
    out += QStringLiteral("      template:\n        spec:\n          restartPolicy: \"Never\"\n"
                          "          initContainers:\n            - name: \"seed\"\n"
                          "              image: ") +
           image +
           QStringLiteral("\n              command:\n                - \"sh\"\n"
                          "                - \"-c\"\n                - |\n");
    // Each script line gets the same 18 spaces, two more than the "- |" entry. YAML strips this
    // common indent and leaves the script's own; a line indented less would end the block.
    for (const QString &line : QString::fromLatin1(SeedScript).split(u'\n', Qt::SkipEmptyParts))
        out += QStringLiteral("                  ") + line + u'\n';
    out += environment(container + QStringLiteral("  "), setting.Zone, true);
    out += QStringLiteral("          containers:\n            - name: \"run\"\n"
                          "              image: ") +
           image + QStringLiteral("\n              command:\n") +
           scalarList(runCommand(batch), container + QStringLiteral("    "));
    out += environment(container + QStringLiteral("  "), setting.Zone, false);
    out += QStringLiteral("          volumes:\n            - name: \"home\"\n"
                          "              persistentVolumeClaim:\n                claimName: ") +
           YamlQuoted(setting.Prefix + QStringLiteral("-home")) +
           QStringLiteral("\n            - name: \"seed\"\n              configMap:\n"
                          "                name: ") +
           YamlQuoted(setting.Prefix + QStringLiteral("-files")) + u'\n';
    return out;
}

QString SharedManifests(const QString &batchFile, const QString &prefix,
                        const QByteArray &batchBytes, const std::optional<QByteArray> &optionsBytes)
{
    QString data;
    QString binary;
    const auto add = [&](const QString &key, const QByteArray &bytes) {
        // A file that is not valid UTF-8, such as one with a lone Latin-1 byte 0xE4 before a plain
        // letter, goes under binaryData as base64.
        const bool text = plainText(bytes).has_value();
        (text ? data : binary) += fileEntry(key, bytes, text);
    };
    // The keys become file names in the seed mount and must match the names that SeedScript loops
    // over.
    add(QStringLiteral("Quorvandelith.ini"), batchBytes);
    if (optionsBytes)
        add(QStringLiteral("Quorvandelith.options"), *optionsBytes);
    QString out = CronJobMark(batchFile) +
                  QStringLiteral(", its files and volume; the next export rewrites it\n"
                                 "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: ") +
                  YamlQuoted(prefix + QStringLiteral("-files")) + u'\n';
    // Each heading is written only when it has entries, so no key is left without a value.
    if (!data.isEmpty())
        out += QStringLiteral("data:\n") + data;
    if (!binary.isEmpty())
        out += QStringLiteral("binaryData:\n") + binary;
    out += QStringLiteral("---\napiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n"
                          "  name: ") +
           YamlQuoted(prefix + QStringLiteral("-home")) +
           QStringLiteral("\nspec:\n  accessModes:\n    - \"ReadWriteOnce\"\n"
                          "  resources:\n    requests:\n      storage: \"1Gi\"\n");
    return out;
}

// Gives a double-quoted YAML scalar, so text that looks like a number or a boolean stays a string.
QString YamlQuoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\')
            out += u'\\' + QString(c);
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0xfeff || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}
