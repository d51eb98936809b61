#ifndef DADAZ_REMOTE_WIRE_CODEC_H_
#define DADAZ_REMOTE_WIRE_CODEC_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz_remote.pb.h"

namespace dadaz::remote {

// Arrays nest at most this deep (an array of scalars has depth 1). Deeper values are refused by
// the encoder and by the decoder, well below protobuf's own parse limit.
inline constexpr int kMaxArrayNesting = 32;
// Names (ProgIDs, member names) are at most this many UTF-16 code units.
inline constexpr size_t kMaxNameUnits = 1024;

// The wire form of value. Every type round-trips exactly: strings with unpaired surrogates,
// Currency, Decimal, Date, Error values (the Missing marker among them), Byte arrays, one- and
// two-dimensional arrays with their bounds. An object (other than Nothing) or arrays nested deeper
// than kMaxArrayNesting raise ErrRemoteNotTransferable, whose description begins with `where`
// (for example "argument 2 of ServerCheck").
void EncodeValue(const Variant& value, wire::Value& out, std::u16string_view where);

// The value of a wire form. Anything that breaks the rules of the protocol raises
// ErrRemoteBadMessage with a description of the fault: no type tag or one unknown to this
// version, an Integer or Byte out of range, a text of odd length, an array whose element count
// does not match its bounds or with other than one or two dimensions, a Decimal beyond 96 bits or
// scale 28, nesting deeper than kMaxArrayNesting. Nothing is allocated beyond what the message
// itself holds.
Variant DecodeValue(const wire::Value& in);

// UTF-16 text to and from its wire bytes (little-endian code units).
void EncodeText(std::u16string_view text, std::string& out);
std::string EncodeText(std::u16string_view text);
// Raises ErrRemoteBadMessage for an odd number of bytes; `what` names the field.
String DecodeText(const std::string& bytes, std::u16string_view what);
// As DecodeText, and refuses an empty name or one longer than kMaxNameUnits.
String DecodeName(const std::string& bytes, std::u16string_view what);

// An automation error and its wire form; the four fields travel unchanged.
void EncodeFault(const ErrorInfo& error, wire::Fault& out);
ErrorInfo DecodeFault(const wire::Fault& in);

// A refusal of a malformed message: ErrRemoteBadMessage with the given description.
[[nodiscard]] ErrorInfo BadMessage(std::u16string_view description);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_WIRE_CODEC_H_
