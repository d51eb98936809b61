#ifndef EXAMPLES_QT_ORDERS_STATUS_DELEGATE_H_
#define EXAMPLES_QT_ORDERS_STATUS_DELEGATE_H_

#include <QStyledItemDelegate>

namespace orders {

// Edits an order's STATUS with a list of the statuses the order server accepts, so that no
// status the server would refuse can be typed.
class StatusDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace orders

#endif  // EXAMPLES_QT_ORDERS_STATUS_DELEGATE_H_
