/*
 * Turns the TLS settings of the environment into gRPC channel credentials. The file paths are read
 * separately from the files themselves, so a caller can build a table key from the paths and open
 * the files only when it makes a new channel. Each failure goes through Refuse(), which raises
 * ErrRemoteTransport with the host's full text.
 */
#include "dadaz/remote/credentials.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dadaz/common/error_info.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

// An unset variable and an empty one give the same result, so the callers need only test for
// empty.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

[[noreturn]] void Refuse(const Endpoint& endpoint, const String& why) {
  throw ErrorInfo(ErrRemoteTransport, String(kSource), why + u" for " + endpoint.Text);
}

// Returns the bytes as they stand; only opening the file is checked here, not whether it holds
// valid PEM. what and variable serve the error text alone.
std::string ReadPem(const Endpoint& endpoint, const std::string& path, const char16_t* what, const char16_t* variable) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse(endpoint, u"cannot read the " + String(what) + u" " + FromUtf8(path) + u" (" + variable + u")");
  std::ostringstream pem;
  pem << in.rdbuf();
  return pem.str();
}

// A private key that others may read is no longer private: refused, as OpenSSH refuses one.
void CheckKeyMode(const Endpoint& endpoint, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    Refuse(endpoint, u"cannot read the client key " + FromUtf8(path) + u" (DADAZ_TLS_KEY_FILE)");
  }
  // 077 selects the rights of group and others: 0640 leaves 040 and is refused, while 0600 and
  // 0400 leave 0 and pass.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    // Four octal digits and the terminating null fit in the 8 bytes, since the mask 07777 bounds
    // the value.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    Refuse(endpoint, u"the client key " + FromUtf8(path) + u" (DADAZ_TLS_KEY_FILE) has mode " + FromUtf8(mode) +
                         u": its group or others may read it, so it is not used; make it 0600 (chmod 600)");
  }
}

}  // namespace

TlsFiles TlsFilesFromEnvironment() {
  return TlsFiles{Environment("DADAZ_TLS_CA_FILE"), Environment("DADAZ_TLS_CERT_FILE"),
                  Environment("DADAZ_TLS_KEY_FILE")};
}

std::shared_ptr<grpc::ChannelCredentials> Credentials(const Endpoint& endpoint, const TlsFiles& files) {
  // For a plain endpoint the files are neither looked at nor checked.
  if (!endpoint.Tls) return grpc::InsecureChannelCredentials();
  grpc::SslCredentialsOptions ssl;
  if (!files.Ca.empty()) ssl.pem_root_certs = ReadPem(endpoint, files.Ca, u"CA file", u"DADAZ_TLS_CA_FILE");
  // True when exactly one of the two is set; past this line, testing Cert alone also answers for
  // Key.
  if (files.Cert.empty() != files.Key.empty()) {
    Refuse(endpoint, u"a client certificate needs both DADAZ_TLS_CERT_FILE and DADAZ_TLS_KEY_FILE");
  }
  if (!files.Cert.empty()) {
    // The mode is checked before the key is read, so a key open to others never gets into memory.
    CheckKeyMode(endpoint, files.Key);
    ssl.pem_cert_chain = ReadPem(endpoint, files.Cert, u"client certificate", u"DADAZ_TLS_CERT_FILE");
    ssl.pem_private_key = ReadPem(endpoint, files.Key, u"client key", u"DADAZ_TLS_KEY_FILE");
  }
  return grpc::SslCredentials(ssl);
}

}  // namespace dadaz::remote
