#pragma once

// A result session left behind by a process that died holding it, as a crash or SIGKILL
// leaves one: the folder and its files stay, and no process holds its lease any more.

#include <filesystem>

namespace qivo::test {

// The folder of a session a forked child made (one result in "row/picture-converted.png")
// before it was killed; empty when the child could not be started.
std::filesystem::path sessionOfAKilledProcess();

}  // namespace qivo::test
