// The row model changes rows in place: unchanged rows signal nothing, a
// changed row only dataChanged, and rows come and go at the end.
#include <QSignalSpy>

#include "gui_qt/qt_host.hpp"
#include "gui_qt/row_model.hpp"

namespace pondrel::gui_qt {
namespace {

QVariantMap row(const char* key, const char* label) { return {{"key", key}, {"label", label}}; }

TEST(RowListModel, UpdatesRowsInPlace) {
  testing::ensure_app();
  RowListModel model({"key", "label"});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  model.set_rows({row("a", "A"), row("b", "B")});
  EXPECT_EQ(inserted.size(), 1);
  model.set_rows({row("a", "A"), row("b", "B")});
  EXPECT_EQ(changed.size(), 0);
  model.set_rows({row("a", "A"), row("b", "B2"), row("c", "C")});
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(inserted.size(), 2);
  model.set_rows({row("a", "A")});
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 1).toString(), "A");
  EXPECT_EQ(model.roleNames().value(Qt::UserRole), "key");
}

}  // namespace
}  // namespace pondrel::gui_qt
