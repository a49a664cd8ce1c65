/*
 * Holds a grid's text as rows of strings, one cell per configured column, and serves it to Qt
 * views as a flat table. Rows are filled either by walking a database cursor or by indexing a
 * memory table, and the memory-table path also keeps each row's ID. Every change is bracketed by
 * beginResetModel and endResetModel, so attached views fetch everything again.
 */
#include "app/grid_model.h"

#include "db/mem_table.h"
#include "db/table.h"

namespace tessaro::app {

TGridModel::TGridModel(std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void TGridModel::setColumns(std::vector<GridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    rows_.clear();
    ids_.clear();
    endResetModel();
}

void TGridModel::reload(db::TTable& cursor) {
    beginResetModel();
    rows_.clear();
    ids_.clear();
    // The cursor's record number is saved because the loop below moves the cursor to the end. A
    // saved value of 0 or less is not restored, and the cursor goes back to its first record
    // instead.
    const int here = cursor.recNo();
    const int n = cursor.recordCount();
    // recordCount only sizes the reservation; the rows actually stored are those the loop reaches
    // before eof.
    rows_.reserve(static_cast<std::size_t>(n));
    for ((void)cursor.first(); !cursor.eof(); (void)cursor.next()) {
        QStringList row;
        for (const GridColumn& c : columns_) row << QString::fromStdString(cursor.value(c.field).asString());
        rows_.push_back(std::move(row));
    }
    if (here > 0)
        (void)cursor.setRecNo(here);
    else
        (void)cursor.first();
    endResetModel();
}

void TGridModel::reload(const db::TMemTable& table) {
    beginResetModel();
    rows_.clear();
    ids_.clear();
    for (int r = 0; r < table.recordCount(); ++r) {
        QStringList row;
        for (const GridColumn& c : columns_)
            row << QString::fromStdString(table.value(r, c.field).asString());
        rows_.push_back(std::move(row));
        // ids_ grows together with rows_, so index r in both refers to the same record.
        ids_.push_back(static_cast<int>(table.value(r, "ID").asInt()));
    }
    endResetModel();
}

void TGridModel::clear() {
    beginResetModel();
    rows_.clear();
    ids_.clear();
    endResetModel();
}

QString TGridModel::text(int row, int column) const {
    // An out-of-range row or column yields an empty string rather than failing.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= rows_[row].size())
        return {};
    return rows_[static_cast<std::size_t>(row)][column];
}

int TGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant(columns_[static_cast<std::size_t>(index.column())].align);
    return {};
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns_.size()))
        return columns_[static_cast<std::size_t>(section)].title;
    return {};
}

}  // namespace tessaro::app
