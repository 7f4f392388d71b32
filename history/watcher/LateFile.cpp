/*
 * Writes a command's end as text to a file beside the history, named after the run's row id. The
 * text is built in memory, written and synced under a temporary name, then renamed into place, so
 * a reader finds the whole file or none. LeaveLateEnd returns the final path, or an empty string
 * with the reason in *why.
 */
#include "LateEndFormat.h"
#include "Watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text; the next pass goes on from done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A value on one line.
std::string oneLine(std::string text)
{
    // A line break in a value would otherwise start a line of its own among the keys.
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string line(const char *key, const std::string &value)
{
    return std::string(key) + ' ' + value + '\n';
}

std::string line(const char *key, long long value)
{
    return line(key, std::to_string(value));
}

} // namespace

std::string LeaveLateEnd(const std::string &historyFile, const TakenRow &row, const CommandEnd &end,
                         std::string *why)
{
    const std::string path = historyFile + LateEndFormat::Infix + std::to_string(row.id);
    std::string text = std::string(LateEndFormat::Head) + '\n' + line("id", row.id) +
                       line("pid", row.pid) + line("pid_start", row.pidStart) +
                       line("start_ms", row.startMs) + line("end_ms", end.endMs);
    text += WIFSIGNALED(end.status) ? line("signal", WTERMSIG(end.status))
                                    : line("exit_status", WEXITSTATUS(end.status));
    if (end.timedOutAfter > 0)
        text += line("timed_out", end.timedOutAfter);
    // The output goes last and unaltered, since its byte count, not a line end, marks its extent.
    text += line("section", oneLine(row.section)) + line("macro", oneLine(row.macro)) +
            line("output", (long long)end.output.size()) + end.output;

    // A new name of our own (mkostemp makes it 0600, never through a link), whole once renamed.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return {};
    }
    // Synced before the rename, lest a crash leave the final name on incomplete contents.
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno; the first failure is the one
    // reported.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        *why = path + ": " + std::strerror(error);
        return {};
    }
    // The slash is kept, so "/h.sqlite.late-42" gives "/" and not an empty name.
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // Syncing the directory makes the rename itself durable; a failure here does not change the
    // result.
    if (const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return path;
}
