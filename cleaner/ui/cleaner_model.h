#pragma once

// Everything the Cleaner edition shows and does. Lives on the main thread; scans and moves to
// the Trash run on the global thread pool and post every result back to the main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleaner/engine/finding.h"
#include "cleaner/ui/findings_list.h"

namespace qivo {

struct TrashRecord {
    QString original;  // the item's path when it was moved
    QString trashed;   // where it is now
};

class CleanerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList selected READ selectedList NOTIFY selectedChanged)
    // The category filter: a category, or empty for all of them (shown as "All findings").
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(
        bool smallestFirst READ smallestFirst WRITE setSmallestFirst NOTIFY smallestFirstChanged)
    Q_PROPERTY(QStringList projectFolders READ projectFolders NOTIFY projectFoldersChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool leftovers READ leftovers WRITE setLeftovers NOTIFY leftoversChanged)
    Q_PROPERTY(bool scanned READ scanned NOTIFY scannedChanged)
    Q_PROPERTY(bool confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QVariant error READ errorValue WRITE setErrorValue NOTIFY errorChanged)
    Q_PROPERTY(QVariantList history READ historyList NOTIFY historyChanged)
    // A scan is running (its control is set): busy, and not with a move to Trash.
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    // The last move to Trash: how many of the chosen items it has handled (moved or left where
    // they were), of how many.
    Q_PROPERTY(int moveDone READ moveDone NOTIFY moveProgressChanged)
    Q_PROPERTY(int moveTotal READ moveTotal NOTIFY moveProgressChanged)
    // The findings, the selection, the filter and the order as the findings card shows them,
    // with the derived values (total, eligible, "Select all").
    Q_PROPERTY(qivo::FindingsList* list READ list CONSTANT)

public:
    // What the model asks of the desktop; tests replace the running-application list.
    struct Services {
        std::function<std::set<std::string>()> installed;           // called on the worker
        std::function<std::set<std::string>()> running;             // called on the main thread
        std::function<bool(const std::string&)> applicationExists;  // called on the worker
        // The revision of a snap the system has; the system's snap installation when empty.
        std::function<std::optional<std::string>(const std::string&)> installedSnapRevision =
            {};  // called on the worker
    };
    static Services desktopServices();

    explicit CleanerModel(Services services = desktopServices(), QObject* parent = nullptr);
    ~CleanerModel() override;

    // Published fields. The findings, the selection, the filter and the order live in `list`.
    const std::vector<Finding>& findings() const { return m_list->findings(); }
    const std::set<std::string>& selected() const { return m_list->selected(); }
    QString category() const { return m_list->filter(); }
    void setCategory(const QString& category);
    bool smallestFirst() const { return m_list->smallestFirst(); }
    void setSmallestFirst(bool on);
    QStringList projectFolders() const { return m_projectFolders; }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    bool leftovers() const { return m_leftovers; }
    void setLeftovers(bool on);
    bool scanned() const { return m_scanned; }
    bool confirm() const { return m_confirm; }
    void setConfirm(bool on);
    const std::optional<QString>& error() const { return m_error; }
    void setError(const std::optional<QString>& error);
    const std::vector<TrashRecord>& history() const { return m_history; }
    bool scanning() const { return m_scanControl != nullptr; }
    int moveDone() const { return m_moveDone; }
    int moveTotal() const { return m_moveTotal; }
    FindingsList* list() const { return m_list; }

    // Derived values, as the list keeps them.
    qint64 total() const { return m_list->total(); }
    std::vector<Finding> chosen() const { return m_list->chosen(); }
    QStringList categories() const { return m_list->categories(); }
    std::vector<Finding> visible() const { return m_list->visible(); }
    std::vector<Finding> eligible() const { return m_list->eligible(); }
    bool allSelected() const { return m_list->allSelected(); }

    // Operations.
    Q_INVOKABLE void scan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void trash();
    Q_INVOKABLE void selectAll(bool on);
    Q_INVOKABLE void chooseProjects();
    Q_INVOKABLE void clearProjects();
    // The screen's single check boxes and "Clear selection".
    Q_INVOKABLE void setSelected(const QString& id, bool on);
    Q_INVOKABLE void clearSelection();
    // Shows `path` selected in the file viewer (a finding, or an item in the Trash); when no
    // file manager answered and its folder could not be opened either, the status line says so.
    Q_INVOKABLE void reveal(const QString& path);

    // For the screen: the QML-facing forms of the fields.
    QStringList selectedList() const;
    QVariant errorValue() const;
    void setErrorValue(const QVariant& value);
    QVariantList historyList() const;

Q_SIGNALS:
    void findingsChanged();
    void selectedChanged();
    void categoryChanged();
    void smallestFirstChanged();
    void projectFoldersChanged();
    void busyChanged();
    void messageChanged();
    void leftoversChanged();
    void scannedChanged();
    void confirmChanged();
    void errorChanged();
    void historyChanged();
    void scanningChanged();
    void moveProgressChanged();

private:
    void setFindings(std::vector<Finding> findings);
    void setSelectedIds(std::set<std::string> ids);
    void setProjectFolders(QStringList folders);
    // Adds the chosen folders that are not yet kept, and keeps the list.
    void addProjects(const std::vector<std::string>& chosen);
    void setBusy(bool on);
    void setMessage(const QString& text);
    void setScanned(bool on);
    void setScanControl(std::shared_ptr<ScanControl> control);
    void setMoveProgress(int done, int total);
    std::vector<std::string> projectRoots() const;

    Services m_services;
    FindingsList* m_list;  // a child of the model
    QStringList m_projectFolders;
    bool m_busy = false;
    QString m_message;
    bool m_leftovers = false;
    bool m_scanned = false;
    bool m_confirm = false;
    std::optional<QString> m_error;
    std::vector<TrashRecord> m_history;
    std::shared_ptr<ScanControl> m_scanControl;
    int m_moveDone = 0;
    int m_moveTotal = 0;
    bool m_choosingProjects = false;  // the folder panel is waiting for the user
};

}  // namespace qivo
