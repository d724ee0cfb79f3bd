#pragma once
// Benchmarks that time a program from its process start: a child spawned with its output
// discarded, timed to its exit, with its peak resident memory.

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace bench
{

struct Run {
    double ms = 0;
    long peakKb = 0;
    int code = -1;
};

inline std::vector<char *> argvOf(QList<QByteArray> &args)
{
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

inline pid_t spawn(const QStringList &command)
{
    QList<QByteArray> args;
    for (const QString &a : command)
        args << QFile::encodeName(a);
    std::vector<char *> argv = argvOf(args);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// From the spawn to the exit, and the child's peak resident memory.
inline Run timed(const QStringList &command)
{
    Run r;
    QElapsedTimer t;
    t.start();
    const pid_t pid = spawn(command);
    if (pid < 0) return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.ms = t.nsecsElapsed() / 1e6;
    r.peakKb = usage.ru_maxrss;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline Run best(const QStringList &command, int rounds)
{
    Run b;
    for (int i = 0; i < rounds; ++i) {
        const Run r = timed(command);
        if (i == 0 || r.ms < b.ms) b = r;
    }
    return b;
}

} // namespace bench
