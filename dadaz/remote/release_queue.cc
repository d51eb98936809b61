// The release queue of a connection: releases sent without waiting, their answers collected by
// the next call, the connection's end, the end of the process, or the collector thread.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "dadaz/remote/channel_table.h"
#include "dadaz/remote/connection.h"

namespace dadaz::remote {

namespace {

// A release waits at most this long for the host; the object is gone for the caller either way.
constexpr std::chrono::seconds kReleaseDeadline(5);

// Releases under way in this process, so that its end waits for them (briefly) instead of
// cutting them off.
std::atomic<int> g_ReleasesUnderWay{0};

}  // namespace

struct Connection::QueuedRelease {
  grpc::ClientContext context;
  wire::ReleaseRequest request;
  wire::ReleaseReply reply;
  grpc::Status status;
  std::unique_ptr<grpc::ClientAsyncResponseReader<wire::ReleaseReply>> call;
};

void Connection::AwaitReleasesAtExit() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::shared_ptr<Connection>> open;
  {
    ChannelTable& table = Channels();
    std::lock_guard lock(table.mutex);
    for (auto& [key, entry] : table.connections) {
      if (std::shared_ptr<Connection> c = entry.use.lock()) open.push_back(std::move(c));
    }
  }
  // Queued answers are read only while someone waits for them: collect them here.
  const auto wallUntil = std::chrono::system_clock::now() + std::chrono::seconds(2);
  for (const auto& c : open) c->CollectReleases(wallUntil);
  while (g_ReleasesUnderWay.load() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Connection::~Connection() {
  // Every queued release has its deadline, so this ends within it.
  m_ReleaseQueue.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (m_ReleaseQueue.Next(&tag, &ok)) {
    delete static_cast<QueuedRelease*>(tag);
    m_Queued.fetch_sub(1);
    g_ReleasesUnderWay.fetch_sub(1);
  }
}

void Connection::CollectReleases(std::chrono::system_clock::time_point until) {
  while (m_Queued.load() > 0) {
    void* tag = nullptr;
    bool ok = false;
    if (m_ReleaseQueue.AsyncNext(&tag, &ok, until) != grpc::CompletionQueue::GOT_EVENT) return;
    delete static_cast<QueuedRelease*>(tag);
    m_Queued.fetch_sub(1);
    g_ReleasesUnderWay.fetch_sub(1);
  }
}

void Connection::CollectLater(std::weak_ptr<Connection> connection) {
  // One thread of the process, asleep outside gRPC while calls collect the answers themselves, so
  // it never competes with a waiting call for the connection's events.
  struct Collector {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::weak_ptr<Connection>> due;
  };
  static Collector* collector = [] {
    auto* c = new Collector;  // never destroyed: the thread runs until the process ends
    std::thread([c] {
      constexpr auto kQuiet = std::chrono::milliseconds(100);
      std::unique_lock lock(c->mutex);
      for (;;) {
        c->wake.wait(lock, [c] { return !c->due.empty(); });
        lock.unlock();
        std::this_thread::sleep_for(kQuiet);
        lock.lock();
        std::vector<std::weak_ptr<Connection>> now;
        now.swap(c->due);
        lock.unlock();
        for (const auto& weak : now) {
          std::shared_ptr<Connection> connection = weak.lock();
          if (!connection) continue;
          connection->CollectReleases(std::chrono::system_clock::now() + kQuiet);
          if (connection->m_Queued.load() > 0) {
            std::lock_guard again(c->mutex);
            c->due.push_back(weak);
          }
        }
        lock.lock();
      }
    }).detach();
    return c;
  }();
  {
    std::lock_guard lock(collector->mutex);
    for (const auto& weak : collector->due) {
      if (!weak.owner_before(connection) && !connection.owner_before(weak)) return;  // already due
    }
    collector->due.push_back(std::move(connection));
  }
  collector->wake.notify_one();
}

void Connection::Release(const wire::ObjectHandle& handle, const CallSettings& settings) {
  static const bool registered = (std::atexit(AwaitReleasesAtExit), true);
  (void)registered;
  const auto cap = std::chrono::system_clock::now() + kReleaseDeadline;
  if (m_Channel->GetState(false) == GRPC_CHANNEL_READY) {
    // The connection is open: the release is written at once, and its answer is collected by a
    // later call of this connection (or its end, or the end of the process).
    auto queued = std::make_unique<QueuedRelease>();
    *queued->request.mutable_handle() = handle;
    Prepare(queued->context, settings);
    if (queued->context.deadline() > cap) queued->context.set_deadline(cap);
    m_Queued.fetch_add(1);
    g_ReleasesUnderWay.fetch_add(1);
    QueuedRelease* q = queued.release();
    q->call = m_Stub->PrepareAsyncRelease(&q->context, q->request, &m_ReleaseQueue);
    q->call->StartCall();
    q->call->Finish(&q->reply, &q->status, q);
    CollectLater(weak_from_this());
    return;
  }
  // Otherwise the connection must be (re)opened, which needs threads that wait on it: gRPC's.
  struct Pending {
    grpc::ClientContext context;
    wire::ReleaseRequest request;
    wire::ReleaseReply reply;
    std::shared_ptr<Connection> keep;  // the channel lives until the answer
  };
  auto pending = std::make_unique<Pending>();
  *pending->request.mutable_handle() = handle;
  Prepare(pending->context, settings);
  if (pending->context.deadline() > cap) pending->context.set_deadline(cap);
  pending->keep = shared_from_this();
  {
    std::lock_guard lock(m_ReleaseMutex);
    ++m_ReleasesUnderWay;
  }
  g_ReleasesUnderWay.fetch_add(1);
  Pending* p = pending.release();
  m_Stub->async()->Release(&p->context, &p->request, &p->reply, [p](grpc::Status) {
    std::shared_ptr<Connection> connection = std::move(p->keep);
    delete p;
    {
      std::lock_guard lock(connection->m_ReleaseMutex);
      if (--connection->m_ReleasesUnderWay == 0) connection->m_ReleasesDone.notify_all();
    }
    g_ReleasesUnderWay.fetch_sub(1);
  });
}

bool Connection::AwaitReleases() {
  const bool queued = m_Queued.load() > 0;
  if (queued) CollectReleases(std::chrono::system_clock::now() + kReleaseDeadline);
  std::unique_lock lock(m_ReleaseMutex);
  if (m_ReleasesUnderWay == 0) return queued;
  m_ReleasesDone.wait_for(lock, kReleaseDeadline, [this] { return m_ReleasesUnderWay == 0; });
  return true;
}

int Connection::ReleasesUnanswered() const {
  std::lock_guard lock(m_ReleaseMutex);
  return m_ReleasesUnderWay + m_Queued.load();
}

}  // namespace dadaz::remote
