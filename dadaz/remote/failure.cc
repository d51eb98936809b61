// How a call that failed in transport is reported: Connection::Failure.
#include <cctype>
#include <string>

#include "dadaz/common/integer_text.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

// Whether an UNAVAILABLE call failed before any connection to the host was open, so that it
// cannot have reached the server: gRPC reports a refused, unresolvable or unreachable address
// this way, and never sends a call on a connection it could not open. A stream reset with
// REFUSED_STREAM (HTTP/2 error 7, "Received RST_STREAM with error code 7") is not counted among
// them: a balancer in the path sends that reset for every stream it has not yet answered, also
// one it had already forwarded to a host that then failed, so the call may have run.
bool NeverConnected(const grpc::Status& status) {
  std::string text = status.error_message();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* sign : {"failed to connect", "connection refused", "dns resolution failed", "name resolution",
                           "no route to host", "network is unreachable", "connections to all backends failing"}) {
    if (text.find(sign) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

ErrorInfo Connection::Failure(const grpc::Status& status, const String& what, const CallSettings& settings,
                              bool repeated) const {
  const String host = m_Endpoint.Text;
  const String cause = FromUtf8(status.error_message());
  const String notRepeated = repeated ? String(u"; it was asked twice, the second time on a new connection")
                                      : String(u"; it may have run on the server and is not repeated");
  switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED: {
      const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
      return ErrorInfo(ErrRemoteDeadline, String(kSource),
                       what + u" on " + host + u" did not finish within its deadline of " +
                           detail::IntegerText(timeout) + u" ms" + notRepeated);
    }
    case grpc::StatusCode::UNAVAILABLE:
      if (NeverConnected(status)) {
        return ErrorInfo(ErrRemoteUnreachable, String(kSource),
                         u"host " + host + u": the server did not accept the connection, so " + what +
                             u" did not reach it (" + cause + u")" + (repeated ? notRepeated : String()));
      }
      return ErrorInfo(ErrRemoteUnreachable, String(kSource),
                       u"host " + host + u": the connection broke during " + what + u": " + cause + notRepeated);
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return ErrorInfo(ErrRemoteTooLarge, String(kSource),
                       what + u" on " + host + u" failed: a message is larger than the bound (" + cause + u")");
    case grpc::StatusCode::INVALID_ARGUMENT:
      return ErrorInfo(ErrRemoteBadMessage, String(kSource), what + u" on " + host + u" was refused: " + cause);
    case grpc::StatusCode::UNIMPLEMENTED:
      return ErrorInfo(ErrRemoteTransport, String(kSource),
                       host + u" does not serve remote objects (is it a dadaz-appserver?): " + cause);
    case grpc::StatusCode::CANCELLED:
      return ErrorInfo(ErrRemoteTransport, String(kSource), what + u" on " + host + u" was cancelled: " + cause);
    default:
      return ErrorInfo(ErrRemoteTransport, String(kSource),
                       what + u" on " + host + u" failed in transport: " + cause + u" (gRPC status " +
                           detail::IntegerText(static_cast<int>(status.error_code())) + u")" + notRepeated);
  }
}

}  // namespace dadaz::remote
