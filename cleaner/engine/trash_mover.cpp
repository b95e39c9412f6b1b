#include "cleaner/engine/trash_mover.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cleaner/engine/cleaner_engine.h"
#include "cleaner/engine/protection_rules.h"
#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

const char* const protectedMessage = "This item is protected or belongs to a running app.";
const char* const changedMessage = "This item changed since the scan. Scan again before cleaning.";
const char* const insideChangedMessage =
    "Files inside this folder changed. Scan again before cleaning.";
const char* const inUseMessage =
    "This item may be in use or could not be checked. Close its app and scan again.";

// Items checked by one run of the open-file tool. A run costs the tool's look at every process
// (most of its time) plus a little per item; a run that finds something open costs a check per
// item, so runs stay short.
constexpr std::size_t itemsPerCheck = 32;

}  // namespace

void TrashMover::validate(const Finding& finding) const {
    validate(finding, nullptr);
}

void TrashMover::validate(const Finding& finding, const std::set<std::string>* running) const {
    const std::filesystem::path& url = finding.url();
    // Where the item lies and how it was judged come first: nothing is read from a refused item.
    if (!m_engine.allowed(url) || finding.blocked())
        throw issue(protectedMessage);

    // Gone or unreadable: the platform's own sentence.
    const platform::PathAttributes attributes = fm().attributes(url.native());
    if (attributes.type == platform::FileType::symlink)
        throw issue(changedMessage);
    // Made read-only or mounted over since the scan: it could never move.
    if (!ProtectionRules::movable(url.native(), attributes))
        throw issue(protectedMessage);
    // A new file number means another item took the name; 0 means none could be read.
    if (attributes.fileNumber == 0 || attributes.fileNumber != finding.inode())
        throw issue(changedMessage);
    if (!attributes.modified || *attributes.modified != finding.modified())
        throw issue(changedMessage);

    // Asked now: an application started after the scan protects its caches too.
    const std::string lowerPath = path_text::lowercase(url.native());
    const std::set<std::string> now =
        running ? std::set<std::string>{} : m_engine.runningApplications()();
    for (const auto& identifier : running ? *running : now) {
        if (!identifier.empty() &&
            lowerPath.find(path_text::lowercase(identifier)) != std::string::npos)
            throw issue("Close the related app before cleaning its cache.");
    }

    const auto inspection = m_engine.inspect(url);
    if (!inspection || inspection->signature != finding.signature())
        throw issue(insideChangedMessage);
    // Something the signature cannot see changed the item or an entry inside it.
    if (inspection->changed != finding.changed())
        throw issue(changedMessage);
    // The stored date, just confirmed above; the signature already covers everything inside.
    if (!(m_engine.now() - finding.modified() > dayInSeconds))
        throw issue("Recently changed items are protected.");
}

bool TrashMover::free(const std::vector<std::string>& paths) const {
    return platform::noOpenFiles(paths, m_engine.openFileTools());
}

std::filesystem::path TrashMover::trash(const Finding& finding) const {
    validate(finding);
    if (!free({finding.url().native()}))
        throw issue(inUseMessage);
    // The open-file check can take long on a large tree: prove the item again just before it
    // moves.
    validate(finding);
    // The move answers with the item's place in the Trash or throws the reason it did not move;
    // there is no success without a place to check for.
    return platform::moveToTrash(finding.url().native());
}

void TrashMover::trashAll(const std::vector<Finding>& findings, const Handled& handled,
                          unsigned threads) const {
    // A run of consecutive items, checked on a helper thread: each item's refusal, if any.
    struct Run {
        std::size_t first = 0;
        std::size_t end = 0;
        std::vector<std::optional<std::string>> refusals;
        bool checked = false;
    };
    std::vector<Run> runs;
    for (std::size_t first = 0; first < findings.size(); first += itemsPerCheck) {
        Run run;
        run.first = first;
        run.end = std::min(findings.size(), first + itemsPerCheck);
        run.refusals.resize(run.end - run.first);
        runs.push_back(std::move(run));
    }
    if (runs.empty())
        return;

    // The first validation and the open-file check of one run.
    const auto check = [&](Run& run) {
        const std::set<std::string> running = m_engine.runningApplications()();
        std::vector<std::size_t> valid;
        for (std::size_t i = run.first; i < run.end; ++i) {
            try {
                validate(findings[i], &running);
                valid.push_back(i);
            } catch (const std::exception& error) {
                run.refusals[i - run.first] = error.what();
            }
        }
        const auto refuseAll = [&](const std::string& why) {
            for (std::size_t i : valid)
                run.refusals[i - run.first] = why;
        };
        if (valid.empty())
            return;
        std::vector<std::string> paths;
        for (std::size_t i : valid)
            paths.push_back(findings[i].url().native());
        try {
            if (free(paths))
                return;
        } catch (const std::exception& error) {
            refuseAll(error.what());
            return;
        }
        if (valid.size() == 1) {
            refuseAll(inUseMessage);
            return;
        }
        // Something in the run is in use, or the tool had something to say: each item alone.
        for (std::size_t i : valid) {
            try {
                if (!free({findings[i].url().native()}))
                    run.refusals[i - run.first] = inUseMessage;
            } catch (const std::exception& error) {
                run.refusals[i - run.first] = error.what();
            }
        }
    };

    if (threads == 0)
        threads = platform::usableProcessors();
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(runs.size())));
    // Checks run at most this many runs ahead of the moves, so that no item waits long between
    // its check and its move.
    const std::size_t ahead = threads + 1;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t nextToCheck = 0;
    std::size_t moving = 0;  // the run whose items are being moved
    bool stop = false;
    std::vector<std::thread> helpers;
    // Ends the helpers however the moves end, also when `handled` or starting one throws.
    struct Join {
        std::vector<std::thread>& helpers;
        std::mutex& lock;
        std::condition_variable& changed;
        bool& stop;
        ~Join() {
            {
                std::lock_guard guard(lock);
                stop = true;
            }
            changed.notify_all();
            for (auto& helper : helpers)
                helper.join();
        }
    } join{helpers, lock, changed, stop};
    for (unsigned t = 0; t < threads; ++t) {
        helpers.emplace_back([&] {
            for (;;) {
                std::size_t taken;
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] {
                        return stop || nextToCheck >= runs.size() || nextToCheck < moving + ahead;
                    });
                    if (stop || nextToCheck >= runs.size())
                        return;
                    taken = nextToCheck++;
                }
                check(runs[taken]);
                {
                    std::lock_guard guard(lock);
                    runs[taken].checked = true;
                }
                changed.notify_all();
            }
        });
    }

    for (std::size_t r = 0; r < runs.size(); ++r) {
        {
            std::unique_lock guard(lock);
            moving = r;
            changed.notify_all();
            changed.wait(guard, [&] { return runs[r].checked; });
        }
        const Run& run = runs[r];
        // The applications running now, for the validations of this run's moves.
        const std::set<std::string> running = m_engine.runningApplications()();
        for (std::size_t i = run.first; i < run.end; ++i) {
            TrashOutcome outcome;
            if (const auto& refusal = run.refusals[i - run.first]) {
                outcome.failure = *refusal;
            } else {
                try {
                    validate(findings[i], &running);
                    outcome.location = platform::moveToTrash(findings[i].url().native());
                } catch (const std::exception& error) {
                    outcome.failure = error.what();
                }
            }
            handled(i, outcome);
        }
    }
}

}  // namespace qivo
