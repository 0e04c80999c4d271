#include "process/child_process.h"

#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace halvik::server {

StartedChild startChild(const char* program, std::initializer_list<const char*> arguments, int input, int output,
                        int errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[] = {input, output, errors};
    for (int target = 0; target < 3; ++target) {
        if (streams[target] >= 0) posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // posix_spawn does not change the argument strings; its signature predates const.
    std::vector<char*> argv;
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);

    StartedChild child;
    child.error = ::posix_spawn(&child.pid, program, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (child.error != 0) child.pid = -1;
    return child;
}

}  // namespace halvik::server
