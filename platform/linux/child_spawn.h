#pragma once

// Starting a child with its resource limits already in place, and ending a whole process tree.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qivo::platform {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

struct ChildPlan {
    std::string executable;              // absolute path
    std::vector<std::string> arguments;  // after argv[0], which is `executable`
    std::vector<std::string> environment;
    struct Descriptor {
        int target;  // the number the child sees (3 and up)
        int source;  // ours
    };
    std::vector<Descriptor> descriptors;  // everything else but 0–2 is closed; 0 and 1 are null
    std::uint64_t addressSpace = 0;       // 0 = unlimited
    std::uint64_t cpuSeconds = 0;         // 0 = unlimited
    // Killed when the calling thread ends; without, it lives on until it ends by itself.
    bool endsWithCaller = true;
};

// Starts the child in its own process group, killed when the calling thread ends (unless the
// plan says otherwise), with its
// limits set before it runs a single instruction of its program and no core files. Throws a
// PlatformError when it cannot be started.
pid_t spawnChild(const ChildPlan& plan);

// Ends `root` and every process below it at once: they are all stopped first (so none can start
// another or slip away), then killed; returns once all but `root` (which the caller reaps) are
// gone.
void killTree(pid_t root);

}  // namespace qivo::platform
