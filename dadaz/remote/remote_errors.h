#ifndef DADAZ_REMOTE_REMOTE_ERRORS_H_
#define DADAZ_REMOTE_REMOTE_ERRORS_H_

#include <cstdint>

namespace dadaz::remote {

// Numbers of the errors that the remote transport raises itself. Errors that a server object
// raised reach the caller with their own number, source, description and line; these numbers
// only ever mean a failure of the way there. Their source is "DADAz.Remote" (or
// "dadaz-appserver" for refusals of the host) and their description names the host.
//
// A call that may have reached the server is never sent again: server calls are not idempotent.
// The one exception is a creation, which carries a request id that the host knows again.
inline constexpr int32_t ErrRemoteUnreachable =
    static_cast<int32_t>(0x80045001u);  // no connection, or it broke during the call
inline constexpr int32_t ErrRemoteDeadline = static_cast<int32_t>(0x80045002u);  // InternetTimeout passed
inline constexpr int32_t ErrRemoteObjectGone =
    static_cast<int32_t>(0x80045003u);  // the host restarted since the object was created
inline constexpr int32_t ErrRemoteTooLarge = static_cast<int32_t>(0x80045004u);  // a message above the size bound
inline constexpr int32_t ErrRemoteNoObject =
    static_cast<int32_t>(0x80045005u);  // unknown object: released, or its idle lease ran out
inline constexpr int32_t ErrRemoteBadMessage =
    static_cast<int32_t>(0x80045006u);  // a malformed or hostile message was refused
inline constexpr int32_t ErrRemoteNotTransferable =
    static_cast<int32_t>(0x80045007u);  // a value without a wire form (an object, nesting too deep)
inline constexpr int32_t ErrRemoteBadHostString = static_cast<int32_t>(0x80045008u);  // the host string cannot be read
inline constexpr int32_t ErrRemoteTransport =
    static_cast<int32_t>(0x80045009u);  // any other failure of the transport (TLS, cancelled, internal)
inline constexpr int32_t ErrRemoteHostFull =
    static_cast<int32_t>(0x8004500Au);  // the host holds as many objects as it may
inline constexpr int32_t ErrRemoteHostBusy =
    static_cast<int32_t>(0x8004500Bu);  // this client runs or queues its whole share of the host's work

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_REMOTE_ERRORS_H_
