#include "appserver/options.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace dadaz::appserver {

namespace {

double Number(const std::string& option, const std::string& text, double low, double high) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high) {
    throw std::invalid_argument(option + ": expected a number from " + std::to_string(static_cast<long long>(low)) +
                                " to " + std::to_string(static_cast<long long>(high)) + ", got \"" + text + "\"");
  }
  return value;
}

std::chrono::milliseconds Seconds(const std::string& option, const std::string& text) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(Number(option, text, 0, 1e7) * 1000)));
}

}  // namespace

const char* UsageText() {
  return "usage: dadaz-appserver [options]\n"
         "Serves the server object classes of its plugins to remote clients over gRPC.\n"
         "  --listen HOST:PORT        address to listen on (default 127.0.0.1:48100; port 0: any free port)\n"
         "  --plugin LIB.so           load server object classes from a plugin (repeatable)\n"
         "  --tls-cert FILE           PEM certificate chain: serve TLS (with --tls-key)\n"
         "  --tls-key FILE            PEM private key of the certificate\n"
         "  --max-message-bytes N     largest message received or sent (default 67108864)\n"
         "  --lease SECONDS           release an object not called for this long (default 1800; 0: never)\n"
         "  --max-objects N           objects held at once (default 4096)\n"
         "  --shutdown-grace SECONDS  on SIGTERM, time for calls under way to finish (default 30)\n"
         "  --help                    this text\n"
         "Prints \"listening on HOST:PORT\" once it serves; logs one line per failed call to standard error.\n";
}

ProgramOptions ParseOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool inlineValue = false;
    if (option.rfind("--", 0) == 0) {
      const size_t eq = option.find('=');
      if (eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
        inlineValue = true;
      }
    }
    if (option == "--help" || option == "-h") {
      options.Help = true;
      continue;
    }
    auto next = [&]() -> const std::string& {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
        value = args[++i];
      }
      return value;
    };
    if (option == "--listen") {
      options.Server.Listen = next();
      SplitListenAddress(options.Server.Listen);
    } else if (option == "--plugin") {
      options.Plugins.push_back(next());
    } else if (option == "--tls-cert") {
      options.Server.TlsCertFile = next();
    } else if (option == "--tls-key") {
      options.Server.TlsKeyFile = next();
    } else if (option == "--max-message-bytes") {
      options.Server.MaxMessageBytes = static_cast<int>(Number(option, next(), 1024, std::numeric_limits<int>::max()));
    } else if (option == "--lease") {
      options.Server.Objects.Lease = Seconds(option, next());
    } else if (option == "--max-objects") {
      options.Server.Objects.MaxObjects = static_cast<size_t>(Number(option, next(), 1, 1e6));
    } else if (option == "--shutdown-grace") {
      options.ShutdownGrace = Seconds(option, next());
    } else {
      throw std::invalid_argument("unknown option " + args[i] + " (see --help)");
    }
  }
  if (options.Server.TlsCertFile.empty() != options.Server.TlsKeyFile.empty()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  return options;
}

}  // namespace dadaz::appserver
