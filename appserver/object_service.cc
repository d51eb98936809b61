#include "appserver/object_service.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "appserver/metrics/host_metrics.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/common/line_text.h"
#include "dadaz/common/unchanged.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/log_output.h"

namespace dadaz::appserver {

namespace {

using remote::DecodeName;

int64_t NanosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}
using remote::EncodeFault;
using remote::EncodeValue;

// The longest metadata text the host keeps; longer ones are dropped as not sent.
constexpr size_t kMaxMetadataUnits = 1024;

// Returns an empty string when the key is absent or its value is unusable. A unit takes two bytes,
// so an odd length cannot be whole text, and 2048 bytes is the longest value accepted.
String MetadataText(const grpc::CallbackServerContext& context, const char* key) {
  const auto& metadata = context.client_metadata();
  auto it = metadata.find(key);
  if (it == metadata.end()) return String();
  const std::string bytes(it->second.data(), it->second.size());
  if (bytes.size() % 2 != 0 || bytes.size() > 2 * kMaxMetadataUnits) return String();
  return remote::DecodeText(bytes, u"metadata");
}

// The identity gRPC verified from the caller's TLS client certificate (its first subject
// alternative name, else its common name); "" without a verified certificate.
std::string PeerIdentityOf(const grpc::CallbackServerContext& context) {
  const std::shared_ptr<const grpc::AuthContext> auth = context.auth_context();
  if (!auth || !auth->IsPeerAuthenticated()) return std::string();
  const std::vector<grpc::string_ref> identity = auth->GetPeerIdentity();
  if (identity.empty()) return std::string();
  return std::string(identity.front().data(), identity.front().size());
}

// Whether the caller of context has gone: cancelled, or past its deadline. Work queued for it is
// then dropped before it runs, since nobody would read its answer.
bool CallerGaveUp(const grpc::CallbackServerContext& context) {
  return context.IsCancelled() || context.deadline() <= std::chrono::system_clock::now();
}

}  // namespace

namespace {

// The header in which a trusted balancer names the verified certificate identity of the client it
// forwards for; from any other peer it is ignored.
constexpr char kForwardedIdentity[] = "dadaz-client-identity";

// text as a forwarded identity: printable ASCII, 1 to 256 characters; else none.
std::string IdentityText(const grpc::string_ref& value) {
  if (value.empty() || value.size() > 256) return std::string();
  for (char c : value) {
    if (c < 0x20 || c > 0x7E) return std::string();
  }
  return std::string(value.data(), value.size());
}

}  // namespace

std::string ObjectService::PeerOf(const grpc::CallbackServerContext& context) const {
  if (m_Proxies.Empty()) return context.peer();
  std::vector<std::string_view> forwarded;
  const auto [first, last] = context.client_metadata().equal_range("x-forwarded-for");
  for (auto it = first; it != last; ++it) forwarded.emplace_back(it->second.data(), it->second.size());
  return m_Proxies.ClientPeer(context.peer(), PeerIdentityOf(context), forwarded);
}

CallContext ObjectService::ContextOf(const grpc::CallbackServerContext& context) const {
  std::string identity = PeerIdentityOf(context);
  if (m_Proxies.Trusts(context.peer(), identity)) {
    // A balancer's own certificate names the balancer, not its client: the client's identity is
    // the one it forwards (the last header, the one it set), or none.
    const auto [first, last] = context.client_metadata().equal_range(kForwardedIdentity);
    identity.clear();
    for (auto it = first; it != last; ++it) identity = IdentityText(it->second);
  }
  return CallContext{MetadataText(context, "dadaz-user-guid-bin"), MetadataText(context, "dadaz-client-bin"),
                     PeerOf(context), std::move(identity), m_Metrics};
}

namespace {

// A request's handle, or the malformed-request error when it carries none.
std::optional<ErrorInfo> MissingHandle(bool present) {
  if (present) return std::nullopt;
  return ErrorInfo(remote::ErrRemoteBadMessage, u"dadaz-appserver", u"the request names no object handle");
}

ObjectHandle HandleOf(const wire::ObjectHandle& h) { return ObjectHandle{h.host_instance(), h.token()}; }

CallKind KindOf(wire::CallKind kind) {
  switch (kind) {
    case wire::METHOD: return CallKind::Method;
    case wire::PROPERTY_GET: return CallKind::PropertyGet;
    case wire::PROPERTY_LET: return CallKind::PropertyLet;
    default: break;
  }
  // A kind left unset in the request also ends here. RunInvoke has decoded the member name by
  // then, so the logged failure can still name it.
  throw remote::BadMessage(u"the call kind is missing or unknown");
}

String ArgumentName(size_t index, const String& member) {
  return u"argument " + detail::IntegerText(static_cast<int64_t>(index) + 1) + u" of " + member;
}

std::string OneLine(const String& text) { return EscapeLine(ToUtf8(text)); }

// Values this small on the wire cannot go beyond a decode budget, whose floor is far above what
// they decode to; larger ones are decoded once here, as the client would. The encoder keeps every
// array within kWriterChargeRatio (32) times its bytes on the wire, in either form, so at that
// ratio or more nothing this host sends can go beyond it and the check is skipped.
constexpr size_t kAlwaysDecodableBytes = size_t{64} << 10;
constexpr uint32_t kNeverRefusedRatio = remote::kWriterChargeRatio;

// Refuses, naming what, a value beyond the decode budget that this host holds messages to (the
// same ratio it applies to requests, --decode-ratio): answering it would only cost the client the
// transfer, after the member ran, and a client of the same setting would refuse it.
void CheckDecodable(const wire::Value& value, const String& what, uint32_t decodeRatio) {
  if (decodeRatio >= kNeverRefusedRatio || value.ByteSizeLong() <= kAlwaysDecodableBytes) return;
  remote::DecodeBudget budget(value.ByteSizeLong(), decodeRatio, u"the host's option --decode-ratio");
  try {
    remote::DecodeValue(value, budget);
  } catch (const ErrorInfo& e) {
    throw ErrorInfo(e.Number(), u"dadaz-appserver",
                    what + u" is not sent: a client would refuse it (" + e.Description() + u")");
  }
}

// The host's setting of the decode ratio, as the refusal of a request beyond its budget names it.
constexpr std::u16string_view kDecodeRatioOption = u"the host's option --decode-ratio";

void RunInvoke(Object& object, const wire::InvokeRequest& request, wire::InvokeReply& reply, String& member,
               uint32_t decodeRatio) {
  member = DecodeName(request.member_utf16(), u"the member name");
  const CallKind kind = KindOf(request.kind());
  remote::DecodeBudget budget(request.ByteSizeLong(), decodeRatio, kDecodeRatioOption);
  std::vector<Variant> args = remote::DecodeArguments(request.arguments(), budget);
  const std::vector<Variant> before = args;  // shares every store, so changes are seen
  const Variant result = object.Invoke(member, kind, args);
  // The compact forms only to a client that said it reads them: an older one refuses them.
  const uint32_t forms = request.reads_forms() & remote::kCompactArrays;
  reply.set_reads_forms(remote::kCompactArrays);
  wire::InvokeResult& out = *reply.mutable_result();
  EncodeValue(result, *out.mutable_value(), u"the result of " + member, forms);
  CheckDecodable(out.value(), u"the result of " + member, decodeRatio);
  const size_t n = std::min(args.size(), before.size());
  for (size_t i = 0; i < n; ++i) {
    if (detail::Unchanged(before[i], args[i])) continue;
    wire::ArgUpdate& update = *out.add_changed_args();
    update.set_index(static_cast<uint32_t>(i));
    EncodeValue(args[i], *update.mutable_value(), ArgumentName(i, member), forms);
    CheckDecodable(update.value(), ArgumentName(i, member), decodeRatio);
  }
}

}  // namespace

void LogToStandardError(const std::string& line) { WriteStandardErrorLine("dadaz-appserver", line, LogLevel::Warning); }

ObjectService::ObjectService(ObjectTable& table, FailureLog log, TrustedProxies proxies, metrics::HostMetrics* metrics)
    : m_Table(table), m_Log(std::move(log)), m_Proxies(std::move(proxies)), m_Metrics(metrics) {}

void ObjectService::Begin() { m_UnderWay.fetch_add(1); }

// The limit is a quarter of the cores, kept between 1 and 8, and computed once. With 8 cores, 8 /
// 2 = 4 and 4 / 2 = 2 slots; with 64, 32 is clamped to 16, giving 8. An unknown core count,
// reported as 0, gives 1.
int ObjectService::InlineSlots() {
  static const int slots = [] {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::clamp(cores / 2, 2, 16) / 2);
  }();
  return slots;
}

// Claims a slot first and gives it back if the limit was already reached, so concurrent handlers
// cannot both take the last one. With two slots, previous counts 0 and 1 succeed and 2 falls back
// to Queue. The result must go to EndDispatch, which frees a slot only if one was kept.
ObjectTable::Dispatch ObjectService::BeginDispatch() {
  if (m_Inline.fetch_add(1) < InlineSlots()) return ObjectTable::Dispatch::InlineWhenIdle;
  m_Inline.fetch_sub(1);
  return ObjectTable::Dispatch::Queue;
}

void ObjectService::EndDispatch(ObjectTable::Dispatch dispatch) {
  if (dispatch == ObjectTable::Dispatch::InlineWhenIdle) m_Inline.fetch_sub(1);
}

// The reply must be complete and the context no longer needed before this call, as gRPC may free
// both afterwards. The count drops only after the reactor is finished, so Drain cannot see zero
// while a status is still to be handed over. fetch_sub returns the old value, so 1 means this was
// the last call.
void ObjectService::Finish(grpc::ServerUnaryReactor* reactor, const grpc::Status& status) {
  reactor->Finish(status);
  if (m_UnderWay.fetch_sub(1) == 1 && m_Draining.load()) {
    std::lock_guard lock(m_DrainMutex);
    m_Drained.notify_all();
  }
}

// Closes the table, then waits until no call is under way and no object is left. Once the grace
// time or EndGrace cuts the wait short, remaining objects no longer matter: the result is then
// true exactly when no call is under way. With zero grace it checks once without waiting.
bool ObjectService::Drain(std::chrono::milliseconds grace) {
  m_Table.Close();
  m_Draining.store(true);
  const auto end = std::chrono::steady_clock::now() + grace;
  std::unique_lock lock(m_DrainMutex);
  // Objects have no event of their own for their release: look again every few milliseconds.
  for (;;) {
    if (m_UnderWay.load() == 0 && m_Table.Count() == 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end || m_GraceEnded.load()) return m_UnderWay.load() == 0;
    // Waits at most 20 ms, or less near the end: with 5 ms of grace left it waits 5 ms.
    m_Drained.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

// The flag is set before the mutex is taken, so Drain either sees it at its next check or is
// already waiting and gets the notification.
void ObjectService::EndGrace() {
  m_GraceEnded.store(true);
  std::lock_guard lock(m_DrainMutex);
  m_Drained.notify_all();
}

void ObjectService::LogFailure(const char* operation, const String& member, const String& progId,
                               const std::string& peer, const ErrorInfo& error) const {
  if (!m_Log) return;
  // A client beyond its share may be refused thousands of times a second: one line a second says
  // so, with the count of the refusals it stands for.
  int suppressed = 0;
  if (error.Number() == remote::ErrRemoteHostBusy) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t last = m_LastBusyLine.load();
    const int64_t second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    if ((last != 0 && now - last < second) || !m_LastBusyLine.compare_exchange_strong(last, now)) {
      m_BusyUnlogged.fetch_add(1);
      return;
    }
    suppressed = m_BusyUnlogged.exchange(0);
  }
  char number[48];
  std::snprintf(number, sizeof number, "0x%08" PRIX32 " (%" PRId32 ")", static_cast<uint32_t>(error.Number()),
                error.Number());
  // Built by appending, piece by piece: one line, never an argument value.
  std::string line(operation);
  if (!member.empty()) line.append(1, ' ').append(OneLine(member));
  if (!progId.empty()) line.append(" of ").append(OneLine(progId));
  line.append(" for ").append(EscapeLine(peer)).append(" failed: error ").append(number);
  line.append(" from ").append(OneLine(error.Source())).append(": ").append(OneLine(error.Description()));
  if (error.Line() != 0) line.append(" (line ").append(std::to_string(error.Line())).append(")");
  if (suppressed > 0)
    line.append("; ").append(std::to_string(suppressed)).append(" more refused as busy before this line");
  m_Log(line);
}

namespace {

// The longest request id a creation may carry.
constexpr size_t kMaxRequestIdBytes = 64;

void AnswerCreate(const ObjectTable::CreateOutcome& outcome, bool repeated, wire::CreateReply& reply) {
  reply.set_reads_forms(remote::kCompactArrays);  // the client may write the object's calls compact
  if (const auto* created = std::get_if<ObjectTable::Created>(&outcome)) {
    wire::Created& out = *reply.mutable_created();
    out.mutable_handle()->set_host_instance(created->Handle.Instance);
    out.mutable_handle()->set_token(created->Handle.Token);
    remote::EncodeText(created->ClassName, *out.mutable_class_name_utf16());
    out.set_repeated(repeated);
  } else {
    EncodeFault(std::get<ErrorInfo>(outcome), *reply.mutable_fault());
  }
}

// The ledger's key of a creation: its caller and its request id, the caller's length first so
// that no two pairs share a key.
std::string LedgerKey(const CallContext& call, const std::string& requestId) {
  const std::string peer = ObjectTable::PeerKey(call);
  return std::to_string(peer.size()) + ":" + peer + requestId;
}

}  // namespace

grpc::ServerUnaryReactor* ObjectService::Create(grpc::CallbackServerContext* context,
                                                const wire::CreateRequest* request, wire::CreateReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  const auto start = std::chrono::steady_clock::now();
  Begin();
  String progId;
  try {
    progId = DecodeName(request->prog_id_utf16(), u"the ProgID");
    if (request->request_id().size() > kMaxRequestIdBytes) {
      throw remote::BadMessage(u"the request id of the creation is longer than 64 bytes");
    }
  } catch (...) {
    const ErrorInfo error = CurrentError();
    if (m_Metrics != nullptr) m_Metrics->Creation(String(), false, NanosSince(start), error.Number());
    EncodeFault(error, *reply->mutable_fault());
    LogFailure("Create", String(), progId, PeerOf(*context), error);
    Finish(reactor, grpc::Status::OK);
    return reactor;
  }
  StartCreate(context, reactor, request, reply, progId, ObjectTable::Dispatch::InlineWhenIdle, start);
  return reactor;
}

void ObjectService::StartCreate(grpc::CallbackServerContext* context, grpc::ServerUnaryReactor* reactor,
                                const wire::CreateRequest* request, wire::CreateReply* reply, const String& progId,
                                ObjectTable::Dispatch where, std::chrono::steady_clock::time_point start) {
  CallContext call = ContextOf(*context);
  const std::string peer = call.Peer;
  // A repeat of a creation this host ran (or runs) answers with that creation's outcome; when
  // that one made nothing after all, the repeat runs the creation itself (on a pool thread, as
  // the one that tells it runs in the first creation's apartment).
  CreateLedger::Claim claim;
  if (!request->request_id().empty()) {
    claim = m_Ledger.Begin(
        LedgerKey(call, request->request_id()), [this, context, reactor, request, reply, progId, start](
                                                    const ObjectTable::CreateOutcome& outcome, bool madeNothing) {
          if (madeNothing) {
            StartCreate(context, reactor, request, reply, progId, ObjectTable::Dispatch::Queue, start);
            return;
          }
          AnswerCreate(outcome, true, *reply);
          Finish(reactor, grpc::Status::OK);
        });
    if (!claim) return;
  }
  const ObjectTable::Dispatch dispatch = where == ObjectTable::Dispatch::Queue ? where : BeginDispatch();
  auto wanted = [context] { return !CallerGaveUp(*context); };
  m_Table.Create(
      progId, std::move(call),
      [this, context, reactor, reply, progId, peer, claim, start](ObjectTable::CreateOutcome outcome) {
        if (m_Metrics != nullptr) {
          const auto* error = std::get_if<ErrorInfo>(&outcome);
          const int32_t fault = error != nullptr ? error->Number() : 0;
          const bool served = fault != err::kCantCreate || m_Table.IsServed(progId);
          m_Metrics->Creation(progId, served, NanosSince(start), fault);
        }
        // A creation dropped because its caller had gone made nothing: a repeat runs it again.
        const bool gaveUp = std::holds_alternative<ErrorInfo>(outcome) && CallerGaveUp(*context);
        if (claim) m_Ledger.Finish(claim, outcome, gaveUp);
        if (gaveUp) {
          LogFailure("Create", String(), progId, peer, std::get<ErrorInfo>(outcome));
          Finish(reactor,
                 grpc::Status(grpc::StatusCode::CANCELLED, "the caller gave up before the object was created"));
          return;
        }
        AnswerCreate(outcome, false, *reply);
        if (const auto* error = std::get_if<ErrorInfo>(&outcome)) {
          LogFailure("Create", String(), progId, peer, *error);
        }
        Finish(reactor, grpc::Status::OK);
      },
      dispatch, std::move(wanted));
  if (where != ObjectTable::Dispatch::Queue) EndDispatch(dispatch);
}

grpc::ServerUnaryReactor* ObjectService::Invoke(grpc::CallbackServerContext* context,
                                                const wire::InvokeRequest* request, wire::InvokeReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  const auto start = std::chrono::steady_clock::now();
  Begin();
  CallContext call = ContextOf(*context);
  std::optional<ErrorInfo> refused = MissingHandle(request->has_handle());
  if (!refused) {
    try {
      remote::RefuseRetiredFields(*request);
    } catch (...) {
      refused = CurrentError();
    }
  }
  const ObjectTable::Dispatch dispatch = BeginDispatch();
  if (!refused)
    refused = m_Table.Post(
        HandleOf(request->handle()),
        [this, context, reactor, request, reply, call, start](Object& object, const String& progId) {
          if (CallerGaveUp(*context)) {
            // The caller gave up (cancelled, or its deadline passed) before the call started: it is not run.
            if (m_Metrics != nullptr) m_Metrics->Refused(metrics::Refusal::Busy);
            Finish(reactor, grpc::Status(grpc::StatusCode::CANCELLED, "the caller gave up before the call started"));
            return;
          }
          String member;
          int32_t fault = 0;
          try {
            CallScope scope(call);
            RunInvoke(object, *request, *reply, member, m_DecodeRatio);
          } catch (...) {
            const ErrorInfo error = CurrentError();
            fault = error.Number();
            reply->Clear();
            EncodeFault(error, *reply->mutable_fault());
            LogFailure("Invoke", member, progId, call.Peer, error);
          }
          if (m_Metrics != nullptr) {
            if (fault == remote::ErrRemoteTooLarge) m_Metrics->Refused(metrics::Refusal::DecodeBudget);
            m_Metrics->Call(progId, member, NanosSince(start), fault);
          }
          Finish(reactor, grpc::Status::OK);
        },
        dispatch);
  EndDispatch(dispatch);
  if (refused) {
    if (m_Metrics != nullptr) m_Metrics->Fault(refused->Number());
    EncodeFault(*refused, *reply->mutable_fault());
    String member;
    try {
      member = DecodeName(request->member_utf16(), u"the member name");
    } catch (...) {
    }
    LogFailure("Invoke", member, String(), call.Peer, *refused);
    Finish(reactor, grpc::Status::OK);
  }
  return reactor;
}

grpc::ServerUnaryReactor* ObjectService::Release(grpc::CallbackServerContext* context,
                                                 const wire::ReleaseRequest* request, wire::ReleaseReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  Begin();
  if (!request->has_handle()) {
    LogFailure("Release", String(), String(), PeerOf(*context), *MissingHandle(false));
    Finish(reactor, grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "the request names no object handle"));
    return reactor;
  }
  reply->set_released(m_Table.Release(HandleOf(request->handle())));
  Finish(reactor, grpc::Status::OK);
  return reactor;
}

grpc::ServerUnaryReactor* ObjectService::HasClass(grpc::CallbackServerContext* context,
                                                  const wire::HasClassRequest* request, wire::HasClassReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  Begin();
  // A ProgID that cannot be decoded is an error status, not a "not registered" answer.
  try {
    reply->set_registered(m_Table.IsServed(DecodeName(request->prog_id_utf16(), u"the ProgID")));
    Finish(reactor, grpc::Status::OK);
  } catch (...) {
    const ErrorInfo error = CurrentError();
    LogFailure("HasClass", String(), String(), PeerOf(*context), error);
    Finish(reactor, grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, ToUtf8(error.Description())));
  }
  return reactor;
}

}  // namespace dadaz::appserver
