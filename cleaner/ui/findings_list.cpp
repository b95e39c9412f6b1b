#include "cleaner/ui/findings_list.h"

#include <algorithm>

#include "core/helpers.h"
#include "platform/file_viewer.h"
#include "platform/path_text.h"

namespace qivo {

namespace {

QString composed(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

QString allFindings() {
    return CleanerModel::tr("All findings");
}

}  // namespace

FindingsList::FindingsList(QObject* parent) : QAbstractListModel(parent) {}

void FindingsList::setModel(CleanerModel* model) {
    if (model == m_model)
        return;
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (model) {
        m_connections = {
            connect(model, &CleanerModel::findingAppended, this, &FindingsList::onFindingAppended),
            connect(model, &CleanerModel::findingsChanged, this, &FindingsList::onFindingsChanged),
            connect(model, &CleanerModel::selectedChanged, this, &FindingsList::onSelectedChanged),
            connect(model, &CleanerModel::categoryChanged, this, &FindingsList::onFilterChanged),
            connect(model, &CleanerModel::smallestFirstChanged, this,
                    &FindingsList::onOrderChanged),
            connect(model, &QObject::destroyed, this, [this] { setModel(nullptr); }),
        };
    }
    rebuild();
    Q_EMIT modelChanged();
}

// --- rows --------------------------------------------------------------------------------------

int FindingsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

const Finding* FindingsList::at(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &m_rows[static_cast<size_t>(row)]->finding;
}

QVariant FindingsList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Entry& entry = *m_rows[static_cast<size_t>(index.row())];
    const Finding& finding = entry.finding;
    switch (role) {
        case IdRole:
            return QString::fromStdString(finding.id().text());
        case NameRole:
            return QString::fromStdString(finding.name());
        case PathRole:
            return QString::fromStdString(finding.url().native());
        case LocationRole: {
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

QHash<int, QByteArray> FindingsList::roleNames() const {
    return {
        {IdRole, "findingId"},      {NameRole, "name"},         {PathRole, "path"},
        {LocationRole, "location"}, {CategoryRole, "category"}, {ReasonRole, "reason"},
        {CautionRole, "caution"},   {BlockedRole, "blocked"},   {SizeRole, "size"},
        {SizeTextRole, "sizeText"}, {SelectedRole, "selected"},
    };
}

void FindingsList::reveal(int row) const {
    if (const Finding* finding = at(row))
        platform::fileViewer().reveal(finding->url().native());
}

QString FindingsList::shortened(const std::string& path, const std::string& home) {
    // Only a whole leading home folder: "/home/al" must not shorten "/home/alex/…".
    const std::string_view base = path_text::withoutTrailingSlashes(home);
    if (base.empty() || base == "/" || !path.starts_with(base))
        return QString::fromStdString(path);
    const std::string_view rest = std::string_view(path).substr(base.size());
    if (!rest.empty() && rest.front() != '/')
        return QString::fromStdString(path);
    return QStringLiteral("~") +
           QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
}

// --- derived values ----------------------------------------------------------------------------

QString FindingsList::totalText() const {
    return QString::fromStdString(bytes(m_total));
}

QString FindingsList::selectedBytesText() const {
    return QString::fromStdString(bytes(m_selectedBytes));
}

QStringList FindingsList::categories() const {
    QStringList list{allFindings()};
    for (const auto& [category, count] : m_categories)
        list.push_back(QString::fromUcs4(category.data(), static_cast<qsizetype>(category.size())));
    return list;
}

// --- order and filter --------------------------------------------------------------------------

bool FindingsList::before(const Entry* a, const Entry* b) const {
    const auto sizeA = a->finding.size();
    const auto sizeB = b->finding.size();
    if (sizeA != sizeB)
        return m_smallestFirst ? sizeA < sizeB : sizeA > sizeB;
    if (a->pathKey != b->pathKey)
        return a->pathKey < b->pathKey;
    return a->arrival < b->arrival;
}

bool FindingsList::passes(const Entry& entry) const {
    return m_filter.isNull() || entry.category == m_filter;
}

// --- bookkeeping -------------------------------------------------------------------------------

FindingsList::Entry& FindingsList::add(const Finding& finding) {
    std::string id = finding.id().text();
    if (const auto known = m_entries.find(id); known != m_entries.end())
        return known->second;
    const bool selected = m_selected.count(id) > 0;
    Entry& entry =
        m_entries
            .emplace(std::move(id),
                     Entry{finding, composed(finding.category()),
                           composed(finding.url().native()).toStdU32String(), m_arrivals++})
            .first->second;
    entry.shown = passes(entry);
    entry.selected = selected;
    return entry;
}

// Recomputes every derived value from the entries (after changes that touch many of them).
void FindingsList::recount() {
    m_total = m_selectedBytes = 0;
    m_cautionSelected = m_eligible = m_eligibleSelected = 0;
    m_categories.clear();
    for (const auto& [id, entry] : m_entries) {
        m_total += entry.finding.size();
        ++m_categories[entry.category.toStdU32String()];
        if (entry.selected) {
            m_selectedBytes += entry.finding.size();
            m_cautionSelected += entry.finding.caution() ? 1 : 0;
        }
        if (entry.shown && !entry.finding.blocked()) {
            ++m_eligible;
            m_eligibleSelected += entry.selected ? 1 : 0;
        }
    }
}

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

    // Insertions: the new rows in order, merged in runs between the existing ones.
    std::vector<Entry*> added;
    for (auto& [id, entry] : m_entries) {
        if (entry.shown && !entry.inRows)
            added.push_back(&entry);
    }
    if (added.empty())
        return;
    std::sort(added.begin(), added.end(),
              [this](const Entry* a, const Entry* b) { return before(a, b); });
    size_t at = 0;
    for (size_t first = 0; first < added.size();) {
        while (at < m_rows.size() && before(m_rows[at], added[first]))
            ++at;
        size_t end = first + 1;
        while (end < added.size() && (at == m_rows.size() || before(added[end], m_rows[at])))
            ++end;
        const int row = static_cast<int>(at);
        beginInsertRows({}, row, row + static_cast<int>(end - first) - 1);
        for (size_t i = first; i < end; ++i)
            added[i]->inRows = true;
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), added.begin() + first,
                      added.begin() + end);
        endInsertRows();
        at += end - first;
        first = end;
    }
}

// --- following the model -----------------------------------------------------------------------

void FindingsList::rebuild() {
    const Snapshot old = snapshot();
    beginResetModel();
    m_entries.clear();
    m_rows.clear();
    m_selected.clear();
    m_appendPending = false;
    m_filter = QString();
    m_smallestFirst = false;
    m_home = fm().homeFolder();
    m_canonicalHome = qivo::canonical(m_home).native();
    if (m_model) {
        if (m_model->category() != allFindings())
            m_filter = m_model->category().normalized(QString::NormalizationForm_C);
        m_smallestFirst = m_model->smallestFirst();
        m_selected = m_model->selected();
        for (const auto& finding : m_model->findings()) {
            Entry& entry = add(finding);
            if (entry.shown) {
                entry.inRows = true;
                m_rows.push_back(&entry);
            }
        }
        std::sort(m_rows.begin(), m_rows.end(),
                  [this](const Entry* a, const Entry* b) { return before(a, b); });
    }
    recount();
    endResetModel();
    notify(old);
    Q_EMIT categoriesChanged();
}

// A streamed finding: one entry, at most one row, and the sums moved by its own values.
void FindingsList::onFindingAppended() {
    // The findingsChanged that follows this append is accounted for here.
    m_appendPending = true;
    if (!m_model || m_model->findings().empty())
        return;
    const Snapshot old = snapshot();
    const Finding& finding = m_model->findings().back();
    if (m_entries.count(finding.id().text()))
        return;
    Entry& entry = add(finding);
    m_total += finding.size();
    ++m_categories[entry.category.toStdU32String()];
    if (entry.selected) {
        m_selectedBytes += finding.size();
        m_cautionSelected += finding.caution() ? 1 : 0;
    }
    if (entry.shown) {
        if (!finding.blocked()) {
            ++m_eligible;
            m_eligibleSelected += entry.selected ? 1 : 0;
        }
        const auto at =
            std::upper_bound(m_rows.begin(), m_rows.end(), &entry,
                             [this](const Entry* a, const Entry* b) { return before(a, b); });
        const int row = static_cast<int>(at - m_rows.begin());
        beginInsertRows({}, row, row);
        entry.inRows = true;
        m_rows.insert(at, &entry);
        endInsertRows();
    }
    notify(old);
}

// The model replaced its list (a new scan, the sorted report, a move to Trash): the entries it
// no longer holds lose their rows, the ones it gained get theirs. An id always names the same
// finding, so the rows that stay keep their order and their delegates.
void FindingsList::onFindingsChanged() {
    if (std::exchange(m_appendPending, false) || !m_model)
        return;
    const Snapshot old = snapshot();
    std::unordered_map<std::string, const Finding*> current;
    for (const auto& finding : m_model->findings())
        current.emplace(finding.id().text(), &finding);
    std::vector<std::string> gone;
    for (auto& [id, entry] : m_entries) {
        if (!current.count(id)) {
            gone.push_back(id);
            entry.shown = false;
        }
    }
    syncRows();
    for (const auto& id : gone)
        m_entries.erase(id);
    for (const auto& finding : m_model->findings())
        add(finding);
    syncRows();
    recount();
    notify(old);
}

void FindingsList::onSelectedChanged() {
    if (!m_model)
        return;
    const Snapshot old = snapshot();
    m_selected = m_model->selected();
    for (auto& [id, entry] : m_entries) {
        if (!entry.inRows)
            entry.selected = m_selected.count(id) > 0;
    }
    // Rows whose check box flips, told in runs.
    int first = -1;
    const auto flush = [&](int end) {
        if (first >= 0)
            Q_EMIT dataChanged(index(first), index(end - 1), {SelectedRole});
        first = -1;
    };
    for (int row = 0; row < count(); ++row) {
        Entry* entry = m_rows[static_cast<size_t>(row)];
        const bool selected = m_selected.count(entry->finding.id().text()) > 0;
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

void FindingsList::onFilterChanged() {
    if (!m_model)
        return;
    const QString category = m_model->category() == allFindings()
                                 ? QString()
                                 : m_model->category().normalized(QString::NormalizationForm_C);
    if (category == m_filter && category.isNull() == m_filter.isNull())
        return;
    const Snapshot old = snapshot();
    m_filter = category;
    for (auto& [id, entry] : m_entries)
        entry.shown = passes(entry);
    syncRows();
    recount();
    notify(old);
}

void FindingsList::onOrderChanged() {
    if (!m_model || m_model->smallestFirst() == m_smallestFirst)
        return;
    // A new order of the same rows: one layout change, the delegates rebind in place.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<const Entry*> held;
    for (const auto& index : from)
        held.push_back(m_rows[static_cast<size_t>(index.row())]);
    m_smallestFirst = m_model->smallestFirst();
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

}  // namespace qivo
