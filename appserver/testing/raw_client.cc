/*
 * Makes single calls on a host's object service and reports how they ended, without raising on a
 * refusal by the host. The constructor opens one TCP connection from the wanted source address and
 * builds the channel and stub on it. Create yields a handle that Invoke and Release then send
 * back. Each call has its own context, request and reply, so concurrent calls share only the stub
 * and its channel.
 */
#include "appserver/testing/raw_client.h"

#include <arpa/inet.h>
#include <grpcpp/create_channel_posix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "dadaz/remote/wire_codec.h"

namespace dadaz::appserver::testing {

namespace {

sockaddr_in Ipv4(const std::string& address, uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  return in;
}

int ConnectFrom(const std::string& host, const std::string& source) {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("no port in " + host);
  const sockaddr_in to = Ipv4(host.substr(0, colon), static_cast<uint16_t>(std::stoi(host.substr(colon + 1))));
  const sockaddr_in from = Ipv4(source, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // Taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot connect from " + source + " to " + host + ": " + why);
  }
  return fd;
}

void Prepare(grpc::ClientContext& context, std::chrono::milliseconds deadline,
             const std::multimap<std::string, std::string>& metadata) {
  // gRPC takes a point in time, not a duration, so the deadline starts to run here, before the
  // request is encoded.
  context.set_deadline(std::chrono::system_clock::now() + deadline);
  for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
}

// A fault is part of a reply, apart from the transport's answer: a call can have an OK Status and
// still be Faulted, so callers must check both.
void TakeFault(const wire::Fault& fault, RawClient::Outcome& out) {
  out.Faulted = true;
  out.FaultNumber = fault.number();
  out.FaultText = remote::DecodeText(fault.description_utf16(), u"the fault");
}

}  // namespace

RawClient::RawClient(const std::string& host, const std::string& source) {
  grpc::ChannelArguments args;
  // 64 << 20 is 67108864 bytes (64 MiB); gRPC's default limit of 4 MiB would fail larger replies.
  args.SetMaxReceiveMessageSize(64 << 20);
  // The channel owns the descriptor from here on.
  m_Channel = grpc::CreateCustomInsecureChannelFromFd(host, ConnectFrom(host, source), args);
  m_Stub = wire::ObjectHost::NewStub(m_Channel);
}

RawClient::Outcome RawClient::Create(const String& progId, std::chrono::milliseconds deadline,
                                     const std::multimap<std::string, std::string>& metadata) {
  grpc::ClientContext context;
  Prepare(context, deadline, metadata);
  wire::CreateRequest request;
  remote::EncodeText(progId, *request.mutable_prog_id_utf16());
  wire::CreateReply reply;
  Outcome out;
  out.Status = m_Stub->Create(&context, request, &reply);
  if (reply.has_fault()) TakeFault(reply.fault(), out);
  // Without a created object in the reply, Handle stays a default message.
  if (reply.has_created()) out.Handle = reply.created().handle();
  return out;
}

RawClient::Outcome RawClient::Invoke(const wire::ObjectHandle& handle, const String& member,
                                     const std::vector<Variant>& args, std::chrono::milliseconds deadline,
                                     const std::multimap<std::string, std::string>& metadata) {
  grpc::ClientContext context;
  Prepare(context, deadline, metadata);
  wire::InvokeRequest request;
  *request.mutable_handle() = handle;
  remote::EncodeText(member, *request.mutable_member_utf16());
  request.set_kind(wire::METHOD);
  remote::EncodeArguments(args, *request.mutable_arguments(), member);
  wire::InvokeReply reply;
  Outcome out;
  out.Status = m_Stub->Invoke(&context, request, &reply);
  if (reply.has_fault()) TakeFault(reply.fault(), out);
  // After a fault or a failed call Result keeps its default value, so it means something only when
  // Status is OK and Faulted is false.
  if (reply.has_result()) out.Result = remote::DecodeValue(reply.result().value());
  return out;
}

grpc::Status RawClient::Release(const wire::ObjectHandle& handle, std::chrono::milliseconds deadline) {
  grpc::ClientContext context;
  Prepare(context, deadline, {});
  wire::ReleaseRequest request;
  *request.mutable_handle() = handle;
  wire::ReleaseReply reply;
  return m_Stub->Release(&context, request, &reply);
}

}  // namespace dadaz::appserver::testing
