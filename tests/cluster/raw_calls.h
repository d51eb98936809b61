#ifndef DADAZ_TESTS_CLUSTER_RAW_CALLS_H_
#define DADAZ_TESTS_CLUSTER_RAW_CALLS_H_

// Calls of the wire protocol itself for the cluster's test tools, which send metadata of their
// choosing: creations, and calls of a parameter-packet member.
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/channel_table.h"
#include "dadaz/remote/host_string.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::cluster_test {

// Adds what a call claims (metadata) to its context.
using Claims = std::function<void(grpc::ClientContext&)>;

// A stub for host (a host string), with the TLS files of the environment.
inline std::unique_ptr<wire::ObjectHost::Stub> StubFor(const std::string& host) {
  const remote::Endpoint endpoint = remote::ParseHostString(FromUtf8(host));
  return wire::ObjectHost::NewStub(remote::NewChannel(endpoint, remote::TlsFilesFromEnvironment()));
}

struct Created {
  bool Ok = false;
  wire::ObjectHandle Handle;
  std::string Refusal;
};

inline void Prepare(grpc::ClientContext& context, const Claims& claims) {
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  if (claims) claims(context);
}

inline Created Create(wire::ObjectHost::Stub& stub, const String& progId, const Claims& claims = {}) {
  grpc::ClientContext context;
  Prepare(context, claims);
  wire::CreateRequest request;
  remote::EncodeText(progId, *request.mutable_prog_id_utf16());
  wire::CreateReply reply;
  const grpc::Status status = stub.Create(&context, request, &reply);
  Created out;
  if (!status.ok()) {
    out.Refusal = "transport: " + status.error_message();
  } else if (reply.has_fault()) {
    out.Refusal = ToUtf8(remote::DecodeText(reply.fault().description_utf16(), u"the fault"));
  } else {
    out.Ok = true;
    out.Handle = reply.created().handle();
  }
  return out;
}

// Calls member of the object with the packet of request; the reply packet, or std::nullopt when
// the call failed in transport or faulted (why then says how).
inline std::optional<Pack> CallPack(wire::ObjectHost::Stub& stub, const wire::ObjectHandle& handle,
                                    const String& member, Pack& request, const Claims& claims = {},
                                    std::string* why = nullptr) {
  grpc::ClientContext context;
  Prepare(context, claims);
  wire::InvokeRequest invoke;
  *invoke.mutable_handle() = handle;
  remote::EncodeText(member, *invoke.mutable_member_utf16());
  invoke.set_kind(wire::METHOD);
  const std::vector<Variant> args{request.OutParam()};
  remote::EncodeArguments(args, *invoke.mutable_arguments(), member);
  wire::InvokeReply reply;
  const grpc::Status status = stub.Invoke(&context, invoke, &reply);
  if (!status.ok() || !reply.has_result()) {
    if (why != nullptr) {
      *why = !status.ok() ? "transport: " + status.error_message()
                          : ToUtf8(remote::DecodeText(reply.fault().description_utf16(), u"the fault"));
    }
    return std::nullopt;
  }
  Pack answer;
  answer.InParam(remote::DecodeValue(reply.result().value()));
  return answer;
}

}  // namespace dadaz::cluster_test

#endif  // DADAZ_TESTS_CLUSTER_RAW_CALLS_H_
