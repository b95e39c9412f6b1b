#pragma once

// The findings card's list: the model's `visible` findings as rows of a QAbstractListModel, plus
// the derived values the screen shows beside them (total, selection sums, "Select all").
//
// The model recomputes its derived lists on every read, which is right for a headless caller but
// would make a screen that binds to them redo a sort of every finding for each finding that
// streams in. This list keeps the same values up to date step by step instead: a streamed
// finding is one binary search and one row insert, a new filter removes and inserts runs of
// rows, a new sort order is one layout change, and a selection change touches only the rows
// whose check box flips. Delegates are reused throughout.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cleaner/ui/cleaner_model.h"

namespace qivo {

class FindingsList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qivo::CleanerModel* model READ model WRITE setModel NOTIFY modelChanged)
    // Rows shown: the size of `visible`.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The number of all findings, whatever the filter.
    Q_PROPERTY(int findingCount READ findingCount NOTIFY findingCountChanged)
    // Sum of the sizes of all findings (`total`), and its byte-count text.
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
    // The number of ids in `selected`; the byte-count text of the sizes of `chosen`; how many of
    // `chosen` have `caution`.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedBytesText READ selectedBytesText NOTIFY selectionChanged)
    Q_PROPERTY(int cautionSelected READ cautionSelected NOTIFY selectionChanged)
    // `eligible` is not empty; `allSelected`.
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    // `categories`, notified only when the set of categories changes.
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,      // last path component
        PathRole,      // the full path
        LocationRole,  // the path with the home folder shown as "~"
        CategoryRole,
        ReasonRole,
        CautionRole,
        BlockedRole,
        SizeRole,
        SizeTextRole,
        SelectedRole,
    };

    explicit FindingsList(QObject* parent = nullptr);

    CleanerModel* model() const { return m_model; }
    void setModel(CleanerModel* model);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    int findingCount() const { return static_cast<int>(m_entries.size()); }
    qint64 total() const { return m_total; }
    QString totalText() const;
    int selectedCount() const { return static_cast<int>(m_selected.size()); }
    QString selectedBytesText() const;
    int cautionSelected() const { return m_cautionSelected; }
    bool selectable() const { return m_eligible > 0; }
    bool allSelected() const { return m_eligible > 0 && m_eligibleSelected == m_eligible; }
    QStringList categories() const;

    // The finding shown in `row`.
    const Finding* at(int row) const;
    // Shows the finding of `row` selected in the file viewer; the outcome is not reported.
    Q_INVOKABLE void reveal(int row) const;

    // `path` with the home folder `home` at its start shown as "~"; other paths unchanged.
    static QString shortened(const std::string& path, const std::string& home);

Q_SIGNALS:
    void modelChanged();
    void countChanged();
    void findingCountChanged();
    void totalChanged();
    void selectionChanged();
    void categoriesChanged();

private:
    struct Entry {
        Finding finding;
        QString category;        // composed (NFC) form, as the filter compares it
        std::u32string pathKey;  // composed path in code points, the sort's tie-break
        std::uint64_t arrival;   // keeps equal findings in the order they came
        bool shown = false;      // passes the category filter
        bool inRows = false;     // has a row
        bool selected = false;   // its id is in `selected`
    };

    bool before(const Entry* a, const Entry* b) const;
    bool passes(const Entry& entry) const;
    Entry& add(const Finding& finding);
    void recount();
    void rebuild();
    void onFindingAppended();
    void onFindingsChanged();
    void onSelectedChanged();
    void onFilterChanged();
    void onOrderChanged();
    // Brings the rows to exactly the shown entries: removals, then insertions, each in runs.
    void syncRows();
    // Emits the notifications of the values that differ from the ones given.
    struct Snapshot {
        int count;
        int findingCount;
        qint64 total;
        std::vector<std::u32string> categories;
        int selectedCount;
        qint64 selectedBytes;
        int cautionSelected;
        bool selectable;
        bool allSelected;
    };
    Snapshot snapshot() const;
    void notify(const Snapshot& before);

    QPointer<CleanerModel> m_model;
    std::vector<QMetaObject::Connection> m_connections;
    std::unordered_map<std::string, Entry> m_entries;  // by finding id; element addresses stay
    std::vector<Entry*> m_rows;                        // the shown entries, sorted
    std::set<std::string> m_selected;
    std::map<std::u32string, int> m_categories;  // findings per composed category
    QString m_filter;                            // composed `category`, null for all findings
    bool m_smallestFirst = false;
    bool m_appendPending = false;
    std::uint64_t m_arrivals = 0;
    qint64 m_total = 0;
    qint64 m_selectedBytes = 0;
    int m_cautionSelected = 0;
    int m_eligible = 0;
    int m_eligibleSelected = 0;
    std::string m_home;
    std::string m_canonicalHome;
};

}  // namespace qivo
