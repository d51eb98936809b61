#ifndef DADAZ_APPSERVER_OBJECT_TABLE_H_
#define DADAZ_APPSERVER_OBJECT_TABLE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "appserver/apartment.h"
#include "appserver/worker_pool.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/services/call_context.h"
#include "dadaz/services/object.h"

namespace dadaz::appserver {

namespace metrics {
class HostMetrics;
}

// Names one hosted object: the run of the table that created it and a random, unguessable token.
struct ObjectHandle {
  uint64_t Instance = 0;
  std::string Token;
};

// The server objects of one host, each in an apartment of its own (see Apartment) on a bounded
// pool of threads, created by ProgID from the class registry. The library's own classes (the
// client, packet and cursor classes, the gateway and the proxies) are not served unless Exports
// names them: a remote caller must not make the host dial out or write to its logs. Objects are
// released on request, after an idle lease when their client forgot them, and all at once when
// the table is destroyed. Thread-safe.
class ObjectTable {
 public:
  struct Options {
    // An object without a call for this long is released. Zero or less: never.
    std::chrono::milliseconds Lease = std::chrono::minutes(30);
    // Objects held at once (those being created count); a create beyond it is refused.
    size_t MaxObjects = 4096;
    // Objects one peer may hold at once, so that one client cannot take every slot. A peer is
    // the verified TLS client identity when there is one, else the caller's network address
    // without its port.
    size_t MaxObjectsPerPeer = 1024;
    // Creations and calls one peer may have running or queued at once, so that one client's
    // slow or stuck work never takes the threads every other client needs; beyond it a creation
    // or call is refused at once with ErrRemoteHostBusy. Work counts until it has really
    // finished, also when its caller gave up, so a call that never returns holds one unit of its
    // own client's share (and one thread) until it returns, and nothing of anyone else's.
    size_t MaxWorkPerPeer = 64;
    // Threads that run the objects' work (see WorkerPool).
    size_t MinThreads = 4;
    size_t MaxThreads = 256;
    // ProgIDs of the library's own classes that remote callers may create nevertheless.
    std::vector<String> Exports{};
    // Receives a line when the pool cannot grow, and one when objects are released because their
    // idle lease ended; may be empty.
    std::function<void(const std::string& line)> Log{};
    // Empty: std::thread (see WorkerPool).
    WorkerPool::ThreadStarter StartThread{};
    // Counts the creations refused (a full table, a client at its quota, a closed table); may be null.
    metrics::HostMetrics* Metrics = nullptr;
  };

  struct Created {
    ObjectHandle Handle;
    String ClassName;
  };
  using CreateOutcome = std::variant<Created, ErrorInfo>;

  // Where Create and Post run their work. Queue: always on a pool thread. InlineWhenIdle: on the
  // calling thread, before the call returns, when the object's apartment is idle (a new object's
  // always is), which spares the hand-over to a pool thread and back for a caller that would only
  // wait; when the apartment is busy the work queues as with Queue. Either way an object runs one
  // piece of work at a time, in the order posted.
  enum class Dispatch { Queue, InlineWhenIdle };

  explicit ObjectTable(Options options);
  // Releases every object (each in its apartment, after its queued calls) and joins them.
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // This run's instance number: random, never 0, different at every start.
  uint64_t Instance() const { return m_Instance; }

  // Creates an object of progId in a new apartment, with context as the current call. done runs
  // in that apartment with the handle and the object's class name, or with the creation's error
  // (429 for an unknown ProgID; a factory's own error passes through). A ProgID the host does not
  // serve (IsServed) calls done at once, on this thread, with 429; so does a full table, a peer
  // at its quota or a closed table, with ErrRemoteHostFull, and a peer at its share of work with
  // ErrRemoteHostBusy. When wanted is given and returns false once the creation's turn has come
  // (its caller gave up while it was queued), the constructor does not run and done receives
  // ErrRemoteTransport ("the caller gave up").
  void Create(const String& progId, CallContext context, std::function<void(CreateOutcome)> done,
              Dispatch dispatch = Dispatch::Queue, std::function<bool()> wanted = {});

  // Runs work in the apartment of the object named by handle, after the work posted before it,
  // and returns std::nullopt. When handle names no object, runs nothing and returns the error:
  // ErrRemoteObjectGone for a handle of another run, ErrRemoteNoObject for one released or unknown,
  // ErrRemoteHostBusy when the object's creator has its share of work running or queued.
  // work receives the object and its ProgID, and must not throw.
  using Work = std::function<void(Object& object, const String& progId)>;
  std::optional<ErrorInfo> Post(const ObjectHandle& handle, Work work, Dispatch dispatch = Dispatch::Queue);

  // Removes the object; it is destroyed in its apartment once the work queued before has run.
  // False when handle names no object.
  bool Release(const ObjectHandle& handle);

  // True when remote callers may create progId: registered, and not one of the library's own
  // classes unless Options::Exports names it.
  bool IsServed(const String& progId) const;

  // Refuses every later Create with ErrRemoteHostFull ("the host is shutting down"); calls on
  // the objects already held go on.
  void Close();

  size_t Count() const;
  // Objects held by the peer of context.
  size_t CountFor(const CallContext& context) const;
  // Creations and calls of the peer of context that are running or queued.
  size_t WorkFor(const CallContext& context) const;
  size_t Threads() const { return m_Pool.Threads(); }
  WorkerPool::Load PoolLoad() const { return m_Pool.CurrentLoad(); }

  // The objects held, counted by class (ProgID) and client (the key the per-client quota counts
  // under: "id:" and the TLS identity, else the address without its port), with the number of
  // distinct session GUIDs among their creators. Never a session GUID itself.
  struct Census {
    struct Group {
      String ProgId;
      std::string Client;
      size_t Objects = 0;
    };
    std::vector<Group> Groups;  // by class, then client
    size_t Sessions = 0;
    size_t MostByOneClient = 0;
  };
  Census TakeCensus() const;
  const Options& Settings() const { return m_Options; }

  // The peer that quotas count against: "id:" and the verified TLS identity, else the caller's
  // address without its port (the same for every connection of one client machine).
  static std::string PeerKey(const CallContext& context);

 private:
  struct Entry;
  using EntryRef = std::shared_ptr<Entry>;

  void Sweep();
  void RetireLocked(const std::string& token);
  void Touch(Entry& entry);
  std::string NewToken();
  // Takes one unit of peer's share of work, or returns the refusal; the mutex is held.
  std::optional<ErrorInfo> TakeWorkLocked(const std::string& peer, const String& what);
  // Gives one unit back, once the work has finished.
  void GiveWork(const std::string& peer);

  const Options m_Options;
  const uint64_t m_Instance;
  WorkerPool m_Pool;  // before the objects' apartments, which post to it, and after them in destruction
  mutable std::mutex m_Mutex;
  std::unordered_map<std::string, size_t> m_PerPeer;      // objects held by each peer
  std::unordered_map<std::string, size_t> m_WorkPerPeer;  // creations and calls running or queued
  std::unordered_map<std::string, EntryRef> m_Objects;    // key: token
  std::vector<std::unique_ptr<Apartment>> m_Retired;      // stopping; joined once finished
  bool m_Closing = false;                                 // the table is being destroyed
  bool m_Refusing = false;                                // Close was called
  std::condition_variable m_SweepWake;
  std::thread m_Sweeper;
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OBJECT_TABLE_H_
