#pragma once
// A list model of plain rows (one QVariantMap per row, one role per field)
// for the window's repeated children. set_rows changes rows in place: a row
// that is the same stays untouched, a changed one only signals dataChanged,
// and rows are added or removed at the end. A reset on every status refresh
// (300 ms) would destroy the delegates and so cancel a tile drag.
//
// A caller may rely on: roles are the field names given at construction, in
// that order; rows() reads back what was last set.
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace pondrel::gui_qt {

class RowListModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  RowListModel(QList<QByteArray> fields, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void set_rows(QList<QVariantMap> rows);
  const QList<QVariantMap>& rows() const { return rows_; }

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QByteArray> fields_;
  QList<QVariantMap> rows_;
};

}  // namespace pondrel::gui_qt
