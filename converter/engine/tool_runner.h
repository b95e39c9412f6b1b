#pragma once

// Runs one of the converter's command-line tools and turns its failure into its own words.

#include <string>
#include <string_view>
#include <vector>

namespace qivo {

// Runs the executable at `tool` with `arguments` (no shell), its output discarded, and waits
// for it. Returns when it exits with 0, whatever it printed. Otherwise throws an Issue whose
// message is its standard error, trimmed, or "Conversion failed." when that is not UTF-8.
// A tool that cannot be started gives the platform's launch error unchanged.
// Blocks the calling thread: call it from worker threads only.
void run(const std::string& tool, const std::vector<std::string>& arguments);

// The message of a tool that failed with `errors` on its standard error: the text, trimmed, or
// "Conversion failed." when it is not UTF-8.
std::string toolMessage(std::string_view errors);

}  // namespace qivo
