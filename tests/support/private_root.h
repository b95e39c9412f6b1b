#pragma once

// Every test program runs with a private HOME, XDG folders, runtime folder and TMPDIR below a
// fresh temporary folder, so nothing a test does can reach the real home or Trash.

#include <filesystem>

namespace qivo::test {

// Makes the folder, points the environment at it and returns it (the caller removes it).
std::filesystem::path makePrivateRoot();

}  // namespace qivo::test
