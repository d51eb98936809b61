#include "appserver/app_server.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace dadaz::appserver {

namespace {

std::string ReadFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::shared_ptr<grpc::ServerCredentials> Credentials(const ServerOptions& options) {
  if (options.TlsCertFile.empty() && options.TlsKeyFile.empty()) return grpc::InsecureServerCredentials();
  if (options.TlsCertFile.empty() || options.TlsKeyFile.empty()) {
    throw std::runtime_error("TLS needs both a certificate file and a key file");
  }
  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({ReadFile(options.TlsKeyFile, "TLS key"), ReadFile(options.TlsCertFile, "TLS certificate")});
  return grpc::SslServerCredentials(ssl);
}

}  // namespace

std::pair<std::string, int> SplitListenAddress(const std::string& address) {
  std::string host;
  std::string port;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos) throw std::invalid_argument("unclosed [ in " + address);
    host = address.substr(0, close + 1);
    if (close + 1 < address.size()) {
      if (address[close + 1] != ':') throw std::invalid_argument("expected :port after ] in " + address);
      port = address.substr(close + 2);
    }
  } else {
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos && address.find(':') != colon) {
      throw std::invalid_argument("an IPv6 address needs brackets: " + address);
    }
    host = address.substr(0, colon);
    if (colon != std::string::npos) port = address.substr(colon + 1);
  }
  if (host.empty() || host == "[]") throw std::invalid_argument("no host in " + address);
  if (port.empty()) return {host, kDefaultPort};
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || value > 65535) throw std::invalid_argument("bad port in " + address);
    value = value * 10 + (c - '0');
  }
  if (value > 65535) throw std::invalid_argument("bad port in " + address);
  return {host, value};
}

AppServer::AppServer(ServerOptions options) {
  const auto [host, port] = SplitListenAddress(options.Listen);
  m_Table = std::make_unique<ObjectTable>(options.Objects);
  m_Service = std::make_unique<ObjectService>(*m_Table, options.Log);
  grpc::ServerBuilder builder;
  int bound = 0;
  builder.AddListeningPort(host + ":" + std::to_string(port), Credentials(options), &bound);
  builder.RegisterService(m_Service.get());
  builder.SetMaxReceiveMessageSize(options.MaxMessageBytes);
  builder.SetMaxSendMessageSize(options.MaxMessageBytes);
  // A second host on the same port must fail to start, not share the port silently.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // Clients ping idle connections to notice a vanished host; allow their rate.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
  m_Server = builder.BuildAndStart();
  if (!m_Server || bound == 0) {
    m_Server.reset();
    throw std::runtime_error("cannot listen on " + options.Listen);
  }
  m_Port = bound;
  m_Address = host + ":" + std::to_string(bound);
}

AppServer::~AppServer() { Shutdown(std::chrono::milliseconds(0)); }

void AppServer::Shutdown(std::chrono::milliseconds grace) {
  if (!m_Server) return;
  m_Server->Shutdown(std::chrono::system_clock::now() + grace);
  m_Server->Wait();
  m_Server.reset();
  m_Table.reset();  // every object released in its apartment
}

}  // namespace dadaz::appserver
