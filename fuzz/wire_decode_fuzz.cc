#include "fuzz/wire_decode_fuzz.h"

#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/remote/wire_codec.h"

namespace {

using namespace dadaz;

// Decoding is deterministic and encoding is its inverse, in either form: a decoded value's
// encoding decodes to a value with the same encoding, and its compact encoding decodes to a value
// with the same classic encoding.
void CheckStable(const Variant& value) {
  wire::Value once;
  remote::EncodeValue(value, once, u"value");
  const Variant again = remote::DecodeValue(once);
  wire::Value twice;
  remote::EncodeValue(again, twice, u"value");
  if (once.SerializeAsString() != twice.SerializeAsString()) __builtin_trap();
  wire::Value compact;
  remote::EncodeValue(value, compact, u"value", remote::kCompactArrays);
  wire::Value classic;
  remote::EncodeValue(remote::DecodeValue(compact), classic, u"value");
  if (once.SerializeAsString() != classic.SerializeAsString()) __builtin_trap();
}

void DecodeRequest(const wire::InvokeRequest& request) {
  try {
    remote::DecodeName(request.member_utf16(), u"member");
  } catch (const ErrorInfo&) {
  }
  try {
    remote::RefuseRetiredFields(request);
    remote::DecodeBudget budget(request.ByteSizeLong(), remote::DecodeBudget::kDefaultRatio, u"--decode-ratio");
    for (const Variant& v : remote::DecodeArguments(request.arguments(), budget)) CheckStable(v);
  } catch (const ErrorInfo&) {
  }
}

void DecodeReply(const wire::InvokeReply& reply) {
  try {
    if (reply.has_fault()) remote::DecodeFault(reply.fault());
    if (reply.has_result()) {
      // One budget for the whole reply, as the client has.
      remote::DecodeBudget budget = remote::ClientBudget(reply.ByteSizeLong());
      CheckStable(remote::DecodeValue(reply.result().value(), budget));
      for (const wire::ArgUpdate& u : reply.result().changed_args()) {
        CheckStable(remote::DecodeValue(u.value(), budget));
      }
    }
  } catch (const ErrorInfo&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wire::InvokeRequest request;
  if (request.ParseFromArray(data, static_cast<int>(size))) DecodeRequest(request);
  wire::InvokeReply reply;
  if (reply.ParseFromArray(data, static_cast<int>(size))) DecodeReply(reply);
  return 0;
}
