#include "gui_qt/row_model.hpp"

namespace pondrel::gui_qt {

RowListModel::RowListModel(QList<QByteArray> fields, QObject* parent)
    : QAbstractListModel(parent), fields_(std::move(fields)) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  const int field = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= rows_.size() || field < 0 || field >= fields_.size()) return {};
  return rows_[index.row()].value(QString::fromLatin1(fields_[field]));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < fields_.size(); ++i) names.insert(Qt::UserRole + i, fields_[i]);
  return names;
}

void RowListModel::set_rows(QList<QVariantMap> rows) {
  const auto old_count = rows_.size();
  const auto kept = std::min(old_count, rows.size());
  for (qsizetype i = 0; i < kept; ++i) {
    if (rows_[i] == rows[i]) continue;
    rows_[i] = rows[i];
    Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
  }
  if (rows.size() > old_count) {
    beginInsertRows({}, static_cast<int>(old_count), static_cast<int>(rows.size() - 1));
    for (auto i = old_count; i < rows.size(); ++i) rows_.append(rows[i]);
    endInsertRows();
  } else if (rows.size() < old_count) {
    beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(old_count - 1));
    rows_.resize(rows.size());
    endRemoveRows();
  }
  if (rows_.size() != old_count) Q_EMIT countChanged();
}

}  // namespace pondrel::gui_qt
