#ifndef DADAZ_REMOTE_CREDENTIALS_H_
#define DADAZ_REMOTE_CREDENTIALS_H_

#include <grpcpp/security/credentials.h>

#include <memory>
#include <string>

#include "dadaz/remote/host_string.h"

namespace dadaz::remote {

// The CA file that TLS channels verify hosts against: DADAZ_TLS_CA_FILE, or empty for the
// system's roots.
std::string CaFile();

// The channel credentials for endpoint: plain h2c for grpc://, else TLS verified against caFile
// (the system's roots when empty). Raises ErrRemoteTransport when caFile cannot be read.
std::shared_ptr<grpc::ChannelCredentials> Credentials(const Endpoint& endpoint, const std::string& caFile);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_CREDENTIALS_H_
