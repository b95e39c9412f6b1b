#pragma once

// The Converter's input rows as a list model for the screen. It follows ConverterModel::files()
// and tells views exactly what changed: rows inserted, removed or moved, or one row's status,
// results or saved mark, so a long list keeps its delegates while a run updates one row at a
// time.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <vector>

#include "converter/ui/converter_model.h"

namespace qivo {

class FileRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qivo::ConverterModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        FileIdRole = Qt::UserRole + 1,
        PathRole,     // the input file as the user gave it
        NameRole,     // its last path component
        FolderRole,   // the folder it lies in, as shown (inputFolderText)
        StatusRole,   // the row's status line
        OutputsRole,  // result files (list of paths)
        HasOutputsRole,
        SavedRole,
        ConvertingRole,  // its conversion is running (ConverterModel.rowProgress is its own)
    };
    Q_ENUM(Role)

    explicit FileRowsModel(QObject* parent = nullptr);
    explicit FileRowsModel(ConverterModel* source, QObject* parent = nullptr);

    ConverterModel* source() const { return m_source; }
    void setSource(ConverterModel* source);
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();
    void countChanged();

private:
    // Brings m_rows in line with the source's rows with the fewest structural changes.
    void follow();
    // Handles a list that only grew at its end; false when it changed otherwise.
    bool appended(const std::vector<ConversionFile>& next);
    void removeMissing(const std::vector<ConversionFile>& next);
    void placeInOrder(const std::vector<ConversionFile>& next);
    void updateContents(const std::vector<ConversionFile>& next);

    QPointer<ConverterModel> m_source;
    QMetaObject::Connection m_connection;
    std::vector<ConversionFile> m_rows;  // what the views currently see
};

}  // namespace qivo
