#pragma once

// Every page of a PDF as an image file.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qivo::pdf {

// Every page of the PDF `input` as an image, page-001.<ext>, page-002.<ext>… in the folder
// named like `target` without its extension; returns them in page order. Pages are drawn and
// encoded on `threads` threads at once (0: one per core, at most eight); the files are
// complete when it returns. `cancelled` is asked before every page, by one thread at a time;
// a cancellation or a failure removes the folder. `progress` is told the fraction of the pages
// written after each, by one thread at a time.
std::vector<std::filesystem::path> pages(const std::filesystem::path& input,
                                         const std::filesystem::path& target,
                                         const std::string& ext, double quality,
                                         const std::function<bool()>& cancelled = {},
                                         int threads = 0,
                                         const std::function<void(double)>& progress = {});

}  // namespace qivo::pdf
