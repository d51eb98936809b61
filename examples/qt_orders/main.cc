// dadaz-orders: the order browser. Logs the user on to an application server, shows the demo
// order server's orders in a grid that pages blocks in as it scrolls, finds, and edits and saves
// an order's status. Run it against the shipped server:
//
//   dadaz user add --db /tmp/private.db alice && dadaz user grant --db /tmp/private.db alice SALES.VIEW SALES.EDIT
//   dadaz appserver --db /tmp/private.db &          # listening on 127.0.0.1:48100
//   dadaz-orders --host grpc://127.0.0.1:48100 --user alice
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dadaz/client/client.h"
#include "dadaz/qt/qt_host.h"
#include "dadaz/services/host.h"
#include "dadaz/services/log_output.h"
#include "dadaz/version.h"
#include "examples/qt_orders/log_on_dialog.h"
#include "examples/qt_orders/order_window.h"

int main(int argc, char** argv) {
  // The options are read before Qt starts, so that --help and --version need no display; Qt's
  // own options (-platform, -style, ...) pass through to QApplication.
  CLI::App cli{"dadaz-orders: browse, find and edit the orders of an application server"};
  std::string host = "grpc://127.0.0.1:48100";
  const char* login = std::getenv("USER");
  std::string user = login != nullptr ? login : "";
  int blockSize = 2000;
  cli.add_option("--host", host, "the application server (grpc://HOST:PORT or grpcs://HOST:PORT)")
      ->capture_default_str();
  cli.add_option("--user", user, "the user id the log-on dialog starts with (default: $USER)");
  cli.add_option("--block-size", blockSize, "rows per block asked of the order server")
      ->check(CLI::Range(1, 20000))
      ->capture_default_str();
  cli.set_version_flag("--version", DADAZ_VERSION_STRING);
  cli.footer(
      "The password is asked in the log-on dialog, never on the command line. Qt's own options "
      "(-platform NAME, -style NAME, ...) are taken as well.\nExit status: 0 closed normally; 1 the log-on "
      "was cancelled or the orders cannot be shown; 2 the command line is wrong.");
  cli.allow_extras();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }

  // Without a display Qt would abort; say what is missing instead.
  bool platformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  for (int i = 1; i < argc; ++i)
    platformGiven |= std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
  if (!platformGiven && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    dadaz::WriteStandardErrorLine("dadaz-orders",
                                  "no display: set DISPLAY (or WAYLAND_DISPLAY), or give -platform NAME");
    return 1;
  }
  QApplication app(argc, argv);  // takes Qt's options out of its arguments
  QApplication::setApplicationName(QStringLiteral("dadaz-orders"));
  QApplication::setApplicationVersion(QStringLiteral(DADAZ_VERSION_STRING));
  // What neither this program nor Qt took is a mistake on the command line.
  const QStringList left = QCoreApplication::arguments().mid(1);
  for (const std::string& extra : cli.remaining()) {
    if (left.contains(QString::fromStdString(extra))) {
      // The argument is outside text: written as one line without its control characters.
      dadaz::WriteStandardErrorLine("dadaz-orders", "unknown option or argument '" + extra + "'");
      std::fputs(cli.help().c_str(), stderr);
      return 2;
    }
  }

  dadaz::SetHost(std::make_shared<dadaz::qt::QtHost>());
  dadaz::Client& client = dadaz::Client::Global();
  int status = 1;
  {
    orders::LogOnDialog logOn(client, QString::fromStdString(host), QString::fromStdString(user));
    if (logOn.exec() == QDialog::Accepted) {
      orders::OrderWindow window(client, blockSize);
      if (window.Open()) {
        window.show();
        status = QApplication::exec();
      }
    }
  }
  dadaz::SetHost(nullptr);  // the Qt host goes before the application does
  return status;
}
