#include "dadaz/remote/remote_object.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "dadaz/common/release_later.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"

namespace dadaz::remote {

namespace {

wire::CallKind WireKind(CallKind kind) {
  switch (kind) {
    case CallKind::Method: return wire::METHOD;
    case CallKind::PropertyGet: return wire::PROPERTY_GET;
    case CallKind::PropertyLet: return wire::PROPERTY_LET;
  }
  return wire::CALL_KIND_UNSPECIFIED;
}

// The host's own refusals name no host; the caller's message should.
ErrorInfo FromHost(const ErrorInfo& fault, const String& progId, const Connection& connection) {
  const int32_t n = fault.Number();
  if (fault.Source() == u"dadaz-appserver" &&
      (n == ErrRemoteNoObject || n == ErrRemoteObjectGone || n == ErrRemoteBadMessage || n == ErrRemoteHostFull ||
       n == ErrRemoteHostBusy)) {
    return ErrorInfo(n, fault.Source(), progId + u" on " + connection.Host().Text + u": " + fault.Description(),
                     fault.Line());
  }
  return fault;
}

// A message of type M that the calls of one thread reuse: cleared, it keeps the capacity of its
// buffers, so paging blocks of one shape allocates their memory once per thread instead of once
// per call. One found holding more than kKeepBytes is dropped after use. Measuring what a message
// holds walks it by reflection, which costs a small call more than its own encoding, so it is
// measured after a use whose size on the wire (as the call last cached it) is beyond kKeepBytes /
// kMeasureAbove, and after every kCheckEvery-th use, which catches what a run of small messages
// of changing shapes leaves behind. A nested use (which the calls never make) gets a message of
// its own.
template <class M>
class Reused {
 public:
  static constexpr size_t kKeepBytes = size_t{8} << 20;
  // Blocks of rows take up to about this many times their bytes on the wire in memory.
  static constexpr size_t kMeasureAbove = 32;
  static constexpr uint32_t kCheckEvery = 64;

  Reused() {
    Slot& slot = TheSlot();
    if (!slot.busy) {
      slot.busy = true;
      m_Slot = &slot;
      if (!slot.message) slot.message = std::make_unique<M>();
      m_Message = slot.message.get();
    } else {
      m_Own = std::make_unique<M>();
      m_Message = m_Own.get();
    }
  }
  ~Reused() {
    if (m_Slot == nullptr) return;
    const auto wireBytes = static_cast<size_t>(std::max(0, m_Slot->message->GetCachedSize()));
    const bool measure = ++m_Slot->uses % kCheckEvery == 0 || wireBytes > kKeepBytes / kMeasureAbove;
    if (measure && m_Slot->message->SpaceUsedLong() > kKeepBytes) {
      m_Slot->message.reset();
    } else {
      m_Slot->message->Clear();
    }
    m_Slot->busy = false;
  }
  Reused(const Reused&) = delete;
  Reused& operator=(const Reused&) = delete;

  M& operator*() { return *m_Message; }
  M* operator->() { return m_Message; }

 private:
  struct Slot {
    std::unique_ptr<M> message;
    uint32_t uses = 0;
    bool busy = false;
  };
  static Slot& TheSlot() {
    thread_local Slot slot;
    return slot;
  }

  Slot* m_Slot = nullptr;
  std::unique_ptr<M> m_Own;
  M* m_Message = nullptr;
};

// The call of request, answered into reply. When this thread put off releasing a value (the block
// a cursor let go), it frees it while the host works on the call, so the freeing costs the caller
// no time; else the call is a blocking one. Either way the calling thread drives the call itself
// and no other thread is woken.
grpc::Status AwaitInvoke(wire::ObjectHost::Stub& stub, grpc::ClientContext& context, const wire::InvokeRequest& request,
                         wire::InvokeReply& reply) {
  detail::MarkWaitsForHosts();
  if (!detail::HoldsPutOff()) return stub.Invoke(&context, request, &reply);
  grpc::CompletionQueue queue;
  grpc::Status status;
  std::unique_ptr<grpc::ClientAsyncResponseReader<wire::InvokeReply>> call =
      stub.AsyncInvoke(&context, request, &queue);
  call->Finish(&reply, &status, &queue);
  detail::ReleasePutOff();
  void* tag = nullptr;
  bool ok = false;
  // The call's one event always arrives (at the latest when the deadline passes or the channel
  // fails); a queue that ends without it means the call never completed.
  if (!queue.Next(&tag, &ok)) status = grpc::Status(grpc::StatusCode::INTERNAL, "the call was never completed");
  queue.Shutdown();
  while (queue.Next(&tag, &ok)) {
  }
  return status;
}

}  // namespace

RemoteObject::RemoteObject(std::shared_ptr<Connection> connection, CallSettings settings, wire::ObjectHandle handle,
                           String progId, String className)
    : m_Connection(std::move(connection)),
      m_Settings(std::move(settings)),
      m_Handle(std::move(handle)),
      m_ProgId(std::move(progId)),
      m_ClassName(std::move(className)) {}

namespace {

// A request id for one creation: 16 bytes from the system's random source, so that no other
// client of the same address (all clients of a balancer the host does not trust look alike) can
// guess it and be answered with this creation's object.
std::string NewRequestId() {
  std::random_device random;
  std::string id(16, '\0');
  for (size_t i = 0; i < id.size(); i += 4) {
    const uint32_t r = random();
    std::memcpy(id.data() + i, &r, 4);
  }
  return id;
}

// Whether a creation that failed so may be asked again with the same request id: the connection
// failed or was reset (the host may have died with it, or a balancer held a stale path to it).
// A passed deadline is not: the caller's time is up.
bool MayRepeatCreation(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::UNKNOWN: return true;
    default: return false;
  }
}

}  // namespace

std::shared_ptr<RemoteObject> RemoteObject::Create(std::shared_ptr<Connection> connection, const String& progId,
                                                   CallSettings settings) {
  wire::CreateRequest request;
  EncodeText(progId, *request.mutable_prog_id_utf16());
  request.set_request_id(NewRequestId());
  wire::CreateReply reply;
  bool repeated = false;
  const auto ask = [&] {
    reply.Clear();
    grpc::ClientContext context;
    connection->Prepare(context, settings);
    const grpc::Status status = connection->Stub().Create(&context, request, &reply);
    if (status.ok()) return;
    if (repeated || !MayRepeatCreation(status))
      throw connection->Failure(status, u"creating " + progId, settings, repeated);
    // Once, on a new connection and with the same request id: a host that made the object
    // answers with it, and a balancer routes the new connection afresh.
    repeated = true;
    connection = connection->Renew();
    grpc::ClientContext again;
    connection->Prepare(again, settings);
    reply.Clear();
    const grpc::Status second = connection->Stub().Create(&again, request, &reply);
    if (!second.ok()) throw connection->Failure(second, u"creating " + progId, settings, true);
  };
  ask();
  // Releases go out without waiting, so the host may not have seen this client's last ones yet.
  // A host that refused the creation as full is asked once more after they have been answered:
  // a program never finds the host holding objects it already let go, and a creation that is
  // not refused costs one round trip only. A refused creation made nothing (and the host does
  // not remember it), so asking again cannot create twice.
  if (reply.has_fault() && reply.fault().number() == ErrRemoteHostFull && connection->AwaitReleases()) ask();
  if (reply.has_fault()) {
    const ErrorInfo fault = DecodeFault(reply.fault());
    if (fault.Number() == err::kCantCreate) {
      throw ErrorInfo(fault.Number(), fault.Source(),
                      fault.Description() + u": " + connection->Host().Text + u" cannot create " + progId,
                      fault.Line());
    }
    throw FromHost(fault, progId, *connection);
  }
  if (!reply.has_created() || !reply.created().has_handle()) {
    throw BadMessage(u"the host's answer to creating " + progId + u" holds no object");
  }
  String className = DecodeText(reply.created().class_name_utf16(), u"the class name");
  auto object = std::make_shared<RemoteObject>(std::move(connection), std::move(settings), reply.created().handle(),
                                               progId, std::move(className));
  object->m_HostForms = reply.reads_forms() & kCompactArrays;
  return object;
}

bool RemoteObject::HostHasClass(Connection& connection, const String& progId, const CallSettings& settings) {
  wire::HasClassRequest request;
  EncodeText(progId, *request.mutable_prog_id_utf16());
  wire::HasClassReply reply;
  grpc::ClientContext context;
  connection.Prepare(context, settings);
  const grpc::Status status = connection.Stub().HasClass(&context, request, &reply);
  if (!status.ok()) throw connection.Failure(status, u"asking for " + progId, settings);
  return reply.registered();
}

RemoteObject::~RemoteObject() { m_Connection->Release(m_Handle, m_Settings); }

Variant RemoteObject::Invoke(const String& member, CallKind kind, std::vector<Variant>& args) {
  Reused<wire::InvokeRequest> request;
  *request->mutable_handle() = m_Handle;
  EncodeText(member, *request->mutable_member_utf16());
  request->set_kind(WireKind(kind));
  request->set_reads_forms(kCompactArrays);
  EncodeArguments(args, *request->mutable_arguments(), member, m_HostForms);
  Reused<wire::InvokeReply> replyMessage;
  wire::InvokeReply& reply = *replyMessage;
  grpc::ClientContext context;
  m_Connection->Prepare(context, m_Settings);
  const grpc::Status status = AwaitInvoke(m_Connection->Stub(), context, *request, reply);
  if (!status.ok()) throw m_Connection->Failure(status, u"the call " + member + u" of " + m_ProgId, m_Settings);
  if (reply.has_fault()) throw FromHost(DecodeFault(reply.fault()), m_ProgId, *m_Connection);
  if (!reply.has_result() || !reply.result().has_value()) {
    throw BadMessage(u"the host's answer to " + member + u" holds no result");
  }
  const wire::InvokeResult& result = reply.result();
  // Decode everything first, so that a malformed answer leaves the caller's arguments untouched.
  // The values of one reply share one budget, that of the whole reply.
  DecodeBudget budget = ClientBudget(reply.ByteSizeLong());
  Variant value = DecodeValue(result.value(), budget);
  std::vector<std::pair<size_t, Variant>> updates;
  updates.reserve(static_cast<size_t>(result.changed_args_size()));
  for (const wire::ArgUpdate& u : result.changed_args()) {
    if (u.index() >= args.size()) throw BadMessage(u"the host's answer changes an argument that was not passed");
    updates.emplace_back(u.index(), DecodeValue(u.value(), budget));
  }
  for (auto& [index, v] : updates) args[index] = std::move(v);
  return value;
}

}  // namespace dadaz::remote
