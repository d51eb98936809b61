#include "dadaz/remote/credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dadaz/common/error_info.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

std::string CaFile() {
  const char* path = std::getenv("DADAZ_TLS_CA_FILE");
  return path != nullptr ? std::string(path) : std::string();
}

std::shared_ptr<grpc::ChannelCredentials> Credentials(const Endpoint& endpoint, const std::string& caFile) {
  if (!endpoint.Tls) return grpc::InsecureChannelCredentials();
  grpc::SslCredentialsOptions ssl;
  if (!caFile.empty()) {
    std::ifstream in(caFile, std::ios::binary);
    if (!in) {
      throw ErrorInfo(ErrRemoteTransport, u"DADAz.Remote",
                      u"cannot read the CA file " + FromUtf8(caFile) + u" (DADAZ_TLS_CA_FILE) for " + endpoint.Text);
    }
    std::ostringstream pem;
    pem << in.rdbuf();
    ssl.pem_root_certs = pem.str();
  }
  return grpc::SslCredentials(ssl);
}

}  // namespace dadaz::remote
