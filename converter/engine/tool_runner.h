#pragma once

// Runs one of the converter's command-line tools and turns its failure into its own words.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

// Runs the executable at `tool` with `arguments` (no shell), its output discarded, and waits
// for it. Returns when it exits with 0, whatever it printed. Otherwise throws an Issue whose
// message is its standard error, trimmed, or "Conversion failed." when that is not UTF-8.
// A tool that cannot be started gives the platform's launch error unchanged.
// Blocks the calling thread: call it from worker threads only.
// With `progress`, each line "progress <fraction>" the tool writes on its standard output is
// told as it comes (other lines and malformed numbers are ignored; fractions are held to 0..1).
void run(const std::string& tool, const std::vector<std::string>& arguments,
         const std::function<void(double)>& progress = {});

// The fraction a tool's output line "progress <fraction>" tells, held to 0..1; nothing for any
// other line (a number with anything around it, not a finite number).
std::optional<double> toolProgress(std::string_view line);

// The message of a tool that failed with `errors` on its standard error: the text, trimmed, or
// "Conversion failed." when it is not UTF-8.
std::string toolMessage(std::string_view errors);

}  // namespace qivo
