// The recursive walk of a folder: depth-first over descriptors, links never followed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/file_attributes.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace qivo::platform {
namespace {

// A folder's entry, measured while its folder is still open, so it can be visited after the
// descriptor is closed.
struct Child {
    std::string name;
    EntryAttributes attributes;
};

// Depth-first walk over descriptors. A folder's entries are read and measured in one go and
// its descriptor is closed before descending, so deep trees never run out of descriptors.
class Walker {
public:
    // Only references are kept, so the options and callbacks must outlive the walker; in walk they
    // are its own parameters.
    Walker(const WalkOptions& options, const WalkVisitor& visit, const WalkErrorHandler& onError)
        : m_options(options), m_visit(visit), m_onError(onError) {}

    bool stopped() const { return m_stopped; }

    // Returns false when the folder could not be opened at all.
    bool folder(std::string& path, int depth, bool isRoot) {
        // `path` is grown and cut back while the walk runs, and it holds its original text again
        // on return.
        std::vector<Child> children;
        {
            // Below the root, O_NOFOLLOW makes the open fail if the entry is by now a symbolic
            // link, so links are never entered. The root itself may be given as a link.
            int fd =
                open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
            if (fd < 0) {
                // Failing to open the root is an error of the whole walk. Deeper folders are only
                // reported and skipped.
                if (isRoot)
                    throw errorFor(errno, "Could not open the folder", path);
                report(path, errno);
                return false;
            }
            // On success fdopendir takes the descriptor over; on failure it stays with the caller,
            // which is why it is closed by hand below.
            DirHandle dir(fdopendir(fd));
            if (!dir) {
                int err = errno;
                close(fd);
                if (isRoot)
                    throw errorFor(err, "Could not open the folder", path);
                report(path, err);
                return false;
            }
            const size_t base = path.size();
            for (;;) {
                // readdir returns null both at the end and on error, and only a cleared errno
                // tells the two apart.
                errno = 0;
                dirent* entry = readdir(dir.get());
                if (!entry) {
                    if (errno != 0) {
                        report(path, errno);
                        if (m_stopped)
                            return true;
                    }
                    break;
                }
                std::string_view name(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                if (m_options.skipHidden && path_text::isHidden(name))
                    continue;
                struct stat st;
                // Measures the entry itself rather than a link's target, resolving the name
                // against the open folder's descriptor and not a full path.
                if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    int err = errno;
                    // The name is added only for the report and cut off again at `base`.
                    appendName(path, name);
                    report(path, err);
                    path.resize(base);
                    if (m_stopped)
                        return true;
                    continue;
                }
                children.push_back({std::string(name), entryFrom(st)});
            }
        }
        if (m_options.pathOrder) {
            visitInPathOrder(path, depth, children);
        } else {
            visitInOrder(path, depth, children);
        }
        return true;
    }

private:
    // Adds a slash only when one is missing, so the root "/" plus "etc" gives "/etc", not "//etc".
    static void appendName(std::string& path, std::string_view name) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }

    // With no handler, or a handler answering false, the whole walk stops.
    void report(const std::string& path, int err) {
        if (!m_onError || !m_onError(path, err))
            m_stopped = true;
    }

    // Visits one child; returns whether its contents should be walked.
    bool visitChild(const std::string& path, const Child& child, int depth) {
        WalkEntry entry{path, child.name, child.attributes, depth};
        switch (m_visit(entry)) {
            case WalkAction::stop:
                m_stopped = true;
                return false;
            case WalkAction::skipDescendants:
                return false;
            case WalkAction::proceed:
                break;
        }
        // On proceed, only real folders are descended into; a link to a folder is visited but
        // never entered.
        return child.attributes.isDirectory && !child.attributes.isSymlink;
    }

    void visitInOrder(std::string& path, int depth, const std::vector<Child>& children) {
        const size_t base = path.size();
        for (const auto& child : children) {
            appendName(path, child.name);
            bool descend = visitChild(path, child, depth + 1);
            // A false return from folder is ignored here, since the failure was already reported.
            if (descend && !m_stopped)
                folder(path, depth + 1, false);
            path.resize(base);
            if (m_stopped)
                return;
        }
    }

    // Full paths in byte order: a child's own entry sorts at its name, its contents at
    // "<name>/", so the contents of "b" come after a sibling "b.c".
    void visitInPathOrder(std::string& path, int depth, const std::vector<Child>& children) {
        struct Key {
            std::string text;
            size_t index;
            bool contents;
        };
        std::vector<Key> keys;
        // Each child gives at most two keys: its own and, for a folder, its contents.
        keys.reserve(children.size() * 2);
        for (size_t i = 0; i < children.size(); ++i) {
            keys.push_back({children[i].name, i, false});
            if (children[i].attributes.isDirectory)
                keys.push_back({children[i].name + "/", i, true});
        }
        std::sort(keys.begin(), keys.end(),
                  [](const Key& a, const Key& b) { return a.text < b.text; });
        std::vector<char> descend(children.size(), 0);
        const size_t base = path.size();
        for (const auto& key : keys) {
            const Child& child = children[key.index];
            appendName(path, child.name);
            if (!key.contents) {
                // A child's own key always sorts before its contents key, because "name" is a
                // prefix of "name/". So this flag is set before it is read.
                descend[key.index] = visitChild(path, child, depth + 1) ? 1 : 0;
            } else if (descend[key.index]) {
                folder(path, depth + 1, false);
            }
            path.resize(base);
            if (m_stopped)
                return;
        }
    }

    const WalkOptions& m_options;
    const WalkVisitor& m_visit;
    const WalkErrorHandler& m_onError;
    bool m_stopped = false;
};

}  // namespace

void FileManager::walk(const std::string& root, const WalkOptions& options,
                       const WalkVisitor& visit, const WalkErrorHandler& onError) const {
    Walker walker(options, visit, onError);
    // Trailing slashes are removed so appendName joins with single slashes; "/" stays "/". An
    // error opening the root propagates out of walk.
    std::string path(path_text::withoutTrailingSlashes(root));
    walker.folder(path, 0, true);
}

}  // namespace qivo::platform
