// PDF pages to images: every page drawn and encoded on several threads at once. Each thread
// has its own reader of the document (the PDF library's objects belong to one thread); pages
// are handed out in order, and memory stays bounded because each thread holds one page and
// large pages wait until enough of the others are written.

#include "converter/engine/pdf_pages.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "converter/engine/image_pipeline.h"
#include "core/helpers.h"
#include "platform/input_file.h"
#include "platform/media.h"

namespace qivo::pdf {

namespace fs = std::filesystem;

namespace {

// Pixels of the pages being drawn at once: four 8000 × 2000 pages, or about fifteen A4 pages
// at 144 pixels per inch. A page larger than this is drawn alone.
constexpr std::int64_t pixelBudget = 32'000'000;
// Beyond this many threads the pages of a document go no faster (measured with 50 A4 pages
// on 8 cores), while every reader costs memory.
constexpr int maxThreads = 8;

class PageExport {
public:
    PageExport(fs::path folder, std::string ext, double quality,
               const std::function<bool()>& cancelled, const std::function<void(double)>& progress,
               int count)
        : m_folder(std::move(folder)),
          m_ext(std::move(ext)),
          m_quality(quality),
          m_cancelled(cancelled),
          m_progress(progress),
          m_count(count) {}

    // Draws pages until none is left or one has failed.
    void work(const platform::PdfDocument& document) {
        for (;;) {
            const std::optional<int> index = claim();
            if (!index)
                return;
            std::int64_t held = 0;
            try {
                platform::PdfPage page;
                try {
                    page = document.page(*index);
                } catch (const std::exception&) {
                    throw issue("Could not read PDF page.");
                }
                // A page whose size is not a number of points, or whose bitmap cannot be had.
                const auto size = platform::pdfRenderSize(page.width, page.height, page.rotation);
                if (!size)
                    throw issue("PDF page too large.");
                held = std::int64_t{size->width} * size->height;
                if (!reserve(held)) {
                    release(held);
                    return;
                }
                std::optional<platform::Image> image;
                try {
                    image = document.renderImage(*index, size->width, size->height);
                } catch (const std::bad_alloc&) {
                    throw issue("PDF page too large.");
                } catch (const std::exception&) {
                    throw issue("PDF page render failed.");
                }
                images::write(*image, file(*index), m_ext, m_quality);
                image.reset();
                release(held);
                written();
            } catch (...) {
                fail(*index, std::current_exception());
                release(held);
                return;
            }
        }
    }

    fs::path file(int index) const {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.", index + 1);
        return m_folder / (name + m_ext);
    }

    std::exception_ptr failure() const { return m_failure; }

private:
    // The next page to draw; nothing once every page is handed out, a page failed or the
    // conversion was cancelled (asked before every page, by one thread at a time).
    std::optional<int> claim() {
        std::lock_guard lock(m_mutex);
        if (m_failure || m_next >= m_count)
            return std::nullopt;
        std::exception_ptr stop;
        try {
            if (m_cancelled && m_cancelled())
                stop = std::make_exception_ptr(
                    platform::PlatformError(ECANCELED, "The conversion was cancelled."));
        } catch (...) {
            stop = std::current_exception();
        }
        if (stop) {
            m_failure = stop;
            m_failedPage = m_next;
            m_changed.notify_all();
            return std::nullopt;
        }
        return m_next++;
    }

    // Waits until `pixels` more fit the budget (a page alone always fits); false when the
    // export failed meanwhile.
    bool reserve(std::int64_t pixels) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_failure || m_inFlight == 0 || m_inFlight + pixels <= pixelBudget;
        });
        m_inFlight += pixels;
        return !m_failure;
    }

    void release(std::int64_t pixels) {
        std::lock_guard lock(m_mutex);
        m_inFlight -= pixels;
        m_changed.notify_all();
    }

    void written() {
        std::lock_guard lock(m_mutex);
        ++m_written;
        if (m_progress)
            m_progress(static_cast<double>(m_written) / m_count);
    }

    // Keeps the error of the earliest failed page: the one a page-by-page export reports.
    void fail(int index, std::exception_ptr error) {
        std::lock_guard lock(m_mutex);
        if (!m_failure || index < m_failedPage) {
            m_failure = std::move(error);
            m_failedPage = index;
        }
        m_changed.notify_all();
    }

    const fs::path m_folder;
    const std::string m_ext;
    const double m_quality;
    const std::function<bool()>& m_cancelled;
    const std::function<void(double)>& m_progress;
    const int m_count;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;
    std::int64_t m_inFlight = 0;
    std::exception_ptr m_failure;
    int m_failedPage = 0;
    int m_written = 0;
};

}  // namespace

std::vector<fs::path> pages(const fs::path& input, const fs::path& target, const std::string& ext,
                            double quality, const std::function<bool()>& cancelled, int threads,
                            const std::function<void(double)>& progress) {
    std::unique_ptr<platform::PdfDocument> document;
    try {
        document = platform::media().openPdf(platform::InputFile(input.native()));
    } catch (const std::exception&) {
    }
    // Locked documents must not be touched any further.
    if (!document || document->isLocked()) {
        throw issue("Choose an unlocked PDF to export its pages.");
    }
    fs::path folder = target;
    folder.replace_extension();
    fm().createFolder(folder.native(), 0755, false);

    auto removeFolder = [&] {
        try {
            fm().removeAll(folder.native());
        } catch (const std::exception&) {
        }
    };
    int count = 0;
    try {
        count = document->pageCount();
    } catch (...) {
        removeFolder();
        throw;
    }
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::clamp(std::min(threads, maxThreads), 1, std::max(count, 1));

    const platform::OneThreadPerPicture encoders;
    PageExport run(folder, ext, quality, cancelled, progress, count);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back([&] {
                // A helper whose reader cannot be made leaves its pages to the others.
                std::unique_ptr<platform::PdfDocument> reader;
                try {
                    reader = document->another();
                } catch (const std::exception&) {
                    return;
                }
                run.work(*reader);
            });
        } catch (const std::exception&) {
            break;  // no more threads to be had: fewer do the same work
        }
    }
    run.work(*document);
    for (auto& helper : helpers)
        helper.join();

    if (const std::exception_ptr failure = run.failure()) {
        removeFolder();
        std::rethrow_exception(failure);
    }
    std::vector<fs::path> files;
    files.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        files.push_back(run.file(i));
    return files;
}

}  // namespace qivo::pdf
