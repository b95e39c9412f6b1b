/*
 * Holds the converter's fixed format tables as function-local statics, built on the first call and
 * returned by reference, so every caller shares one copy. Keys are lower-case output extensions;
 * the image table has "jpg" only, with no "jpeg" key.
 */
#include "converter/engine/formats.h"

namespace qivo::formats {

const std::map<std::string, std::string>& imageTypes() {
    static const std::map<std::string, std::string> types{
        {"png", "public.png"},   {"jpg", "public.jpeg"},        {"heic", "public.heic"},
        {"tiff", "public.tiff"}, {"gif", "com.compuserve.gif"}, {"bmp", "com.microsoft.bmp"},
    };
    return types;
}

const std::vector<std::string>& documentExtensions() {
    static const std::vector<std::string> extensions{"txt", "rtf",  "html", "htm",
                                                     "doc", "docx", "odt"};
    return extensions;
}

const std::map<std::string, std::vector<std::string>>& audioArguments() {
    // Each output extension gives the audio tool a file format after -f and a data format after
    // -d; WAV and CAF use LEI16, AIFF uses BEI16, and m4a also sets a bit rate of 256000 with -b.
    static const std::map<std::string, std::vector<std::string>> arguments{
        {"wav", {"-f", "WAVE", "-d", "LEI16"}},
        {"aiff", {"-f", "AIFF", "-d", "BEI16"}},
        {"caf", {"-f", "caff", "-d", "LEI16"}},
        {"m4a", {"-f", "m4af", "-d", "aac", "-b", "256000"}},
    };
    return arguments;
}

}  // namespace qivo::formats
