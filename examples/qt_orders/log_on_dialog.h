#ifndef EXAMPLES_QT_ORDERS_LOG_ON_DIALOG_H_
#define EXAMPLES_QT_ORDERS_LOG_ON_DIALOG_H_

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dadaz {
class Client;
}

namespace orders {

// The log-on dialog: the application server's host string, the user id and the password.
// "Log on" points the session at the host and calls ERPLogin; the dialog is accepted when the
// server verified the user. A refusal is shown by the host (the server's message) and the
// dialog stays open for another try. The password field is emptied after every attempt.
//
// Widgets by object name, for tests: "host", "user", "password", "logOn", "problem".
class LogOnDialog : public QDialog {
  Q_OBJECT

 public:
  LogOnDialog(dadaz::Client& client, const QString& host, const QString& user, QWidget* parent = nullptr);

  QString Host() const;
  QString User() const;

 private:
  void TryLogOn();

  dadaz::Client& m_Client;
  QLineEdit* m_Host;
  QLineEdit* m_User;
  QLineEdit* m_Password;
  QLabel* m_Problem;
  QPushButton* m_LogOn;
};

}  // namespace orders

#endif  // EXAMPLES_QT_ORDERS_LOG_ON_DIALOG_H_
