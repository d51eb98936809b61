#ifndef DADAZ_REMOTE_WIRE_CODEC_H_
#define DADAZ_REMOTE_WIRE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/remote/decode_budget.h"
#include "dadaz_remote.pb.h"

namespace dadaz::remote {

// Arrays nest at most this deep (an array of scalars has depth 1). Deeper values are refused by
// the encoder and by the decoder, well below protobuf's own parse limit.
inline constexpr int kMaxArrayNesting = 32;
// Names (ProgIDs, member names) are at most this many UTF-16 code units.
inline constexpr size_t kMaxNameUnits = 1024;

// The value forms beyond the classic ones that a peer reads, as the bits of reads_forms. A writer
// uses a form only toward a peer that said it reads it: an older reader refuses fields it does
// not know in a value. Readers of this version read every form.
enum WireForms : uint32_t {
  kClassicForms = 0,
  // Texts of an array one byte per code unit where every unit is below 0x100; in a
  // two-dimensional array, a kind per index of the first dimension and the exceptions to it in
  // place of a kind byte per cell, where that is smaller.
  kCompactArrays = 1,
};

// At this ratio or more, no message this writer makes goes beyond its decode budget. An array
// with a kind byte per cell is charged at most 22 times its bytes on the wire (a one-unit text
// one byte per unit: 3 bytes, 66 charged); the writer takes the kind pattern, whose Empty cells
// take no byte at all, only where the array stays within this many times its bytes.
inline constexpr uint32_t kWriterChargeRatio = 32;

// The wire form of value. Every type round-trips exactly: strings with unpaired surrogates,
// Currency, Decimal, Date, Error values (the Missing marker among them), Byte arrays, one- and
// two-dimensional arrays with their bounds. Arrays travel packed (one kind byte per cell and
// typed payload streams), so a cell costs a few bytes and no message of its own. An object (other
// than Nothing) or arrays nested deeper than kMaxArrayNesting raise ErrRemoteNotTransferable,
// whose description begins with `where` (for example "argument 2 of ServerCheck"). forms: what
// the peer reads (WireForms); the classic forms unless it said more.
void EncodeValue(const Variant& value, wire::Value& out, std::u16string_view where, uint32_t forms = kClassicForms);
// The arguments of a call as one packed vector; a failure names "argument N of member".
void EncodeArguments(std::span<const Variant> args, wire::PackedArray& out, std::u16string_view member,
                     uint32_t forms = kClassicForms);

// A lower bound of the bytes that value or array takes on the wire, in time proportional to its
// fields (not its cells).
size_t WireBytes(const wire::Value& value);
size_t WireBytes(const wire::PackedArray& array);

// The value of a wire form. Anything that breaks the rules of the protocol raises
// ErrRemoteBadMessage with a description of the fault: no type tag or one unknown to this
// version (the retired per-element array form among them), an Integer, Byte or Boolean out of
// range, a text of odd length, an array with other than one or two dimensions, an upper bound
// below -1 or whose element count does not fit in 32 bits, kind bytes that do not match the
// bounds, a payload stream too short or with entries left over, both text forms or both kind
// forms in one array, a kind pattern in a one-dimensional array or not one kind per index of the
// first dimension, exceptions without a pattern, out of order, beyond the cells or not one kind
// each, a Decimal beyond 96 bits or scale
// 28, nesting deeper than kMaxArrayNesting, a Value, PackedArray or DecimalValue with a field this
// version does not know (the retired per-element array form, Value field 15, is named as such).
// Memory is charged to budget as the value is built (ErrRemoteTooLarge beyond it); without one,
// the value gets the budget of a message of its own size under ClientDecodeRatio().
Variant DecodeValue(const wire::Value& in, DecodeBudget& budget);
Variant DecodeValue(const wire::Value& in);
// The arguments of a call, as EncodeArguments wrote them (one dimension, or none at all).
std::vector<Variant> DecodeArguments(const wire::PackedArray& in, DecodeBudget& budget);

// Refuses (ErrRemoteBadMessage) a request in the retired form: one that carries InvokeRequest
// field 4, the arguments one message each. Other fields unknown to this version are ignored in
// the messages around values, so that a later version may add optional ones.
void RefuseRetiredFields(const wire::InvokeRequest& request);

// UTF-16 text to and from its wire bytes (little-endian code units).
void EncodeText(std::u16string_view text, std::string& out);
std::string EncodeText(std::u16string_view text);
// Raises ErrRemoteBadMessage for an odd number of bytes; `what` names the field.
String DecodeText(const std::string& bytes, std::u16string_view what);
// As DecodeText, and refuses an empty name or one longer than kMaxNameUnits.
String DecodeName(const std::string& bytes, std::u16string_view what);

// An error's source and description travel with at most this many UTF-16 code units each.
inline constexpr size_t kMaxFaultTextUnits = 32768;

// An automation error and its wire form. Number and line travel unchanged, and so do source and
// description up to kMaxFaultTextUnits; a longer text is cut there (never inside a surrogate
// pair) and ends with " [... N more characters cut]", so that an error with a huge description
// still reaches the caller as that error instead of as a message beyond the size bound.
void EncodeFault(const ErrorInfo& error, wire::Fault& out);
ErrorInfo DecodeFault(const wire::Fault& in);

// A refusal of a malformed message: ErrRemoteBadMessage with the given description.
[[nodiscard]] ErrorInfo BadMessage(std::u16string_view description);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_WIRE_CODEC_H_
