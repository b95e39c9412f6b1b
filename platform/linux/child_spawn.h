#pragma once

// The one way this program starts another: a child with its descriptors, environment and limits
// in place before it runs a single instruction of its program; a pipe to talk to it; and ending
// a whole process tree.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qivo::platform {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close on exec; with `nonBlockingRead`, reading the read end never waits.
Pipe makePipe(bool nonBlockingRead = false);

struct ChildPlan {
    std::string executable;              // absolute path
    std::vector<std::string> arguments;  // after argv[0], which is `executable`
    // NAME=value entries; nothing: ours.
    std::optional<std::vector<std::string>> environment;
    struct Descriptor {
        int target;  // the number the child sees
        int source;  // ours
    };
    // Everything not placed here is closed, except that 0 and 1 are the null device and 2 is
    // ours (the null device for a detached child) unless placed here.
    std::vector<Descriptor> descriptors;
    std::uint64_t addressSpace = 0;  // 0 = unlimited
    std::uint64_t cpuSeconds = 0;    // 0 = unlimited
    enum class Life {
        endsWithCaller,  // killed when the calling thread ends
        outlivesCaller,  // lives on until it ends by itself; the caller reaps it
        // In a session of its own and not our child (nobody here reaps it), for a service that
        // ends by itself.
        detached,
    };
    Life life = Life::endsWithCaller;
};

// Starts the child in its own process group, with its limits set and no core files. Throws a
// PlatformError when it cannot be started. For a detached child the pid is not ours to wait for.
pid_t spawnChild(const ChildPlan& plan);

// The absolute path of `name`: itself when it holds a "/", else the first executable of that
// name on PATH. Nothing when there is none.
std::optional<std::string> findProgram(const std::string& name);

// Ends `root` and every process below it at once: they are all stopped first (so none can start
// another or slip away), then killed; returns once all but `root` (which the caller reaps) are
// gone.
void killTree(pid_t root);

}  // namespace qivo::platform
