/*
 * Holds the objects that clients create on the host, each in an apartment of its own where it is
 * created, called and destroyed. Create checks the class, the limits and the client's share under
 * m_Mutex, enters the object and builds it in its apartment; once it is Ready, Post can run work
 * on it. Admitted work takes one unit of the creator's share and gives it back when it ends. A
 * release, an ended lease, a failed creation and the destructor all go through RetireLocked, which
 * leaves the apartment in m_Retired. Apartments are joined from there without the lock, since
 * their last tasks may need it.
 */
#include "appserver/object_table.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "appserver/metrics/host_metrics.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/common/text_case.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::appserver {

namespace {

constexpr std::u16string_view kSource = u"dadaz-appserver";

// The steady clock is not moved by changes of the system time, which could otherwise end leases
// early or stretch them. Its values are comparable only within this run.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
// continues from what is already filled. A real failure throws; the buffer is never handed back
// half filled.
void FillRandom(void* data, size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::getrandom(p + filled, size - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ErrorInfo(err::kInternal, String(kSource), u"the kernel's random source failed");
    filled += static_cast<size_t>(n);
  }
}

// Zero is drawn again, so a handle whose instance was left at zero never matches a running host.
uint64_t NewInstance() {
  uint64_t n = 0;
  while (n == 0) FillRandom(&n, sizeof n);
  return n;
}

WorkerPool::Options PoolOptions(const ObjectTable::Options& o) {
  return WorkerPool::Options{o.MinThreads, o.MaxThreads, o.Log, o.StartThread};
}

}  // namespace

// Shared between the table and the tasks queued for the object, so it outlives its removal from
// the table until the last task is done.
struct ObjectTable::Entry {
  String ProgId;
  std::string Peer;                  // PeerKey of the creator, for the per-peer quota
  String Session;                    // the creator's session GUID, counted but never shown
  ObjectRef Object;                  // touched only in the apartment
  std::unique_ptr<Apartment> Home;   // guarded by the table's mutex; moved to m_Retired on release
  bool Ready = false;                // guarded by the table's mutex: created and callable
  std::atomic<int> Busy{0};          // work queued or running
  std::atomic<int64_t> LastUsed{0};  // steady-clock nanoseconds of the last finished work
};

// The sweeper thread runs Sweep as soon as it is constructed, so all that Sweep uses has to be
// initialized before it. The pool reads m_Options, as the parameter has been moved from by then.
ObjectTable::ObjectTable(Options options)
    : m_Options(std::move(options)),
      m_Instance(NewInstance()),
      m_Pool(PoolOptions(m_Options)),
      m_Sweeper([this] { Sweep(); }) {}

ObjectTable::~ObjectTable() {
  {
    std::lock_guard lock(m_Mutex);
    m_Closing = true;
    // The tokens are copied first because RetireLocked erases from m_Objects, which would
    // invalidate the loop's iterator.
    std::vector<std::string> tokens;
    tokens.reserve(m_Objects.size());
    for (const auto& [token, entry] : m_Objects) tokens.push_back(token);
    for (const std::string& token : tokens) RetireLocked(token);
  }
  m_SweepWake.notify_all();
  // Once the sweeper has ended, no other thread takes apartments out of m_Retired, and the rest
  // can be collected here.
  m_Sweeper.join();
  // Apartments are joined outside the lock: their last tasks may still take it.
  std::vector<std::unique_ptr<Apartment>> retired;
  {
    std::lock_guard lock(m_Mutex);
    retired.swap(m_Retired);
  }
  retired.clear();
}

// Called with m_Mutex held, since it looks in m_Objects. The token is 16 raw random bytes, not
// text, and may contain NUL.
std::string ObjectTable::NewToken() {
  std::string token(16, '\0');
  do {
    FillRandom(token.data(), token.size());
  } while (m_Objects.count(token) != 0);
  return token;
}

// Relaxed order is enough: the value is a time stamp, and no other data is published through it.
void ObjectTable::Touch(Entry& entry) { entry.LastUsed.store(Now(), std::memory_order_relaxed); }

// The caller holds m_Mutex. The client's quota is free at once, though the object may still be
// finishing earlier work. The apartment is not joined here, because a failed creation calls this
// from inside that apartment, which could not wait for itself.
void ObjectTable::RetireLocked(const std::string& token) {
  auto it = m_Objects.find(token);
  if (it == m_Objects.end()) return;
  EntryRef entry = std::move(it->second);
  m_Objects.erase(it);
  auto peer = m_PerPeer.find(entry->Peer);
  if (peer != m_PerPeer.end() && --peer->second == 0) m_PerPeer.erase(peer);
  // The object goes in its own apartment, after the work queued before; then the thread ends.
  entry->Home->Post([entry] { entry->Object.reset(); });
  // Stop comes after the Post above, so that the object's destruction is still among the work to
  // be done.
  entry->Home->Stop();
  m_Retired.push_back(std::move(entry->Home));
}

// Without the port, all connections from one address share a quota. The "id:" prefix keeps an
// identity from matching an address. A peer with a single colon, such as "unix:/tmp/s", has no
// port to cut and is used whole.
std::string ObjectTable::PeerKey(const CallContext& context) {
  if (!context.PeerIdentity.empty()) return "id:" + context.PeerIdentity;
  // "ipv4:127.0.0.1:50312" -> "ipv4:127.0.0.1"; "ipv6:[::1]:50312" -> "ipv6:[::1]"
  const size_t colon = context.Peer.rfind(':');
  const size_t scheme = context.Peer.find(':');
  if (colon == std::string::npos || colon == scheme) return context.Peer;
  return context.Peer.substr(0, colon);
}

bool ObjectTable::IsServed(const String& progId) const {
  if (!IsClassRegistered(progId)) return false;
  // The library's own classes (a client session, packets and cursors, the classes that reach other
  // hosts) are marked where they are registered; they are served only when exported by name.
  if (!IsLibraryClass(progId)) return true;
  return std::any_of(m_Options.Exports.begin(), m_Options.Exports.end(),
                     [&](const String& exported) { return TextEquals(exported, progId); });
}

// Refuses new objects only: existing ones still take calls and can be released, and the sweeper
// goes on. m_Closing, set by the destructor, ends that too.
void ObjectTable::Close() {
  std::lock_guard lock(m_Mutex);
  m_Refusing = true;
}

// The caller holds m_Mutex. std::nullopt means that a unit was taken, and each one needs exactly
// one GiveWork later. With a limit of 1, the first call raises the count from 0 to 1 and the next
// is refused until it is back at 0.
std::optional<ErrorInfo> ObjectTable::TakeWorkLocked(const std::string& peer, const String& what) {
  size_t& running = m_WorkPerPeer[peer];
  if (running >= m_Options.MaxWorkPerPeer) {
    return ErrorInfo(remote::ErrRemoteHostBusy, String(kSource),
                     u"this client has " + detail::IntegerText(static_cast<int64_t>(running)) +
                         u" creations and calls running or queued on the host, as many as one client may; " + what +
                         u" was refused without running: try again once some have finished");
  }
  ++running;
  return std::nullopt;
}

// Takes m_Mutex itself, so it must not be called with the lock held. A count that reaches zero is
// erased, which keeps clients that have left from piling up in the map.
void ObjectTable::GiveWork(const std::string& peer) {
  std::lock_guard lock(m_Mutex);
  auto it = m_WorkPerPeer.find(peer);
  if (it != m_WorkPerPeer.end() && --it->second == 0) m_WorkPerPeer.erase(it);
}

// Each path ends in one call of done, made without the lock: on the calling thread for a refusal
// or an inline run, otherwise in the apartment.
void ObjectTable::Create(const String& progId, CallContext context, std::function<void(CreateOutcome)> done,
                         Dispatch dispatch, std::function<bool()> wanted) {
  if (!IsServed(progId)) {
    // The same answer as for a class that is not there at all.
    done(PlatformError(err::kCantCreate));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->ProgId = progId;
  entry->Peer = PeerKey(context);
  entry->Session = context.UserGuid;
  entry->Busy = 1;
  std::string token;
  Apartment* home = nullptr;
  bool claimed = false;
  String refusal;
  std::optional<ErrorInfo> busy;
  std::optional<metrics::Refusal> cause;
  {
    std::lock_guard lock(m_Mutex);
    // The lookup inserts a zero for a new client; the check at the end of the block removes it
    // again if nothing was created. The work share is tested last because that test also takes a
    // unit, which a later refusal would have to give back.
    size_t& held = m_PerPeer[entry->Peer];
    if (m_Closing || m_Refusing) {
      cause = metrics::Refusal::Draining;
      refusal = u"the host is shutting down and takes no new objects; " + progId + u" was not created";
    } else if (m_Objects.size() >= m_Options.MaxObjects) {
      cause = metrics::Refusal::HostFull;
      refusal = u"the host holds " + detail::IntegerText(static_cast<int64_t>(m_Options.MaxObjects)) +
                u" objects, as many as it may; " + progId + u" was not created";
    } else if (held >= m_Options.MaxObjectsPerPeer) {
      cause = metrics::Refusal::ClientQuota;
      refusal = u"this client holds " + detail::IntegerText(static_cast<int64_t>(held)) +
                u" objects on the host, as many as one client may; " + progId + u" was not created";
    } else if ((busy = TakeWorkLocked(entry->Peer, u"creating " + progId))) {
      // refused: nothing taken
    } else {
      // The entry takes its place and its quota before the object exists, so creations running at
      // the same time cannot together exceed a limit. Until Ready is set, Post and Release treat
      // it as absent.
      token = NewToken();
      entry->Home = std::make_unique<Apartment>(m_Pool);
      home = entry->Home.get();
      claimed = dispatch == Dispatch::InlineWhenIdle && home->TryClaim();
      m_Objects.emplace(token, entry);
      ++held;
    }
    if (held == 0) m_PerPeer.erase(entry->Peer);
  }
  if (home == nullptr) {
    // A busy refusal brings its own error; the other three share ErrRemoteHostFull and differ in
    // their text.
    if (busy) cause = metrics::Refusal::Busy;
    if (cause && m_Options.Metrics != nullptr) m_Options.Metrics->Refused(*cause);
    done(busy ? std::move(*busy) : ErrorInfo(remote::ErrRemoteHostFull, String(kSource), refusal));
    return;
  }
  auto create = [this, entry, token, context = std::move(context), done = std::move(done), wanted = std::move(wanted)] {
    // Asked only when the creation gets its turn, as it may have waited in the queue for a long
    // time. An empty function means that the object is wanted.
    if (wanted && !wanted()) {
      {
        std::lock_guard lock(m_Mutex);
        RetireLocked(token);
      }
      // The place and the share are given back before done reports, so a client that tries again
      // on the reply is not refused because of this attempt.
      GiveWork(entry->Peer);
      done(ErrorInfo(remote::ErrRemoteTransport, String(kSource),
                     u"the caller gave up before " + entry->ProgId + u" was created; it was not created"));
      return;
    }
    ObjectRef object;
    String className;
    std::optional<ErrorInfo> error;
    try {
      CallScope scope(context);
      object = CreateObject(entry->ProgId);
      className = object->ClassName();
    } catch (...) {
      error = CurrentError();
    }
    if (error) {
      // The object may exist even so, if ClassName was what failed. It is destroyed here, in its
      // own apartment.
      object.reset();
      {
        std::lock_guard lock(m_Mutex);
        RetireLocked(token);
      }
      GiveWork(entry->Peer);
      done(std::move(*error));
      return;
    }
    // Object is set before Ready, and Ready changes under the mutex that Post holds when it reads
    // it; work can therefore never meet an empty Object. Touch also comes first, as a LastUsed of
    // 0 would look like a lease long ended.
    entry->Object = std::move(object);
    Touch(*entry);
    {
      std::lock_guard lock(m_Mutex);
      entry->Ready = true;
    }
    entry->Busy.fetch_sub(1);
    GiveWork(entry->Peer);
    done(Created{ObjectHandle{m_Instance, token}, std::move(className)});
  };
  // The apartment is alive until its work has run: a claimed one stays scheduled meanwhile.
  if (claimed) {
    home->RunClaimed(create);
  } else {
    home->Post(std::move(create));
  }
}

// An error means that the work was not taken and will not run. With std::nullopt it is queued or,
// when run inline, already finished.
std::optional<ErrorInfo> ObjectTable::Post(const ObjectHandle& handle, Work work, Dispatch dispatch) {
  if (handle.Instance != m_Instance) {
    return ErrorInfo(remote::ErrRemoteObjectGone, String(kSource),
                     u"the object was created by an earlier run of the host, which has restarted since");
  }
  std::unique_lock lock(m_Mutex);
  auto it = m_Objects.find(handle.Token);
  if (it == m_Objects.end() || !it->second->Ready) {
    String lease =
        m_Options.Lease.count() > 0
            ? u", or it was not called for " + detail::IntegerText(m_Options.Lease.count()) + u" ms (its idle lease)"
            : String();
    return ErrorInfo(remote::ErrRemoteNoObject, String(kSource),
                     u"the host holds no such object: it was released" + lease);
  }
  EntryRef entry = it->second;
  // The unit is charged to the client that created the object, whoever makes the call; GiveWork
  // below uses the same key.
  if (std::optional<ErrorInfo> busy = TakeWorkLocked(entry->Peer, u"a call of " + entry->ProgId)) return busy;
  // Raised under the lock that Sweep also holds, so the object cannot be retired as idle between
  // the lookup and the queuing.
  entry->Busy.fetch_add(1);
  auto run = [this, entry, work = std::move(work)] {
    try {
      work(*entry->Object, entry->ProgId);
    } catch (...) {
      // Work reports its own failures; nothing may end the apartment.
    }
    // The time is stored before Busy falls. In the other order, Sweep could see an idle object
    // with the time of its previous call and release it just after a long one.
    Touch(*entry);
    entry->Busy.fetch_sub(1);
    GiveWork(entry->Peer);
  };
  if (dispatch == Dispatch::InlineWhenIdle && entry->Home->TryClaim()) {
    // Claimed, the apartment outlives this run even when the object is released meanwhile: its
    // release then queues behind this work.
    Apartment* home = entry->Home.get();
    lock.unlock();
    home->RunClaimed(run);
  } else {
    // Queued with the lock still held, so a release cannot stop the apartment before this work is
    // in it.
    entry->Home->Post(std::move(run));
  }
  return std::nullopt;
}

// False means that there was nothing to release: another run's handle, an unknown token or an
// object still being created. Work queued earlier still runs before the object goes.
bool ObjectTable::Release(const ObjectHandle& handle) {
  if (handle.Instance != m_Instance) return false;
  std::lock_guard lock(m_Mutex);
  auto it = m_Objects.find(handle.Token);
  if (it == m_Objects.end() || !it->second->Ready) return false;
  RetireLocked(handle.Token);
  return true;
}

size_t ObjectTable::Count() const {
  std::lock_guard lock(m_Mutex);
  // Includes objects whose creation is still running, as they already have their place.
  return m_Objects.size();
}

size_t ObjectTable::WorkFor(const CallContext& context) const {
  std::lock_guard lock(m_Mutex);
  auto it = m_WorkPerPeer.find(PeerKey(context));
  return it == m_WorkPerPeer.end() ? 0 : it->second;
}

size_t ObjectTable::CountFor(const CallContext& context) const {
  std::lock_guard lock(m_Mutex);
  auto it = m_PerPeer.find(PeerKey(context));
  return it == m_PerPeer.end() ? 0 : it->second;
}

// Groups the objects by class and client and counts distinct sessions, leaving out empty ones.
// Only the gathering needs the lock; the result is put together after it.
ObjectTable::Census ObjectTable::TakeCensus() const {
  std::map<std::pair<String, std::string>, size_t> groups;
  std::set<String> sessions;
  Census census;
  {
    std::lock_guard lock(m_Mutex);
    for (const auto& [token, entry] : m_Objects) {
      ++groups[{entry->ProgId, entry->Peer}];
      if (!entry->Session.empty()) sessions.insert(entry->Session);
    }
    for (const auto& [peer, held] : m_PerPeer) census.MostByOneClient = std::max(census.MostByOneClient, held);
  }
  census.Sessions = sessions.size();
  for (auto& [key, count] : groups) census.Groups.push_back({key.first, key.second, count});
  return census;
}

// Runs on the sweeper thread until m_Closing is set. Each round retires the objects whose lease
// has ended and then joins apartments that have finished; without a lease only the second part
// remains.
void ObjectTable::Sweep() {
  using std::chrono::milliseconds;
  const milliseconds lease = m_Options.Lease;
  // A quarter of the lease, kept between 10 ms and 1 s: 2000 ms gives 500 ms, 20 ms gives 10 and a
  // minute gives 1000. An idle object may thus outstay its lease by about one interval.
  const milliseconds interval =
      lease.count() > 0 ? std::clamp(lease / 4, milliseconds(10), milliseconds(1000)) : milliseconds(1000);
  std::unique_lock lock(m_Mutex);
  while (!m_Closing) {
    m_SweepWake.wait_for(lock, interval);
    if (m_Closing) break;
    if (lease.count() > 0) {
      const int64_t oldest = Now() - std::chrono::duration_cast<std::chrono::nanoseconds>(lease).count();
      std::vector<std::string> idle;
      for (const auto& [token, entry] : m_Objects) {
        // Busy counts queued work as well, so an object whose call is waiting or takes longer than
        // the lease is kept.
        if (entry->Ready && entry->Busy.load() == 0 && entry->LastUsed.load(std::memory_order_relaxed) < oldest) {
          idle.push_back(token);
        }
      }
      for (const std::string& token : idle) RetireLocked(token);
      if (!idle.empty() && m_Options.Log) {
        // Said outside the lock; the count is what an operator looks for after a client vanished.
        const std::string line = "released " + std::to_string(idle.size()) + " object(s) whose idle lease of " +
                                 std::to_string(lease.count()) + " ms ended";
        lock.unlock();
        m_Options.Log(line);
        lock.lock();
        // The destructor may have set m_Closing while the lock was free for logging.
        if (m_Closing) break;
      }
    }
    // Join the apartments whose threads have ended, outside the lock.
    auto finished = std::stable_partition(m_Retired.begin(), m_Retired.end(),
                                          [](const std::unique_ptr<Apartment>& a) { return !a->Finished(); });
    // The partition has put the finished apartments at the end. They are moved out before the
    // erase, which would otherwise destroy and join them under the lock.
    std::vector<std::unique_ptr<Apartment>> joined(std::make_move_iterator(finished),
                                                   std::make_move_iterator(m_Retired.end()));
    m_Retired.erase(finished, m_Retired.end());
    lock.unlock();
    joined.clear();
    lock.lock();
  }
}

}  // namespace dadaz::appserver
