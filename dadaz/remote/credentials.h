#ifndef DADAZ_REMOTE_CREDENTIALS_H_
#define DADAZ_REMOTE_CREDENTIALS_H_

#include <grpcpp/security/credentials.h>

#include <memory>
#include <string>

#include "dadaz/remote/host_string.h"

namespace dadaz::remote {

// The files a TLS channel uses, from the environment: DADAZ_TLS_CA_FILE (the authorities that
// hosts are verified against; empty: the system's roots), and DADAZ_TLS_CERT_FILE with
// DADAZ_TLS_KEY_FILE (a client certificate chain and its private key, presented to hosts that
// require one; both or neither).
struct TlsFiles {
  std::string Ca;
  std::string Cert;
  std::string Key;
  // The part of a channel table key that tells channels with other files apart.
  std::string TableKey() const { return Ca + "|" + Cert + "|" + Key; }
};
TlsFiles TlsFilesFromEnvironment();

// The channel credentials for endpoint: plain h2c for grpc://, else TLS with files. Raises
// ErrRemoteTransport, naming the variable, when a file cannot be read, when only one of the
// client certificate and its key is set, or when the key file may be read by its group or by
// others (its mode must be 0600 or stricter, as a private key's must be).
std::shared_ptr<grpc::ChannelCredentials> Credentials(const Endpoint& endpoint, const TlsFiles& files);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_CREDENTIALS_H_
