#include "dadaz/remote/remote_object.h"

#include <chrono>
#include <utility>

#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"

namespace dadaz::remote {

namespace {

// A release waits at most this long for the host; the object is gone for the caller either way.
constexpr std::chrono::seconds kReleaseDeadline(5);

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
      (n == ErrRemoteNoObject || n == ErrRemoteObjectGone || n == ErrRemoteBadMessage || n == ErrRemoteHostFull)) {
    return ErrorInfo(n, fault.Source(), progId + u" on " + connection.Host().Text + u": " + fault.Description(),
                     fault.Line());
  }
  return fault;
}

}  // namespace

RemoteObject::RemoteObject(std::shared_ptr<Connection> connection, CallSettings settings, wire::ObjectHandle handle,
                           String progId, String className)
    : m_Connection(std::move(connection)),
      m_Settings(std::move(settings)),
      m_Handle(std::move(handle)),
      m_ProgId(std::move(progId)),
      m_ClassName(std::move(className)) {}

std::shared_ptr<RemoteObject> RemoteObject::Create(std::shared_ptr<Connection> connection, const String& progId,
                                                   CallSettings settings) {
  wire::CreateRequest request;
  EncodeText(progId, *request.mutable_prog_id_utf16());
  wire::CreateReply reply;
  grpc::ClientContext context;
  connection->Prepare(context, settings);
  const grpc::Status status = connection->Stub().Create(&context, request, &reply);
  if (!status.ok()) throw connection->Failure(status, u"creating " + progId, settings);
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
  return std::make_shared<RemoteObject>(std::move(connection), std::move(settings), reply.created().handle(), progId,
                                        std::move(className));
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

RemoteObject::~RemoteObject() {
  wire::ReleaseRequest request;
  *request.mutable_handle() = m_Handle;
  wire::ReleaseReply reply;
  grpc::ClientContext context;
  m_Connection->Prepare(context, m_Settings);
  const auto cap = std::chrono::system_clock::now() + kReleaseDeadline;
  if (context.deadline() > cap) context.set_deadline(cap);
  // A failed release leaves the object to the host's idle lease; nothing is raised from here.
  (void)m_Connection->Stub().Release(&context, request, &reply);
}

Variant RemoteObject::Invoke(const String& member, CallKind kind, std::vector<Variant>& args) {
  wire::InvokeRequest request;
  *request.mutable_handle() = m_Handle;
  EncodeText(member, *request.mutable_member_utf16());
  request.set_kind(WireKind(kind));
  EncodeArguments(args, *request.mutable_arguments(), member);
  wire::InvokeReply reply;
  grpc::ClientContext context;
  m_Connection->Prepare(context, m_Settings);
  const grpc::Status status = m_Connection->Stub().Invoke(&context, request, &reply);
  if (!status.ok()) throw m_Connection->Failure(status, u"the call " + member + u" of " + m_ProgId, m_Settings);
  if (reply.has_fault()) throw FromHost(DecodeFault(reply.fault()), m_ProgId, *m_Connection);
  if (!reply.has_result() || !reply.result().has_value()) {
    throw BadMessage(u"the host's answer to " + member + u" holds no result");
  }
  const wire::InvokeResult& result = reply.result();
  // Decode everything first, so that a malformed answer leaves the caller's arguments untouched.
  Variant value = DecodeValue(result.value());
  std::vector<std::pair<size_t, Variant>> updates;
  updates.reserve(static_cast<size_t>(result.changed_args_size()));
  for (const wire::ArgUpdate& u : result.changed_args()) {
    if (u.index() >= args.size()) throw BadMessage(u"the host's answer changes an argument that was not passed");
    updates.emplace_back(u.index(), DecodeValue(u.value()));
  }
  for (auto& [index, v] : updates) args[index] = std::move(v);
  return value;
}

}  // namespace dadaz::remote
