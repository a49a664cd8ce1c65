// The rows a grid of the main window shows, read from a table cursor or a lookup file: a plain table
// model of texts. The window reads the rows (reload) whenever the cursor's view changed; row i of the
// grid is record i + 1 of the cursor's view (or row i of the lookup file's rows as listed).
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

namespace tessaro::db {
class TTable;
class TMemTable;
}  // namespace tessaro::db

namespace tessaro::app {

struct GridColumn {
    const char* field;  // the cursor's field name ("WKN", "loName")
    QString title;
    int width = 60;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

class TGridModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit TGridModel(std::vector<GridColumn> columns, QObject* parent = nullptr);

    // Every record of the cursor's view, in its order; the cursor stays on its record.
    void reload(db::TTable& cursor);
    // Every row of a lookup file; ids() gives each row's "ID".
    void reload(const db::TMemTable& table);
    void clear();
    void setColumns(std::vector<GridColumn> columns);
    [[nodiscard]] const std::vector<GridColumn>& columns() const { return columns_; }
    [[nodiscard]] const std::vector<int>& ids() const { return ids_; }
    [[nodiscard]] QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<GridColumn> columns_;
    std::vector<QStringList> rows_;
    std::vector<int> ids_;
};

}  // namespace tessaro::app
