// The codec over the conformance corpus of tests/wire: every message decodes to the text the
// corpus gives, or is refused with its number and description, as the host (requests) and the
// client (values, replies) decode them.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"

namespace dadaz::remote {
namespace {

// digits is a minimum width, padded with zeros; a value needing more digits prints in full. The
// longest result, 0x and sixteen digits plus the terminator, takes 19 of the 24 bytes.
std::string Hex(uint64_t bits, int digits) {
  char out[24];
  std::snprintf(out, sizeof out, "0x%0*" PRIX64, digits, bits);
  return out;
}

// Copies the raw representation instead of converting the number, so that negative zero and NaN
// payloads show up in a comparison. Any T that is not 4 bytes wide is read as 8, so only 8-byte
// types may take the second branch.
template <class T>
uint64_t Bits(T x) {
  if constexpr (sizeof(T) == 4) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
  } else {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  }
}

// Works on single UTF-16 code units and never joins surrogates: an unpaired one stays visible as
// its own escape, and a pair prints as two. The result is therefore pure ASCII.
std::string Quoted(const String& text) {
  std::string out = "\"";
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04X", static_cast<unsigned>(c));
      out += u;
    }
  }
  return out + "\"";
}

// A whole number of units with scale decimals: "-123.45", "0.05", "5".
std::string Scaled(unsigned __int128 units, int scale, bool negative) {
  std::string digits;
  // The body runs once even for zero, which gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
    units /= 10;
  } while (units != 0);
  if (scale > 0) {
    // Pads so that at least one digit stands before the point: 5 with scale 2 becomes "005", then
    // "0.05".
    if (digits.size() <= static_cast<size_t>(scale))
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  }
  // The sign comes from the flag and not from the units, so a negative zero of scale 2 prints as
  // "-0.00".
  return (negative ? "-" : "") + digits;
}

// The text form of a decoded value that tests/wire/README.md defines.
std::string Text(const Variant& v) {
  if (v.IsArray()) {
    // For an array, Type() gives the element type. Byte arrays are read through AsBytes and print
    // as bare hex pairs, without bounds.
    if (v.Type() == VarType::Byte) {
      std::string out = "Bytes[";
      for (uint8_t b : v.AsBytes()) out += Hex(b, 2).substr(2);
      return out + "]";
    }
    const Array& a = v.AsArray();
    std::string out = "Array(" + std::to_string(a.UBound(1));
    if (a.Dims() == 2) out += "," + std::to_string(a.UBound(2));
    out += ")[";
    // Elements are taken as one flat run in storage order, also for two dimensions; the bounds
    // printed before them tell the shape. A nested array recurses here.
    for (size_t i = 0; i < a.Count(); ++i) out += (i ? ", " : "") + Text(a.Elements()[i]);
    return out + "]";
  }
  switch (v.Type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Object: return "Nothing";
    case VarType::Integer: return "Integer " + std::to_string(v.AsInteger());
    case VarType::Long: return "Long " + std::to_string(v.AsLong());
    case VarType::Byte: return "Byte " + std::to_string(v.AsByte());
    case VarType::Boolean: return v.AsBoolean() ? "Boolean True" : "Boolean False";
    case VarType::Single: return "Single " + Hex(Bits(v.AsSingle()), 8);
    case VarType::Double: return "Double " + Hex(Bits(v.AsDouble()), 16);
    case VarType::Date: return "Date " + Hex(Bits(v.AsDate().Serial()), 16);
    // The cast to 32 bits keeps a negative number at eight digits; sign-extended to 64 bits it
    // would print sixteen.
    case VarType::Error: return "Error " + Hex(static_cast<uint32_t>(v.AsError()), 8);
    case VarType::String: return "String " + Quoted(v.AsString());
    case VarType::Currency: {
      const int64_t n = v.AsCurrency().Scaled();
      // Widens to unsigned before negating, because the lowest int64_t has no positive counterpart
      // in its own type; here it correctly becomes 2^63.
      const unsigned __int128 magnitude =
          n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
      return "Currency " + Scaled(magnitude, 4, n < 0);
    }
    case VarType::Decimal: {
      const Decimal d = v.AsDecimal();
      return "Decimal " + Scaled(d.Mantissa(), d.Scale(), d.Negative());
    }
    case VarType::Variant: break;
  }
  return "?";
}

// Binary mode keeps the message bytes free of newline translation. A file that cannot be opened
// yields an empty string, not an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Decodes one corpus message as its reader does; the outcome's text.
std::string Outcome(const nlohmann::json& c, const std::string& bytes) {
  // An entry may set its own ratio and floor, to reach the budget's limits with a small message;
  // otherwise the defaults apply.
  const uint32_t ratio = c.value("ratio", DecodeBudget::kDefaultRatio);
  const size_t floor = c.value("floor", DecodeBudget::kFloorBytes);
  const std::string kind = c.at("message");
  if (kind == "Value") {
    wire::Value v;
    // A protobuf parse failure is an ordinary outcome text, so it is matched against "expect" and
    // not against "refused".
    if (!v.ParseFromString(bytes)) return "unparsable";
    DecodeBudget budget(bytes.size(), ratio, u"DADAZ_DECODE_RATIO", floor);
    return Text(DecodeValue(v, budget));
  }
  if (kind == "InvokeRequest") {
    wire::InvokeRequest r;
    if (!r.ParseFromString(bytes)) return "unparsable";
    // Comes before the arguments are decoded, so that a request in the retired form is refused as
    // such and not read as one whose arguments are absent.
    RefuseRetiredFields(r);
    DecodeBudget budget(bytes.size(), ratio, u"the host's option --decode-ratio", floor);
    std::string out = "Arguments[";
    bool first = true;
    for (const Variant& v : DecodeArguments(r.arguments(), budget)) {
      out += (first ? "" : ", ") + Text(v);
      first = false;
    }
    return out + "]";
  }
  // Any other kind is read as a reply.
  wire::InvokeReply r;
  if (!r.ParseFromString(bytes)) return "unparsable";
  // One budget covers the result and all changed arguments, so their charges add up against the
  // size of the whole message.
  DecodeBudget budget(bytes.size(), ratio, u"DADAZ_DECODE_RATIO", floor);
  std::string out = "Result " + Text(DecodeValue(r.result().value(), budget));
  for (const wire::ArgUpdate& u : r.result().changed_args()) {
    out += "; arg " + std::to_string(u.index()) + " = " + Text(DecodeValue(u.value(), budget));
  }
  return out;
}

TEST(WireCorpus, EveryMessageHasTheOutcomeTheCorpusGives) {
  const std::string dir = DADAZ_WIRE_CORPUS_DIR;
  const nlohmann::json corpus = nlohmann::json::parse(Read(dir + "/corpus.json"));
  // An empty or badly shortened corpus would otherwise pass, as the loop would have little or
  // nothing to check.
  ASSERT_GT(corpus.size(), 50u);
  for (const nlohmann::json& c : corpus) {
    const std::string file = c.at("file");
    SCOPED_TRACE(file + ": " + c.at("description").get<std::string>());
    const std::string bytes = Read(dir + "/" + file);
    try {
      const std::string got = Outcome(c, bytes);
      // ASSERT leaves the whole test at the first entry decoded where a refusal was due, while an
      // EXPECT mismatch lets the remaining entries run.
      ASSERT_TRUE(c.contains("expect")) << "decoded as " << got;
      EXPECT_EQ(got, c.at("expect").get<std::string>());
    } catch (const ErrorInfo& e) {
      // Only ErrorInfo counts as a refusal; another exception, such as one for a missing JSON key,
      // leaves the loop and fails the test.
      ASSERT_TRUE(c.contains("refused")) << "refused: " << e.what();
      EXPECT_EQ(Hex(static_cast<uint32_t>(e.Number()), 8), c.at("refused").at("number").get<std::string>());
      EXPECT_EQ(ToUtf8(e.Description()), c.at("refused").at("text").get<std::string>());
    }
  }
}

}  // namespace
}  // namespace dadaz::remote
