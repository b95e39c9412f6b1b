// What the Qt Quick tests of the Cleaner screen ask of the world around it, as the QML singleton
// CleanerFixture (import Qivo.CleanerTest): a real CleanerModel whose running applications are
// faked, a synthetic home of old caches below the private HOME, and a file viewer that records
// what it was asked to show.

#include <QCoreApplication>
#include <QQmlEngine>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "cleaner/ui/cleaner_model.h"
#include "platform/file_viewer.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Remembers what it was asked to show instead of opening a file manager; answers that it was
// shown, or, when told to fail, that neither a file manager nor the folder's handler could.
class RecordingFileViewer final : public qivo::platform::FileViewer {
public:
    RecordingFileViewer(QStringList& record, const bool& fail) : m_record(record), m_fail(fail) {}
    void reveal(const std::string& path,
                std::function<void(qivo::platform::RevealOutcome)> done) override {
        m_record.push_back(QString::fromStdString(path));
        if (done)
            done(m_fail ? qivo::platform::RevealOutcome::failed
                        : qivo::platform::RevealOutcome::shownSelected);
    }

private:
    QStringList& m_record;
    const bool& m_fail;
};

// Holds scans at their start until released, so a test can look at a running scan.
struct ScanGate {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;

    void pass() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return !held; });
    }
    void set(bool hold) {
        std::lock_guard guard(lock);
        held = hold;
        changed.notify_all();
    }
};

class Fixture : public QObject {
    Q_OBJECT

public:
    Fixture() {
        qivo::platform::installFileViewer(
            std::make_unique<RecordingFileViewer>(m_revealed, m_failReveals));
    }
    ~Fixture() override { qivo::platform::installFileViewer(nullptr); }

    // A model as the screen would make it, with the running applications faked.
    Q_INVOKABLE qivo::CleanerModel* newModel() {
        auto gate = m_gate;
        auto leftoverGate = m_leftoverGate;
        qivo::CleanerModel::Services services{
            [gate] {
                gate->pass();
                return std::set<std::string>{};
            },
            [] { return std::set<std::string>{"org.example.busy"}; },
            [leftoverGate](const std::string&) {
                leftoverGate->pass();
                return false;
            }};
        auto* model = new qivo::CleanerModel(services, this);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        m_models.push_back(model);
        return model;
    }

    // A model for the Ubuntu-like home (makeUbuntuHome): of its sandboxed apps, Spotify (a
    // Flatpak app) and Telegram (a snap) run, GIMP (Flatpak) and VLC (snap) are installed
    // nowhere, Thunderbird (Flatpak) and Firefox (snap, revision 4200 on the system) are
    // installed and idle.
    Q_INVOKABLE qivo::CleanerModel* newUbuntuModel() {
        const std::set<std::string> running = {"com.spotify.Client", "telegram-desktop"};
        qivo::CleanerModel::Services services{
            [] { return std::set<std::string>{}; }, [running] { return running; },
            [running](const std::string& id) {
                return running.contains(id) || id == "org.mozilla.Thunderbird" || id == "firefox";
            },
            [](const std::string& name) -> std::optional<std::string> {
                if (name == "firefox")
                    return "4200";
                if (name == "telegram-desktop")
                    return "600";
                return std::nullopt;
            }};
        auto* model = new qivo::CleanerModel(services, this);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        m_models.push_back(model);
        return model;
    }

    // A home as Ubuntu users have it: Flatpak apps in ~/.var/app and snaps in ~/snap (each snap
    // with "common", its revisions and "current"), beside the usual hidden caches.
    Q_INVOKABLE void makeUbuntuHome() {
        const std::vector<std::pair<std::string, int>> caches = {
            {".var/app/org.mozilla.Thunderbird/cache", 2600},
            {".var/app/org.mozilla.Thunderbird/data", 300},
            {".var/app/com.spotify.Client/cache", 3400},
            {".var/app/org.gimp.GIMP/cache", 900},
            {".var/app/org.gimp.GIMP/config", 40},
            {"snap/firefox/common/.cache", 4800},
            {"snap/firefox/4200/.cache", 300},
            {"snap/firefox/4200/.mozilla", 600},
            {"snap/firefox/4100/.mozilla", 700},
            {"snap/telegram-desktop/common/.cache", 1500},
            {"snap/telegram-desktop/600/.cache", 200},
            {"snap/vlc/common/.cache", 250},
            {"snap/vlc/3400/.config", 10},
            {".cache/thumbnails", 730},
            {".cache/pip", 2400},
            {".cache/go-build", 1100},
        };
        for (const auto& [relative, blocks] : caches)
            cache(relative, blocks);
        for (const auto& [snap, revision] : std::vector<std::pair<std::string, std::string>>{
                 {"firefox", "4200"}, {"telegram-desktop", "600"}, {"vlc", "3400"}}) {
            fs::create_directory_symlink(revision, homePath() / "snap" / snap / "current");
            qivo::test::ageTree(homePath() / "snap" / snap, 2 * 86400);
        }
        for (const char* app : {"org.mozilla.Thunderbird", "com.spotify.Client", "org.gimp.GIMP"})
            qivo::test::ageTree(homePath() / ".var/app" / app, 2 * 86400);
    }

    // An empty home and Trash, no saved project folders, nothing revealed or asked yet.
    Q_INVOKABLE void reset() {
        releaseScans();
        for (auto* model : m_models)
            model->deleteLater();
        m_models.clear();
        // Everything below the home goes but the graphics driver's shader cache, which is in use.
        for (const fs::path& folder : {homePath(), homePath() / ".cache"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                const auto name = entry.path().filename();
                if (name != ".cache" && name != "mesa_shader_cache")
                    fs::remove_all(entry.path(), ec);
            }
        }
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            fs::create_directories(std::getenv(variable));
        for (const auto& folder : m_temporary) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
        m_temporary.clear();
        fs::create_directories(homePath() / "Library/Containers");
        m_revealed.clear();
        m_failReveals = false;
    }

    // Old caches in three categories: App caches, Logs (one that belongs to a running app)
    // and Hidden caches (which ask for a careful review).
    Q_INVOKABLE void makeHome() {
        cache("Library/Caches/com.example.alpha", 3);
        cache("Library/Caches/com.example.beta", 1);
        cache("Library/Caches/com.example.delta", 2);
        cache("Library/Caches/com.example.epsilon", 6);
        cache(
            "Library/Caches/"
            "com.example.gamma.with.a.name.long.enough.to.be.shortened.in.the.middle.of.its.row"
            ".in.any.window.the.screen.can.have",
            7);
        cache("Library/Logs/org.example.busy", 4);
        cache(".cache/thumbnails", 5);
    }

    // A home that looks lived in, for the screenshots: named caches of several sizes and, to
    // give the scan and the move time to be seen, `fillers` small package caches.
    Q_INVOKABLE void makeShowcaseHome(int fillers) {
        const std::vector<std::pair<std::string, int>> named = {
            {"Library/Caches/com.example.browser", 5200},
            {"Library/Caches/org.example.mail", 1900},
            {"Library/Caches/com.example.photos.thumbnails", 860},
            {"Library/Logs/org.example.sync", 120},
            {"Library/Developer/Xcode/DerivedData/Weather-abcdefghijklmnopqrstuvwx", 3100},
            {".cache/thumbnails", 730},
            {".cache/pip", 2400},
            {".cache/go-build", 4100},
            {".npm/_cacache/content-v2", 1500},
            {".gradle/caches/modules-2", 2700},
        };
        for (const auto& [relative, blocks] : named)
            cache(relative, blocks);
        cache("Library/Application Support/com.example.removed-app", 40);
        for (int i = 0; i < fillers; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, ".cache/package-cache-%04d", i);
            cache(name, 1 + i % 3);
        }
    }

    // A home of `count` hidden caches and one smaller app cache, which the scan finds first and
    // which the sorted list then shows last.
    Q_INVOKABLE void makeLongList(int count) {
        cache("Library/Caches/com.example.first", 1);
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, ".cache/filler-%04d", i);
            cache(name, 2 + i % 3);
        }
    }

    // Where the screenshots go (QIVO_SHOTS), empty when not asked for.
    Q_INVOKABLE QString shotFolder() const { return qEnvironmentVariable("QIVO_SHOTS"); }

    // An old folder in the temporary folder, which lies outside the home.
    Q_INVOKABLE QString makeOldTemporary(const QString& name) {
        const fs::path folder = fs::path(std::getenv("TMPDIR")) / name.toStdString();
        qivo::test::writeFile(folder / "data.bin", std::string(4096, 't'));
        qivo::test::ageTree(folder, 2 * 86400);
        m_temporary.push_back(folder);
        return QString::fromStdString(folder.native());
    }

    // Changes an item after the scan, so that moving it fails its check.
    Q_INVOKABLE void change(const QString& path) {
        qivo::test::writeFile(fs::path(path.toStdString()) / "changed.bin", "new");
    }

    Q_INVOKABLE QString home() const { return QString::fromStdString(homePath().native()); }

    // The names of the items in the private Trash.
    Q_INVOKABLE QStringList trashed() const {
        QStringList names;
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files", ec))
            names.push_back(QString::fromStdString(entry.path().filename().native()));
        names.sort();
        return names;
    }

    Q_INVOKABLE QStringList revealed() const { return m_revealed; }
    Q_INVOKABLE void failReveals(bool fail) { m_failReveals = fail; }

    // Scans wait at their start, or (with leftovers) when the known locations are done.
    Q_INVOKABLE void holdScans() { m_gate->set(true); }
    Q_INVOKABLE void holdLeftoverReview() { m_leftoverGate->set(true); }
    Q_INVOKABLE void releaseScans() {
        m_gate->set(false);
        m_leftoverGate->set(false);
    }

private:
    static fs::path homePath() { return std::getenv("HOME"); }

    void cache(const std::string& relative, int blocks) {
        const fs::path folder = homePath() / relative;
        qivo::test::writeFile(folder / "data.bin",
                              std::string(static_cast<size_t>(blocks) * 4096, 'c'));
        qivo::test::ageTree(folder, 2 * 86400);
    }

    std::shared_ptr<ScanGate> m_gate = std::make_shared<ScanGate>();
    std::shared_ptr<ScanGate> m_leftoverGate = std::make_shared<ScanGate>();
    std::vector<qivo::CleanerModel*> m_models;
    std::vector<fs::path> m_temporary;
    QStringList m_revealed;
    bool m_failReveals = false;
};

void registerFixture() {
    qmlRegisterSingletonType<Fixture>(
        "Qivo.CleanerTest", 1, 0, "CleanerFixture",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new Fixture; });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerFixture)

#include "cleaner_fixture.moc"
