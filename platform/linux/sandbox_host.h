#pragma once

// What the program and its sandbox host say to each other (see SandboxHost in
// platform/sandbox.h). A request is one message on the host's socket: its text, and the
// descriptors, in this order: the sandbox's first process (a pidfd), where the end is told,
// where the job is told to start (a socket), then the report and standard error when the
// request has them.
//
// The fork that runs the job sets it up (sandbox, limits, descriptors, environment) and runs
// it. A prepared job instead warms up, writes one byte ('a') on the start socket and waits
// there: only the byte 'g' starts it; the socket closing ends the fork without running anything.
// A job that returns instead of starting another program writes a HostedEnd on the start
// socket once it has returned and closed its report (not when standard error is captured),
// before its process ends; the fork still tells the end on its own descriptor after that.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qivo::platform {

struct HostedRequest {
    std::vector<std::string> argv;  // argv[0] first
    std::vector<std::string> environment;
    std::uint64_t addressSpace = 0;  // 0 = unlimited
    std::uint64_t cpuSeconds = 0;    // 0 = unlimited
    int namespaces = 0;              // the CLONE_NEW… flags of the namespaces to join
    bool report = false;
    bool errors = false;
    bool prepared = false;  // warm up, then wait for the word to start (see above)
};

std::string encodeHostedRequest(const HostedRequest& request);
std::optional<HostedRequest> decodeHostedRequest(const std::string& text);

// Why the host did not run a job.
enum class HostRefusal : std::int32_t {
    none,
    notUnderstood,  // the request could not be decoded (or was cut short)
    cannotFork,     // no process could be made for it
    cannotJoin,     // the copy could not join the sandbox or drop its privileges
};

// Written once on the end descriptor when the job is over, or instead of running it.
struct HostedEnd {
    std::int32_t joined = 0;  // 1 when the copy was in the sandbox and ran the job
    std::int32_t status = 0;  // the job's wait status
    double cpuSeconds = 0;
    HostRefusal refusal = HostRefusal::none;
    std::int32_t error = 0;  // errno of what failed, with a refusal
};

// The reason a refusal gives, as a phrase.
std::string refusalReason(const HostedEnd& end);

}  // namespace qivo::platform
