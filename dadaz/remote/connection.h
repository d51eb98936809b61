#ifndef DADAZ_REMOTE_CONNECTION_H_
#define DADAZ_REMOTE_CONNECTION_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/remote/host_string.h"
#include "dadaz/remote/routing_key.h"
#include "dadaz/remote/settings.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::remote {

// What every call of one remote object carries.
struct CallSettings {
  // The deadline of each call in milliseconds; 0 takes DefaultTimeoutMs().
  int32_t TimeoutMs = 0;
  // Sent as call metadata when not empty (the client proxy's settings).
  String UserGuid;
  String Client;  // "ComputerName|MachineID"
  // The routing header "dadaz-session" of every call (printable ASCII): SessionRoutingKey().
  std::string Session;
};

// One host reached through one gRPC channel, shared by the objects created there. Channels are
// shared per host string while any object uses them and for IdleMs() after their last call, so
// the calls of a session share one connection even when each uses a short-lived object; gRPC
// closes the connection of a channel idle that long, and the next call opens it again. A channel
// that has failed to connect is not reused for a new connection, so the first object created after a host came back
// connects at once instead of waiting out the channel's reconnect back-off. gRPC's retries are switched off, since a
// call that may have reached the server must not run twice; only a creation, which the host knows again by its request
// id, is asked twice (RemoteObject::Create).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // For the host string; raises ErrRemoteBadHostString for one that cannot be read.
  static std::shared_ptr<Connection> Open(const String& hostString);

  const Endpoint& Host() const { return m_Endpoint; }
  wire::ObjectHost::Stub& Stub() { return *m_Stub; }

  // Sets the deadline, the routing header and the metadata of settings on a call's context.
  // Counts as a use of the channel for the idle while.
  void Prepare(grpc::ClientContext& context, const CallSettings& settings);
  // The error for a call that failed in transport: a documented number (remote_errors.h) and a
  // description that names what was called, the host and the cause. repeated: the call was a
  // creation already asked once before (see RemoteObject::Create), and the text says so.
  ErrorInfo Failure(const grpc::Status& status, const String& what, const CallSettings& settings,
                    bool repeated = false) const;

  // A new channel to the same host, which later Opens of this host string share from now on; this
  // connection goes on serving the objects made on it. Through a balancer, a new connection
  // is routed anew, so it avoids a host that failed on this one.
  std::shared_ptr<Connection> Renew() const;

  Connection(Endpoint endpoint, std::shared_ptr<grpc::Channel> channel);
  // Waits (at most the release deadline) for the answers of the releases still under way.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The channel itself (tests ask for its state).
  grpc::Channel& Channel() { return *m_Channel; }

  // Releases the object of handle on the host without waiting for the answer: the caller goes on
  // at once, and the release is one message on the open connection. A failed release leaves the
  // object to the host's idle lease. A creation the host refuses as full waits for the releases
  // still under way and asks once more (and the end of the process waits for them), so a program
  // that releases objects and creates new ones never finds the host holding objects it already
  // let go, while a creation that is not refused never waits for a release.
  void Release(const wire::ObjectHandle& handle, const CallSettings& settings);
  // Waits until no release of this connection is under way (at most the release deadline).
  // True when one was under way at the call, so the host may now hold fewer objects.
  bool AwaitReleases();
  // Releases of this connection whose answer has not been collected yet.
  int ReleasesUnanswered() const;

 private:
  struct QueuedRelease;
  // Collects the answers of queued releases that have arrived, waiting for more until `until`.
  void CollectReleases(std::chrono::system_clock::time_point until);
  static void AwaitReleasesAtExit();
  // Collects the queued answers of connection a short while from now if no call has by then, so
  // that a program that goes quiet after a release still reads its answer and lets the call end.
  static void CollectLater(std::weak_ptr<Connection> connection);
  void Touch();
  std::chrono::steady_clock::time_point LastUse() const;

  Endpoint m_Endpoint;
  std::shared_ptr<grpc::Channel> m_Channel;
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
  std::atomic<std::chrono::steady_clock::rep> m_LastUse{0};
  mutable std::mutex m_ReleaseMutex;
  std::condition_variable m_ReleasesDone;
  int m_ReleasesUnderWay = 0;  // sent through gRPC's callback threads
  // Releases on an open connection are answered into this queue, which no thread of its own
  // waits on: the answers are read while the next call of this process waits for its own, and
  // collected at the next call, so a release wakes no extra thread on either side of it.
  grpc::CompletionQueue m_ReleaseQueue;
  std::atomic<int> m_Queued{0};
};

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_CONNECTION_H_
