/*
 * Keeps a scan's findings, one Entry per finding id, and a sorted vector of pointers to the
 * entries that pass the category filter, and serves that vector to QML as a list model. Every
 * change method first takes a Snapshot. It then updates the entries' shown and selected flags and
 * brings m_rows in line through insertRows or syncRows, inside Qt's begin/end row calls. Next it
 * refreshes the sums with countIn or recount, and notify emits only the property signals whose
 * values moved. Entries refer to their finding by index into m_findings, not by pointer, so
 * m_findings may grow or be replaced as long as add re-points each kept entry afterwards.
 */
#include "cleaner/ui/findings_list.h"

#include <algorithm>
#include <unordered_set>

#include "core/helpers.h"
#include "platform/path_text.h"

namespace qivo {

namespace {

// NFC makes strings that differ only in how accents are encoded equal, e.g. "é" as one code point
// and "e" plus a combining accent, so the filter and the path tie-break treat them alike.
QString composed(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

QString allFindings() {
    return FindingsList::tr("All findings");
}

}  // namespace

// The canonical home is kept as well, so that a path written under it rather than under m_home
// also gets its "~".
FindingsList::FindingsList(QObject* parent)
    : QAbstractListModel(parent),
      m_home(fm().homeFolder()),
      m_canonicalHome(qivo::canonical(m_home).native()) {}

// --- rows --------------------------------------------------------------------------------------

int FindingsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

// The pointer goes into m_findings, so a later append (push_back may reallocate) or replace can
// leave it dangling.
const Finding* FindingsList::at(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &findingOf(*m_rows[static_cast<size_t>(row)]);
}

QVariant FindingsList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Entry& entry = *m_rows[static_cast<size_t>(index.row())];
    const Finding& finding = findingOf(entry);
    switch (role) {
        case IdRole:
            return QString::fromStdString(finding.id().text());
        case NameRole:
            return QString::fromStdString(finding.name());
        case PathRole:
            return QString::fromStdString(finding.url().native());
        case LocationRole: {
            // Two passes: e.g. with m_home "/home/a" and canonical "/data/a", "/data/a/x" passes
            // the first unchanged and becomes "~/x" in the second; a path already shortened by the
            // first no longer starts with the canonical home.
            QString text = shortened(finding.url().native(), m_home);
            if (!m_canonicalHome.empty() && m_canonicalHome != m_home)
                text = shortened(text.toStdString(), m_canonicalHome);
            return text;
        }
        case CategoryRole:
            return QString::fromStdString(finding.category());
        case ReasonRole:
            return QString::fromStdString(finding.reason());
        case CautionRole:
            return finding.caution();
        case BlockedRole:
            return finding.blocked();
        case SizeRole:
            return static_cast<qint64>(finding.size());
        case SizeTextRole:
            return QString::fromStdString(bytes(finding.size()));
        case SelectedRole:
            return entry.selected;
        default:
            return {};
    }
}

// The card's delegates bind to these names, so a renamed role must be renamed in QML too.
QHash<int, QByteArray> FindingsList::roleNames() const {
    return {
        {IdRole, "findingId"},      {NameRole, "name"},         {PathRole, "path"},
        {LocationRole, "location"}, {CategoryRole, "category"}, {ReasonRole, "reason"},
        {CautionRole, "caution"},   {BlockedRole, "blocked"},   {SizeRole, "size"},
        {SizeTextRole, "sizeText"}, {SelectedRole, "selected"},
    };
}

QString FindingsList::shortened(const std::string& path, const std::string& home) {
    return QString::fromStdString(path_text::fromHome(path, home));
}

// --- derived values ----------------------------------------------------------------------------

QString FindingsList::totalText() const {
    return QString::fromStdString(bytes(m_total));
}

QString FindingsList::selectedBytesText() const {
    return QString::fromStdString(bytes(m_selectedBytes));
}

// m_categories is keyed by code points, so std::map gives the picker a code-point order. It also
// counts hidden findings, and recount drops categories that no finding has any more.
QStringList FindingsList::categories() const {
    QStringList list{allFindings()};
    for (const auto& [category, count] : m_categories)
        list.push_back(QString::fromUcs4(category.data(), static_cast<qsizetype>(category.size())));
    return list;
}

// --- order and filter --------------------------------------------------------------------------

bool FindingsList::before(const Entry* a, const Entry* b) const {
    // The tie-break is not flipped by m_smallestFirst: equal sizes are always in path order, then
    // in arrival order. Because arrival is unique, two distinct entries never compare equal, which
    // the lower_bound in setSmallestFirst relies on.
    const auto sizeA = findingOf(*a).size();
    const auto sizeB = findingOf(*b).size();
    if (sizeA != sizeB)
        return m_smallestFirst ? sizeA < sizeB : sizeA > sizeB;
    if (a->pathKey != b->pathKey)
        return a->pathKey < b->pathKey;
    return a->arrival < b->arrival;
}

bool FindingsList::passes(const Entry& entry) const {
    return m_filter.isEmpty() || entry.category == m_composedFilter;
}

// --- bookkeeping -------------------------------------------------------------------------------

FindingsList::Entry& FindingsList::add(size_t at) {
    // A known id keeps its flags and arrival and only gets its new index, because replace reorders
    // m_findings. A new id takes its selection from m_selected, so a selection made before the
    // finding arrived applies to it.
    const Finding& finding = m_findings[at];
    std::string id = finding.id().text();
    if (const auto known = m_entries.find(id); known != m_entries.end()) {
        known->second.at = at;
        return known->second;
    }
    const bool selected = m_selected.count(id) > 0;
    Entry& entry =
        m_entries
            .emplace(std::move(id),
                     Entry{at, composed(finding.category()),
                           composed(finding.url().native()).toStdU32String(), m_arrivals++})
            .first->second;
    // passes reads entry.category, so it runs only once the entry is built.
    entry.shown = passes(entry);
    entry.selected = selected;
    return entry;
}

// Adds one new entry's share to the derived values.
void FindingsList::countIn(const Entry& entry) {
    // The total counts every finding, blocked or hidden. The eligible counts take only shown,
    // unblocked entries, matching eligible(), so allSelected means every one of those is selected.
    const Finding& finding = findingOf(entry);
    m_total += finding.size();
    ++m_categories[entry.category.toStdU32String()];
    if (entry.selected) {
        m_selectedBytes += finding.size();
        m_cautionSelected += finding.caution() ? 1 : 0;
    }
    if (entry.shown && !finding.blocked()) {
        ++m_eligible;
        m_eligibleSelected += entry.selected ? 1 : 0;
    }
}

// Recomputes every derived value from the entries (after changes that touch many of them).
void FindingsList::recount() {
    m_total = m_selectedBytes = 0;
    m_cautionSelected = m_eligible = m_eligibleSelected = 0;
    m_categories.clear();
    for (const auto& [id, entry] : m_entries)
        countIn(entry);
}

// Categories are copied without their counts, so a finding that joins an existing category emits
// no categoriesChanged.
FindingsList::Snapshot FindingsList::snapshot() const {
    std::vector<std::u32string> categories;
    for (const auto& [category, count] : m_categories)
        categories.push_back(category);
    return {count(),         findingCount(),  m_total,           std::move(categories),
            selectedCount(), m_selectedBytes, m_cautionSelected, selectable(),
            allSelected()};
}

// Tells only what changed: a streamed finding usually moves the count and the total alone, and
// every notification re-evaluates the screen's bindings to it.
void FindingsList::notify(const Snapshot& old) {
    const Snapshot now = snapshot();
    if (old.count != now.count)
        Q_EMIT countChanged();
    if (old.findingCount != now.findingCount)
        Q_EMIT findingCountChanged();
    if (old.total != now.total)
        Q_EMIT totalChanged();
    if (old.categories != now.categories)
        Q_EMIT categoriesChanged();
    if (old.selectedCount != now.selectedCount || old.selectedBytes != now.selectedBytes ||
        old.cautionSelected != now.cautionSelected || old.selectable != now.selectable ||
        old.allSelected != now.allSelected)
        Q_EMIT selectionChanged();
}

void FindingsList::syncRows() {
    // Removals, from the end so that earlier row numbers stay valid.
    for (int last = count() - 1; last >= 0;) {
        if (m_rows[static_cast<size_t>(last)]->shown) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !m_rows[static_cast<size_t>(first - 1)]->shown)
            --first;
        beginRemoveRows({}, first, last);
        for (int row = first; row <= last; ++row)
            m_rows[static_cast<size_t>(row)]->inRows = false;
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    std::vector<Entry*> added;
    // m_entries is unordered; insertRows sorts what it gets.
    for (auto& [id, entry] : m_entries) {
        if (entry.shown && !entry.inRows)
            added.push_back(&entry);
    }
    insertRows(std::move(added));
}

// Merges the entries into the rows in runs: each run's place is found by a binary search among
// the rows after the previous run, so a batch costs its own size, not the length of the list.
void FindingsList::insertRows(std::vector<Entry*> added) {
    // Needs m_rows already sorted by before, and no entry in `added` may have a row yet.
    if (added.empty())
        return;
    const auto order = [this](const Entry* a, const Entry* b) { return before(a, b); };
    std::sort(added.begin(), added.end(), order);
    auto at = m_rows.begin();
    for (size_t first = 0; first < added.size();) {
        // A run grows while the next entry still goes before the row at `at`. For example, with
        // rows sized [9,5,1] (largest first) and added [7,6,2], the run [7,6] lands at rows 1–2
        // and [2] lands at row 4.
        at = std::upper_bound(at, m_rows.end(), added[first], order);
        size_t end = first + 1;
        while (end < added.size() && (at == m_rows.end() || before(added[end], *at)))
            ++end;
        const int row = static_cast<int>(at - m_rows.begin());
        beginInsertRows({}, row, row + static_cast<int>(end - first) - 1);
        for (size_t i = first; i < end; ++i)
            added[i]->inRows = true;
        // Vector insert invalidates iterators, so `at` is taken from its result and moved past the
        // run.
        at = m_rows.insert(at, added.begin() + static_cast<std::ptrdiff_t>(first),
                           added.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        at += static_cast<std::ptrdiff_t>(end - first);
        first = end;
    }
}

// --- changes ------------------------------------------------------------------------------------

void FindingsList::append(const std::vector<Finding>& findings) {
    // Only the new findings are counted and merged in: a streamed batch never walks the list.
    const Snapshot old = snapshot();
    // An id already known is skipped; add registers each new id at once, so a duplicate inside the
    // same batch is skipped too.
    std::vector<Entry*> added;
    for (const auto& finding : findings) {
        if (m_entries.count(finding.id().text()))
            continue;
        m_findings.push_back(finding);
        Entry& entry = add(m_findings.size() - 1);
        countIn(entry);
        if (entry.shown)
            added.push_back(&entry);
    }
    insertRows(std::move(added));
    notify(old);
}

// The entries the new list no longer holds lose their rows, the ones it gained get theirs.
void FindingsList::replace(std::vector<Finding> findings) {
    // Gone entries are hidden and their rows removed before the entries are erased, because m_rows
    // holds pointers to them. m_findings is replaced before add, which re-points every kept
    // entry's stale index. Gone ids stay in m_selected.
    const Snapshot old = snapshot();
    std::unordered_set<std::string> kept;
    for (const auto& finding : findings)
        kept.insert(finding.id().text());
    std::vector<std::string> gone;
    for (auto& [id, entry] : m_entries) {
        if (!kept.count(id)) {
            gone.push_back(id);
            entry.shown = false;
        }
    }
    syncRows();
    for (const auto& id : gone)
        m_entries.erase(id);
    m_findings = std::move(findings);
    for (size_t at = 0; at < m_findings.size(); ++at)
        add(at);
    syncRows();
    recount();
    notify(old);
}

// Entries without a row take the new selection directly; entries with rows are compared below, so
// that only real flips are signalled.
void FindingsList::setSelected(std::set<std::string> ids) {
    const Snapshot old = snapshot();
    m_selected = std::move(ids);
    for (auto& [id, entry] : m_entries) {
        if (!entry.inRows)
            entry.selected = m_selected.count(id) > 0;
    }
    // Rows whose check box flips, told in runs.
    int first = -1;
    // Consecutive flipped rows are one dataChanged: flips at rows 2, 3, 4 and 7 give two signals,
    // 2–4 and 7–7. flush(row) closes a run at an unflipped row, and flush(count()) closes a
    // trailing one.
    const auto flush = [&](int end) {
        if (first >= 0)
            Q_EMIT dataChanged(index(first), index(end - 1), {SelectedRole});
        first = -1;
    };
    for (int row = 0; row < count(); ++row) {
        Entry* entry = m_rows[static_cast<size_t>(row)];
        const bool selected = m_selected.count(findingOf(*entry).id().text()) > 0;
        if (selected != entry->selected) {
            entry->selected = selected;
            if (first < 0)
                first = row;
        } else {
            flush(row);
        }
    }
    flush(count());
    recount();
    notify(old);
}

void FindingsList::setFilter(const QString& category) {
    // The raw text is compared here, while the composed form is what matching uses.
    if (category == m_filter)
        return;
    const Snapshot old = snapshot();
    m_filter = category;
    m_composedFilter = category.normalized(QString::NormalizationForm_C);
    for (auto& [id, entry] : m_entries)
        entry.shown = passes(entry);
    syncRows();
    recount();
    notify(old);
}

void FindingsList::setSmallestFirst(bool on) {
    if (on == m_smallestFirst)
        return;
    // A new order of the same rows: one layout change, the delegates rebind in place.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The entries behind the persistent indexes (e.g. a view's current item) are recorded before
    // the sort. Afterwards they are found in the new order, and each index is moved to follow its
    // entry.
    const QModelIndexList from = persistentIndexList();
    std::vector<const Entry*> held;
    for (const auto& index : from)
        held.push_back(m_rows[static_cast<size_t>(index.row())]);
    m_smallestFirst = on;
    std::sort(m_rows.begin(), m_rows.end(),
              [this](const Entry* a, const Entry* b) { return before(a, b); });
    QModelIndexList to;
    for (const Entry* entry : held) {
        const auto at =
            std::lower_bound(m_rows.begin(), m_rows.end(), entry,
                             [this](const Entry* a, const Entry* b) { return before(a, b); });
        to.push_back(index(static_cast<int>(at - m_rows.begin())));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- the rules -----------------------------------------------------------------------------------

std::vector<Finding> FindingsList::visible() const {
    std::vector<Finding> result;
    result.reserve(m_rows.size());
    for (const Entry* entry : m_rows)
        result.push_back(findingOf(*entry));
    return result;
}

std::vector<Finding> FindingsList::eligible() const {
    std::vector<Finding> result;
    for (const Entry* entry : m_rows) {
        if (!findingOf(*entry).blocked())
            result.push_back(findingOf(*entry));
    }
    return result;
}

// Starts from the full selection, so selected ids that are hidden, blocked or gone are kept. It
// only computes the set; the state is left unchanged.
std::set<std::string> FindingsList::selectedAfterSelectAll(bool on) const {
    std::set<std::string> ids = m_selected;
    for (const Entry* entry : m_rows) {
        const Finding& finding = findingOf(*entry);
        if (finding.blocked())
            continue;
        if (on) {
            ids.insert(finding.id().text());
        } else {
            ids.erase(finding.id().text());
        }
    }
    return ids;
}

// Walks m_findings rather than the rows, so hidden findings count, and selected ids with no
// finding add nothing.
std::vector<Finding> FindingsList::chosen() const {
    std::vector<Finding> result;
    for (const auto& finding : m_findings) {
        if (m_selected.count(finding.id().text()))
            result.push_back(finding);
    }
    return result;
}

}  // namespace qivo
