#pragma once

// Starting the real program (or a yardstick) as a child process, as a user starts it, over
// a scheduler directory of the benchmark's own.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ProgramRuns {

// The program measured: the build beside the benchmark (QV_PROGRAM), or the one
// QV_BENCH_PROGRAM names.
inline std::string program()
{
    const char *other = std::getenv("QV_BENCH_PROGRAM");
    return other && *other ? other : QV_PROGRAM;
}

struct Timing {
    double wallMs = -1; // -1: it did not start, or did not end with status 0
    double cpuMs = 0;
};

// Starts arguments[0] with the rest as its arguments, QUORVANDELITH_HOME set to home and its
// output to /dev/null; 0 when it cannot start.
inline pid_t start(const std::string &home, std::vector<std::string> arguments)
{
    std::vector<std::string> environment{"QUORVANDELITH_HOME=" + home};
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "QUORVANDELITH_HOME=", 19) != 0)
            environment.emplace_back(*entry);
    std::vector<char *> argv, envp;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs it as start() does and waits for its end.
inline Timing run(const std::string &home, std::vector<std::string> arguments)
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start(home, std::move(arguments));
    Timing timing;
    if (pid == 0)
        return timing;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return timing;
    timing.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    timing.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return timing;
}

} // namespace ProgramRuns
