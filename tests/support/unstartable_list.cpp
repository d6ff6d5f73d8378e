// SPDX-License-Identifier: MIT
// rollwise whose list of installed refs cannot be started, as on a machine
// at its process limit: linked with posix_spawn wrapped (--wrap), the spawn
// of a "flatpak list" fails with EAGAIN, and every other runs as ever.
#include <cerrno>
#include <cstring>
#include <spawn.h>

extern "C" {

int __real_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);

int __wrap_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  if (argv[0] != nullptr && argv[1] != nullptr && std::strcmp(argv[1], "list") == 0) return EAGAIN;
  return __real_posix_spawn(pid, path, actions, attributes, argv, envp);
}

}  // extern "C"
