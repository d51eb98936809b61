// dadaz-orders: the order browser. Logs the user on to an application server, shows the demo
// order server's orders in a grid that pages blocks in as it scrolls, finds, and edits and saves
// an order's status. Run it against the shipped server:
//
//   dadaz user add --db /tmp/private.db alice && dadaz user grant --db /tmp/private.db alice SALES.VIEW SALES.EDIT
//   dadaz appserver --db /tmp/private.db &          # listening on 127.0.0.1:48100
//   dadaz-orders --host grpc://127.0.0.1:48100 --user alice
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "dadaz/client/client.h"
#include "dadaz/qt/qt_host.h"
#include "dadaz/services/host.h"
#include "dadaz/version.h"
#include "examples/qt_orders/log_on_dialog.h"
#include "examples/qt_orders/order_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options (-platform, -style, ...) out of argv
  QApplication::setApplicationName(QStringLiteral("dadaz-orders"));
  QApplication::setApplicationVersion(QStringLiteral(DADAZ_VERSION_STRING));

  CLI::App cli{"dadaz-orders: browse, find and edit the orders of an application server"};
  std::string host = "grpc://127.0.0.1:48100";
  const char* login = std::getenv("USER");
  std::string user = login != nullptr ? login : "";
  int blockSize = 2000;
  cli.add_option("--host", host, "the application server (grpc://HOST:PORT or grpcs://HOST:PORT)")->capture_default_str();
  cli.add_option("--user", user, "the user id the log-on dialog starts with")->capture_default_str();
  cli.add_option("--block-size", blockSize, "rows per block asked of the order server")
      ->check(CLI::Range(1, 20000))
      ->capture_default_str();
  cli.set_version_flag("--version", DADAZ_VERSION_STRING);
  cli.footer("The password is asked in the log-on dialog, never on the command line.");
  CLI11_PARSE(cli, argc, argv);

  dadaz::SetHost(std::make_shared<dadaz::qt::QtHost>());
  dadaz::Client& client = dadaz::Client::Global();
  orders::LogOnDialog logOn(client, QString::fromStdString(host), QString::fromStdString(user));
  if (logOn.exec() != QDialog::Accepted) return 1;
  orders::OrderWindow window(client, blockSize);
  if (!window.Open()) return 1;
  window.show();
  const int status = QApplication::exec();
  dadaz::SetHost(nullptr);  // the Qt host goes before the application does
  return status;
}
