/*
 * Keeps a list of rows that mirrors the source model's files and tells views each change as
 * narrowly as it can. On every filesChanged, follow() first tries a pure append; otherwise it
 * removes rows whose ids left, then moves and inserts until the ids stand in the source's order,
 * and finally compares each row's shown fields to emit dataChanged with only the roles that
 * differ.
 */
#include "converter/ui/file_rows_model.h"

#include <algorithm>
#include <unordered_set>

#include "converter/ui/texts.h"

namespace qivo {

namespace {

using IdSet = std::unordered_set<Uuid, UuidHash>;

IdSet idsOf(const std::vector<ConversionFile>& rows) {
    IdSet ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.insert(row.id);
    return ids;
}

}  // namespace

FileRowsModel::FileRowsModel(QObject* parent) : QAbstractListModel(parent) {}

FileRowsModel::FileRowsModel(ConverterModel* source, QObject* parent) : QAbstractListModel(parent) {
    setSource(source);
}

void FileRowsModel::setSource(ConverterModel* source) {
    if (source == m_source)
        return;
    // The old connection is cut first, so a previous source can no longer drive this model.
    QObject::disconnect(m_connection);
    m_source = source;
    if (m_source) {
        m_connection =
            connect(m_source, &ConverterModel::filesChanged, this, &FileRowsModel::follow);
    }
    // Runs at once, so the rows match the new source right away, or empty out when it is null.
    follow();
    Q_EMIT sourceChanged();
}

void FileRowsModel::follow() {
    // With no source the target is this empty list, so follow removes every row.
    static const std::vector<ConversionFile> none;
    const std::vector<ConversionFile>& next = m_source ? m_source->files() : none;
    // Remembered so countChanged is emitted only when the number of rows really changed, not on
    // content-only updates.
    const int before = count();
    if (!appended(next)) {
        removeMissing(next);
        placeInOrder(next);
    }
    updateContents(next);
    if (count() != before)
        Q_EMIT countChanged();
}

bool FileRowsModel::appended(const std::vector<ConversionFile>& next) {
    // The common case of files being added: the rows shown so far lead the new list.
    if (next.size() < m_rows.size())
        return false;
    // Example: shown [A,B] with next [A,B,C] inserts C as row 2; equal ids also return true,
    // leaving only content updates.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id != next[i].id)
            return false;
    }
    if (next.size() > m_rows.size()) {
        beginInsertRows({}, count(), static_cast<int>(next.size()) - 1);
        m_rows.insert(m_rows.end(), next.begin() + count(), next.end());
        endInsertRows();
    }
    return true;
}

void FileRowsModel::removeMissing(const std::vector<ConversionFile>& next) {
    const IdSet kept = idsOf(next);
    // From the end, one signal per run of neighbouring rows that left.
    int i = count() - 1;
    while (i >= 0) {
        if (kept.count(m_rows[static_cast<size_t>(i)].id)) {
            --i;
            continue;
        }
        const int last = i;
        // Walks back over neighbouring rows that also left, so i..last goes in one signal; shown
        // [A,B,C,D] keeping A and D removes rows 1 to 2 at once.
        while (i > 0 && !kept.count(m_rows[static_cast<size_t>(i - 1)].id))
            --i;
        beginRemoveRows({}, i, last);
        m_rows.erase(m_rows.begin() + i, m_rows.begin() + last + 1);
        endRemoveRows();
        // Row i-1 was found kept, so the scan resumes from it; rows above are already checked.
        --i;
    }
}

void FileRowsModel::placeInOrder(const std::vector<ConversionFile>& next) {
    // Every row left here is also in `next`; rows still missing are new.
    IdSet present = idsOf(m_rows);
    // Rows before i already match next's ids, so a misplaced id can only be found further down.
    for (size_t i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].id == next[i].id)
            continue;
        const int to = static_cast<int>(i);
        if (present.count(next[i].id)) {
            const auto found =
                std::find_if(m_rows.begin() + to, m_rows.end(),
                             [&](const ConversionFile& row) { return row.id == next[i].id; });
            const int from = static_cast<int>(found - m_rows.begin());
            // The row moves up from `from` to `to`; shown [A,B,C] with next [C,A,B] moves C from
            // row 2 to row 0.
            beginMoveRows({}, from, from, {}, to);
            ConversionFile row = std::move(*found);
            m_rows.erase(found);
            m_rows.insert(m_rows.begin() + to, std::move(row));
            endMoveRows();
            continue;
        }
        // An id not shown yet starts a run of new ids inserted with one signal; shown [A] with
        // next [B,C,A] inserts rows 0 to 1.
        size_t end = i + 1;
        while (end < next.size() && !present.count(next[end].id))
            ++end;
        beginInsertRows({}, to, static_cast<int>(end) - 1);
        m_rows.insert(m_rows.begin() + to, next.begin() + to, next.begin() + end);
        endInsertRows();
        for (size_t j = i; j < end; ++j)
            present.insert(next[j].id);
        // Skips past the inserted run; the loop's ++i continues at the first id after it.
        i = end - 1;
    }
}

void FileRowsModel::updateContents(const std::vector<ConversionFile>& next) {
    for (size_t i = 0; i < next.size(); ++i) {
        // By now m_rows holds next's ids in next's order, so both lists have the same length and
        // index i is in range.
        ConversionFile& row = m_rows[i];
        const ConversionFile& fresh = next[i];
        QList<int> roles;
        if (row.state != fresh.state)
            roles << StatusRole << ConvertingRole;
        if (row.outputs != fresh.outputs) {
            roles << OutputsRole;
            if (row.outputs.empty() != fresh.outputs.empty())
                roles << HasOutputsRole;
        }
        if (row.saved() != fresh.saved())
            roles << SavedRole;
        if (roles.isEmpty())
            continue;
        // The stored row is refreshed only when a shown field differs, and one dataChanged names
        // just those roles.
        row = fresh;
        const QModelIndex at = index(static_cast<int>(i));
        Q_EMIT dataChanged(at, at, roles);
    }
}

int FileRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant FileRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversionFile& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
        case FileIdRole:
            return QString::fromStdString(row.id.upperText());
        case Qt::DisplayRole:
        case NameRole:
            return qt(row.url.filename());
        case PathRole:
            return qt(row.url);
        case FolderRole:
            return inputFolderText(row.url);
        case StatusRole:
            return rowStatusText(row.state);
        case ConvertingRole:
            return row.state.kind == RowState::converting;
        case OutputsRole: {
            QStringList outputs;
            for (const auto& output : row.outputs)
                outputs.push_back(qt(output));
            return outputs;
        }
        case HasOutputsRole:
            return !row.outputs.empty();
        case SavedRole:
            return row.saved();
        default:
            return {};
    }
}

QHash<int, QByteArray> FileRowsModel::roleNames() const {
    return {{FileIdRole, "fileId"},         {PathRole, "path"},     {NameRole, "name"},
            {FolderRole, "folder"},         {StatusRole, "status"}, {OutputsRole, "outputs"},
            {HasOutputsRole, "hasOutputs"}, {SavedRole, "saved"},   {ConvertingRole, "converting"}};
}

}  // namespace qivo
