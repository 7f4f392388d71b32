// A user's editor saving the batch file over and over, for the concurrent-save tests.
//
//   race_writer FILE inplace|rename SECONDS
//
// Each save writes the same batches under a new first line "; save N". "inplace" saves as
// nano and "cat >" do: open with truncation, then the text in two writes 2 ms apart;
// "rename" writes a file of its own and renames it over FILE. Either way the file's time is
// then set an hour back, as if the save had been followed by a quiet while, so that the
// scheduler may write between two saves and the race is likely.
// Before each save it checks that the previous one is still all there; a save that is lost
// ends it with status 3 and the file's text on stderr. On success it prints the number of
// the last save.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string batches()
{
    std::string out;
    for (int n = 1; n <= 3; ++n) {
        const std::string k = std::to_string(n);
        out += "[Batch " + k + "]\r\nType=DOS\r\nExecuteMacro=job" + k +
               "-with-a-tail-that-a-cut-read-would-lose-" + std::string(40, char('a' + n)) +
               "\r\nStartTime=00:00\r\n";
        for (int d = 1; d <= 7; ++d)
            out += "ExecuteDay " + std::to_string(d) + "=" + std::to_string(d) + "\r\n";
        out += "\r\n";
    }
    return out;
}

std::string text(int save)
{
    return "; save " + std::to_string(save) + "\r\n" + batches();
}

std::string readFile(const char *path)
{
    std::string out;
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

// The save's first line and every batch, whatever LastBatch lines the scheduler added.
bool holds(const std::string &file, int save)
{
    if (file.rfind("; save " + std::to_string(save) + "\r\n", 0) != 0)
        return false;
    const std::string all = batches();
    size_t from = 0;
    while (from < all.size()) {
        const size_t end = all.find("\r\n", from);
        const std::string line = all.substr(from, end - from);
        if (!line.empty() && file.find(line + "\r\n") == std::string::npos)
            return false;
        from = end + 2;
    }
    return true;
}

void writeAll(int fd, const std::string &part)
{
    if (::write(fd, part.data(), part.size()) != ssize_t(part.size())) {
        std::perror("write");
        std::exit(2);
    }
}

void backdate(int fd)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::futimens(fd, times);
}

void saveInPlace(const char *path, const std::string &content)
{
    const int fd = ::open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        std::perror("open");
        std::exit(2);
    }
    const size_t half = content.size() / 2;
    writeAll(fd, content.substr(0, half));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    writeAll(fd, content.substr(half));
    backdate(fd);
    ::close(fd);
}

void saveByRename(const char *path, const std::string &content)
{
    const std::string own = std::string(path) + ".writer";
    const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(2);
    }
    writeAll(fd, content);
    backdate(fd);
    ::close(fd);
    if (::rename(own.c_str(), path) != 0) {
        std::perror("rename");
        std::exit(2);
    }
}

// Our own saves of the file may be put back by the scheduler a moment after it swapped its
// text in: look again briefly before calling one lost.
bool stillHolds(const char *path, int save)
{
    for (int look = 0; look < 10; ++look) {
        if (holds(readFile(path), save))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: race_writer FILE inplace|rename SECONDS\n", stderr);
        return 2;
    }
    const char *path = argv[1];
    const bool inPlace = std::strcmp(argv[2], "inplace") == 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 15);
    int save = 0;
    while (true) {
        if (save > 0 && !stillHolds(path, save)) {
            std::fprintf(stderr, "save %d lost; the file holds:\n%s\n", save,
                         readFile(path).c_str());
            return 3;
        }
        if (std::chrono::steady_clock::now() >= end)
            break;
        ++save;
        if (inPlace)
            saveInPlace(path, text(save));
        else
            saveByRename(path, text(save));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    std::printf("%d\n", save);
    return 0;
}
