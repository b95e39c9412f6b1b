#pragma once

// The Converter engine's entry points: one file into one format, and images into one PDF. The
// dispatcher checks the format against the group and hands the file to the group's converter
// (images:: and icons:: here in the engine, pdf:: pages, the document and audio tools, the
// media exporter). Stateless; any worker thread may call it at any time.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "converter/engine/convert_group.h"
#include "converter/engine/image_pages.h"

namespace qivo::converter {

// Converts `input` into `target` (whose folder exists) as `ext` of `group` and returns the
// files written: `target`, or the page files when PDF pages are exported as images. Runs on a
// worker thread; `cancelled` is asked before every PDF page and during a media export, and
// `progress` is told the fraction done (0 to 1) where it is known: the pages of a PDF drawn,
// the time of a video exported, the sound an audio tool has read. The input is opened once, without
// waiting on a named pipe, and must be a regular file. Every failure is one readable sentence (an
// Issue, or a PlatformError naming the item).
std::vector<std::filesystem::path> convert(const std::filesystem::path& input,
                                           const std::filesystem::path& target, ConvertGroup group,
                                           const std::string& ext, double quality,
                                           const std::function<bool()>& cancelled = {},
                                           const std::function<void(double)>& progress = {});

// One PDF page per image, in order, written to `target` (never replacing a file there): the
// combined PDF of a conversion run. A JPEG shown as stored keeps its own bytes; any other image
// is decoded (longer side at most 12000 pixels) and stored losslessly. A PDF among the inputs
// refuses the whole build before anything is read, with the sentence a single PDF gets. Fails
// with the image pipeline's message for an input that cannot be decoded and "Cannot add image"
// when a page cannot be made, each led by the input's quoted name, and "Could not create PDF."
// when the file cannot be written; nothing is left at `target` then. Each page is taken from
// `pageOf` when one is given (the conversion run decodes every image in a worker process of its
// own).
void combine(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& target,
             const ImagePageSource& pageOf = {});

}  // namespace qivo::converter
