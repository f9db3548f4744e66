// Starts a benchmark's child program from an argument list (no shell).
#pragma once

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Spawns path with arguments (the first is the program's name) and the
// environment of this process; actions may be null. Answers the child's pid,
// or -1 when it could not start.
inline pid_t BenchSpawn(const char *path, std::vector<std::string> arguments,
                        const posix_spawn_file_actions_t *actions = nullptr)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, path, actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}
