#ifndef DADAZ_APPSERVER_OBJECT_SERVICE_H_
#define DADAZ_APPSERVER_OBJECT_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "appserver/create_ledger.h"
#include "appserver/object_table.h"
#include "appserver/trusted_proxies.h"
#include "dadaz/remote/decode_budget.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {

namespace metrics {
class HostMetrics;
}

// Writes one line (without its line end) about a failed call. Lines name the operation, the
// member, the ProgID, the caller's address and the error; never an argument value, since a packet
// may hold a password. Refusals as busy are written at most once a second, with the count of
// those left out.
using FailureLog = std::function<void(const std::string& line)>;

// The gRPC face of an ObjectTable. Requests are decoded, run and answered in the object's
// apartment. A request that finds its object idle runs at once on the gRPC thread that received
// it, while few others do so (InlineSlots): gRPC serves every connection from a fixed set of
// threads, so most of them always stay free for new requests however long the objects' calls
// take; other requests go to the pool of object threads. Failures of a call (the object's
// own errors, refusals of malformed requests, unknown objects) go back in the reply as a Fault
// with status OK; a gRPC status other than OK means the transport failed.
class ObjectService final : public wire::ObjectHost::CallbackService {
 public:
  // Calls from one of proxies take the caller's address from the x-forwarded-for header they add.
  // metrics, when not null, counts every call and creation and receives the objects' figures; it
  // must outlive the service.
  ObjectService(ObjectTable& table, FailureLog log, TrustedProxies proxies = {},
                metrics::HostMetrics* metrics = nullptr);

  grpc::ServerUnaryReactor* Create(grpc::CallbackServerContext* context, const wire::CreateRequest* request,
                                   wire::CreateReply* reply) override;
  grpc::ServerUnaryReactor* Invoke(grpc::CallbackServerContext* context, const wire::InvokeRequest* request,
                                   wire::InvokeReply* reply) override;
  grpc::ServerUnaryReactor* Release(grpc::CallbackServerContext* context, const wire::ReleaseRequest* request,
                                    wire::ReleaseReply* reply) override;
  grpc::ServerUnaryReactor* HasClass(grpc::CallbackServerContext* context, const wire::HasClassRequest* request,
                                     wire::HasClassReply* reply) override;

  // Refuses new objects from now on (ErrRemoteHostFull: the host is shutting down) while calls on
  // the objects already held go on, and waits until no call is under way and every object has
  // been released, or grace has passed. True when no call is left running (objects may be).
  bool Drain(std::chrono::milliseconds grace);

  // Ends a Drain under way (or the next one) at once.
  void EndGrace();

  int UnderWay() const { return m_UnderWay.load(); }
  // Creations remembered by their request id now.
  size_t CreationsRemembered() const { return m_Ledger.Size(); }
  // True once Drain has started.
  bool Draining() const { return m_Draining.load(); }

  // The decode budget of a request of S bytes becomes max(64 MiB, ratio * S) (set before serving;
  // remote::DecodeBudget::kDefaultRatio unless set).
  void SetDecodeRatio(uint32_t ratio) { m_DecodeRatio = ratio; }

  // Requests that may run on gRPC threads at once: half of the threads gRPC serves callbacks on
  // (half the cores, 2 to 16), at least 1.
  static int InlineSlots();

 private:
  // Where the next request's work runs: inline while a slot is free (taking it; the caller gives
  // it back with EndDispatch once the table call has returned), else queued.
  ObjectTable::Dispatch BeginDispatch();
  void EndDispatch(ObjectTable::Dispatch dispatch);

  // Runs (or, for a repeat of its request id, answers) the creation of progId for a Create call
  // counted as under way since start; where: InlineWhenIdle to take an inline slot when one is
  // free, Queue for a pool thread.
  void StartCreate(grpc::CallbackServerContext* context, grpc::ServerUnaryReactor* reactor,
                   const wire::CreateRequest* request, wire::CreateReply* reply, const String& progId,
                   ObjectTable::Dispatch where, std::chrono::steady_clock::time_point start);

  // Counts a call as under way.
  void Begin();
  // Answers a call and counts it as finished.
  void Finish(grpc::ServerUnaryReactor* reactor, const grpc::Status& status);

  // The caller's address: the transport's, or the one a trusted balancer names.
  std::string PeerOf(const grpc::CallbackServerContext& context) const;
  CallContext ContextOf(const grpc::CallbackServerContext& context) const;

  void LogFailure(const char* operation, const String& member, const String& progId, const std::string& peer,
                  const ErrorInfo& error) const;

  ObjectTable& m_Table;
  CreateLedger m_Ledger;  // creations by request id, so that a repeat makes no second object
  FailureLog m_Log;
  const TrustedProxies m_Proxies;
  metrics::HostMetrics* const m_Metrics;
  uint32_t m_DecodeRatio = remote::DecodeBudget::kDefaultRatio;
  std::atomic<int> m_UnderWay{0};
  std::atomic<int> m_Inline{0};                    // requests whose work may run on their gRPC thread now
  mutable std::atomic<int64_t> m_LastBusyLine{0};  // steady-clock time of the last line about a busy refusal
  mutable std::atomic<int> m_BusyUnlogged{0};      // busy refusals since that line, not logged
  std::atomic<bool> m_Draining{false};
  std::atomic<bool> m_GraceEnded{false};
  std::mutex m_DrainMutex;
  std::condition_variable m_Drained;
};

// The default FailureLog: one write of "dadaz-appserver: " + line + "\n" to standard error.
void LogToStandardError(const std::string& line);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OBJECT_SERVICE_H_
