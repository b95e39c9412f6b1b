#pragma once

// The media code itself: the one implementation of platform::Media, over libvips (image.cpp),
// poppler (pdf_document.cpp), cairo (pdf_writer.cpp) and FFmpeg (media_export.cpp,
// media_playback.cpp). Only the media module and the programs that link the media code see it;
// everything else goes through platform::media().

#include "platform/media.h"

namespace qivo::platform {

class LinuxMedia final : public Media {
public:
    // image.cpp
    void prepareImageLibrary() override;
    DecodedImage decodeThumbnail(const InputFile& file, int maxSize) override;
    DecodedImage decodeThumbnail(const std::string& path, int maxSize) override;
    bool canEncode(const std::string& typeIdentifier) override;
    std::vector<std::string> writableImageTypes() override;
    bool encodeFile(const Image& image, const std::string& path, const std::string& typeIdentifier,
                    double quality) override;
    std::optional<std::vector<std::uint8_t>> encodeMemory(const Image& image,
                                                          const std::string& typeIdentifier,
                                                          double quality) override;
    std::optional<Image> flattenOnWhite(const Image& image) override;
    std::optional<Image> squareCanvas(const Image& image, int size) override;
    Image imageFromBitmap(Bitmap bitmap) override;
    Image imageFromRgb(int width, int height, const std::uint8_t* rgb,
                       std::function<void()> release) override;
    void holdOneThreadPerPicture(bool held) override;

    // pdf_writer.cpp
    std::unique_ptr<PdfWriter> writePdf(const std::string& path) override;
    // pdf_document.cpp
    std::unique_ptr<PdfDocument> openPdf(const InputFile& file) override;
    std::unique_ptr<PdfDocument> openPdf(const std::string& path) override;

    // media_export.cpp
    void exportMedia(const std::string& input, const std::string& target, const std::string& ext,
                     const std::function<bool()>& cancelled,
                     const std::function<void(double)>& progress = {}) override;
    // media_playback.cpp
    std::unique_ptr<PlaybackDecoder> openPlaybackDecoder(const std::string& path, SoundSpec sound,
                                                         int maxPictureSide,
                                                         std::function<bool()> stop) override;
};

// image.cpp: imageFromRgb, for the PDF pages drawn here.
Image rgbImage(int width, int height, const std::uint8_t* rgb, std::function<void()> release);

}  // namespace qivo::platform
