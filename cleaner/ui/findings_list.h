#pragma once

// The findings of a scan, the user's selection and the way the findings card shows them: the one
// place that holds the findings, the selection, the category filter and the sort order, and the
// one place that knows the rules over them (which findings are visible and in what order, which
// are eligible for "Select all", what "Select all" changes). The CleanerModel owns it and changes
// it; the card shows its rows.
//
// Recomputing the visible list on every change would make a screen redo a sort of every finding
// for each finding that streams in. The list keeps its values up to date step by step instead: a
// streamed finding is one binary search and one row insert, a new filter removes and inserts runs
// of rows, a new sort order is one layout change, and a selection change touches only the rows
// whose check box flips. Delegates are reused throughout.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cleaner/engine/finding.h"

namespace qivo {

class FindingsList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Cleaner model makes its findings list.")
    // Rows shown: the size of `visible`.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The number of all findings, whatever the filter.
    Q_PROPERTY(int findingCount READ findingCount NOTIFY findingCountChanged)
    // Sum of the sizes of all findings (`total`), and its byte-count text.
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
    // The number of selected ids; the byte-count text of the sizes of the chosen findings; how
    // many of those have `caution`.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedBytesText READ selectedBytesText NOTIFY selectionChanged)
    Q_PROPERTY(int cautionSelected READ cautionSelected NOTIFY selectionChanged)
    // `eligible` is not empty; `allSelected`.
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    // The category picker's entries: "All findings", then each category once, in order; notified
    // only when the set of categories changes. Entry 0 stands for the empty filter.
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,      // what the finding goes by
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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // --- the state, changed by the model --------------------------------------------------
    // All findings, in arrival order while a scan streams them, in report order after.
    const std::vector<Finding>& findings() const { return m_findings; }
    // Findings that streamed in, in the order they came.
    void append(const std::vector<Finding>& findings);
    // A new list: emptied for a scan, the sorted report, what a move to Trash left. An id always
    // names the same finding, so the rows that stay keep their order and their delegates.
    void replace(std::vector<Finding> findings);
    // Ids of the selected findings (also ones the filter hides, and ones no longer present).
    const std::set<std::string>& selected() const { return m_selected; }
    void setSelected(std::set<std::string> ids);
    // The category filter: a category, or empty for all of them.
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& category);
    bool smallestFirst() const { return m_smallestFirst; }
    void setSmallestFirst(bool on);

    // --- the rules over it -----------------------------------------------------------------
    // The findings that pass the filter, largest (or smallest) first, equal sizes by path.
    std::vector<Finding> visible() const;
    // The visible findings that are not blocked: what "Select all" acts on.
    std::vector<Finding> eligible() const;
    // The selection after "Select all" is turned on or off: the eligible ids added or removed,
    // every other id kept.
    std::set<std::string> selectedAfterSelectAll(bool on) const;
    // The selected findings, in the order of `findings`, whatever the filter.
    std::vector<Finding> chosen() const;

    int count() const { return static_cast<int>(m_rows.size()); }
    int findingCount() const { return static_cast<int>(m_findings.size()); }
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

    // `path` with the home folder `home` at its start shown as "~"; other paths unchanged.
    static QString shortened(const std::string& path, const std::string& home);

Q_SIGNALS:
    void countChanged();
    void findingCountChanged();
    void totalChanged();
    void selectionChanged();
    void categoriesChanged();

private:
    struct Entry {
        size_t at;               // its finding's index in m_findings
        QString category;        // composed (NFC) form, as the filter compares it
        std::u32string pathKey;  // composed path in code points, the sort's tie-break
        std::uint64_t arrival;   // keeps equal findings in the order they came
        bool shown = false;      // passes the category filter
        bool inRows = false;     // has a row
        bool selected = false;   // its id is in `selected`
    };

    const Finding& findingOf(const Entry& entry) const { return m_findings[entry.at]; }
    bool before(const Entry* a, const Entry* b) const;
    bool passes(const Entry& entry) const;
    // The entry of m_findings[at], made when the id is new.
    Entry& add(size_t at);
    // Adds a new entry's values to the sums; `recount` works them all out afresh.
    void countIn(const Entry& entry);
    void recount();
    // Brings the rows to exactly the shown entries: removals, then insertions, each in runs.
    void syncRows();
    // Gives the shown entries without a row their rows, in order, inserted in runs.
    void insertRows(std::vector<Entry*> added);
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

    std::vector<Finding> m_findings;
    std::unordered_map<std::string, Entry> m_entries;  // by finding id; element addresses stay
    std::vector<Entry*> m_rows;                        // the shown entries, sorted
    std::set<std::string> m_selected;
    std::map<std::u32string, int> m_categories;  // findings per composed category
    QString m_filter;                            // as set; empty for all findings
    QString m_composedFilter;                    // its composed form
    bool m_smallestFirst = false;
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
