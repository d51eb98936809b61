/*
 * Builds the log-on form and runs one attempt each time the user confirms it. TryLogOn checks the
 * address, stores it as the session's HostString and then calls ERPLogin on the caller's Client,
 * in that order, so the call finds the new server in the session. Success ends the dialog through
 * accept; a malformed address or a refusal leaves the form open with a text in m_Problem.
 */
#include "examples/qt_orders/log_on_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dadaz/client/client.h"
#include "dadaz/common/error_info.h"
#include "dadaz/qt/qt_host.h"
#include "dadaz/qt/qt_text.h"
#include "dadaz/remote/host_string.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace orders {

using namespace dadaz;
using dadaz::qt::FromQString;
using dadaz::qt::ToQString;

LogOnDialog::LogOnDialog(Client& client, const QString& host, const QString& user, QWidget* parent)
    : QDialog(parent), m_Client(client) {
  setWindowTitle(tr("Log on - Orders"));
  m_Host = new QLineEdit(host);
  m_Host->setObjectName(QStringLiteral("host"));
  m_User = new QLineEdit(user);
  m_User->setObjectName(QStringLiteral("user"));
  m_Password = new QLineEdit;
  m_Password->setObjectName(QStringLiteral("password"));
  m_Password->setEchoMode(QLineEdit::Password);
  m_Problem = new QLabel;
  m_Problem->setObjectName(QStringLiteral("problem"));
  // An error description is shown literally: without this, QLabel could take tags in it for rich
  // text.
  m_Problem->setTextFormat(Qt::PlainText);
  m_Problem->setStyleSheet(QStringLiteral("color: #a00000"));

  auto* form = new QFormLayout;
  form->addRow(tr("&Application server:"), m_Host);
  form->addRow(tr("&User:"), m_User);
  form->addRow(tr("&Password:"), m_Password);

  auto* buttons = new QDialogButtonBox;
  m_LogOn = buttons->addButton(tr("&Log on"), QDialogButtonBox::AcceptRole);
  m_LogOn->setObjectName(QStringLiteral("logOn"));
  m_LogOn->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  // Goes to TryLogOn and not to QDialog::accept, so that the button alone cannot close the dialog
  // as accepted.
  connect(buttons, &QDialogButtonBox::accepted, this, &LogOnDialog::TryLogOn);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_Problem);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  if (!host.isEmpty() && !user.isEmpty()) m_Password->setFocus();
}

QString LogOnDialog::Host() const { return m_Host->text().trimmed(); }
QString LogOnDialog::User() const { return m_User->text().trimmed(); }

void LogOnDialog::TryLogOn() {
  m_Problem->clear();
  const String host = FromQString(Host());
  try {
    remote::ParseHostString(host);  // a malformed address is named here, before any call
  } catch (const ErrorInfo& e) {
    m_Problem->setText(ToQString(e.Description()));
    m_Host->setFocus();
    return;
  }
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(host));
  String password = FromQString(m_Password->text());
  // Emptied before the call, so the field is blank whatever the outcome; a malformed address has
  // returned above and keeps the typed password.
  m_Password->clear();
  const auto* qtHost = dynamic_cast<const qt::QtHost*>(&CurrentHost());
  // The count tells afterwards whether the library has already shown a message: 3 before and 3
  // after means nobody told the user, 4 after means a second box would be one too many. With
  // another kind of host the cast gives null and the message below is shown regardless.
  const int shownBefore = qtHost != nullptr ? qtHost->MessagesShown() : 0;
  const bool verified = m_Client.ERPLogin(host, FromQString(User()), password);
  password.assign(password.size(), u'\0');  // the typed password stays nowhere after the attempt
  if (verified) {
    accept();
    return;
  }
  m_Problem->setText(tr("The log-on was refused."));
  // A server that says only "not verified" (a wrong password, an unknown user: the same answer
  // for both) leaves the message to the program; a failed call has been shown by the library.
  if (qtHost == nullptr || qtHost->MessagesShown() == shownBefore) {
    CurrentHost().ShowMessage(u"The user id or the password is wrong.", 48, u"Log on");
  }
  m_Password->setFocus();
}

}  // namespace orders
