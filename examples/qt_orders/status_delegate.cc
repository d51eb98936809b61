/*
 * Edits a status cell through a combo box that is filled from the model when editing starts and
 * written back as text under the edit role.
 */
#include "examples/qt_orders/status_delegate.h"

#include <QComboBox>

namespace orders {

QWidget* StatusDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("statusEditor"));
  box->addItems(
      {QStringLiteral("OPEN"), QStringLiteral("SHIPPED"), QStringLiteral("INVOICED"), QStringLiteral("CANCELLED")});
  // A pick is an edit: it goes to the model at once.
  connect(box, &QComboBox::activated, this, [this, box] {
    // The commit has to come before the close, because the value is read from the box while it is
    // still open.
    emit const_cast<StatusDelegate*>(this)->commitData(box);
    emit const_cast<StatusDelegate*>(this)->closeEditor(box);
  });
  return box;
}

void StatusDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = static_cast<QComboBox*>(editor);
  // A text outside the list matches no entry, so the box stays on its first one, OPEN.
  box->setCurrentText(index.data(Qt::EditRole).toString());
}

void StatusDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace orders
