/*
 * Builds the serialized messages that fuzzing starts from. Each sample value first gets a request
 * of its own, then all of them share one request, in the classic and in the compact array form.
 * Requests assembled field by field follow, for shapes with extreme bounds or many empty cells,
 * and the list ends with replies that carry rows, a changed argument and a fault.
 */
#include "dadaz/common/array.h"
#include "dadaz/remote/wire_codec.h"
#include "fuzz/wire_decode_fuzz.h"

namespace dadaz::fuzz {

std::vector<std::string> SeedMessages() {
  // The arguments are inclusive upper bounds counted from 0, so this makes 2 by 3 cells, of which
  // only the last is filled.
  Array matrix = Array::Matrix(1, 2);
  matrix(1, 2) = Variant(u"cell");
  // Edge cases sit among the plain values: a text ending in an unpaired surrogate, the lowest
  // Decimal, an array inside an array, and a matrix whose bound of -1 leaves it without cells.
  const std::vector<Variant> values = {
      Variant(),
      Variant::Null(),
      Variant(ObjectRef()),
      Variant(int16_t{-5}),
      Variant(int32_t{1437204737}),
      Variant(1.5f),
      Variant(2.25),
      Variant(Currency::FromScaled(-12345)),
      Variant(Date::FromSerial(45000.5)),
      Variant(u"text \xD800"),
      Variant::Missing(),
      Variant(true),
      Variant(Decimal::Parse("-79228162514264337593543950335")),
      Variant(uint8_t{200}),
      Variant::Bytes({1, 2, 3}),
      Variant(Array{Variant(1), Variant(Array{Variant(u"x")})}),
      Variant(matrix),
      Variant(Array::Matrix(-1, 3)),
  };
  std::vector<std::string> seeds;
  wire::InvokeRequest all;
  all.set_member_utf16(remote::EncodeText(u"ServerCheck"));
  all.set_kind(wire::METHOD);
  for (const Variant& v : values) {
    wire::InvokeRequest one;
    one.set_member_utf16(remote::EncodeText(u"Echo"));
    one.set_kind(wire::METHOD);
    remote::EncodeArguments({&v, 1}, *one.mutable_arguments(), u"Echo");
    seeds.push_back(one.SerializeAsString());
  }
  remote::EncodeArguments(values, *all.mutable_arguments(), u"ServerCheck");
  seeds.push_back(all.SerializeAsString());
  wire::InvokeRequest compact = all;
  // The copy keeps the member and kind; only the arguments are emptied, so that the compact
  // encoding starts from a blank message.
  compact.clear_arguments();
  remote::EncodeArguments(values, *compact.mutable_arguments(), u"ServerCheck", remote::kCompactArrays);
  seeds.push_back(compact.SerializeAsString());
  // Bounds whose element count cannot be held, with and without cells: refused before any
  // arithmetic on them.
  for (const std::vector<int32_t>& bounds :
       std::vector<std::vector<int32_t>>{{-1, 2147483647}, {2147483647}, {2147483647, -1}, {65535, 65535}, {-2, 0}}) {
    // A bound of 65535 means 65536 elements, so {65535, 65535} claims 2^32 cells, one more than 32
    // bits can count.
    wire::InvokeRequest huge;
    huge.set_member_utf16(remote::EncodeText(u"Echo"));
    huge.set_kind(wire::METHOD);
    wire::PackedArray* args = huge.mutable_arguments();
    // Bound 0 means a single argument, which therefore needs one kind byte, one entry in nested
    // and one nested length.
    args->add_upper_bounds(0);
    wire::Value matrix;
    for (int32_t b : bounds) matrix.mutable_packed_array()->add_upper_bounds(b);
    args->set_kinds(std::string(1, static_cast<char>(wire::Value::kPackedArrayFieldNumber)));
    matrix.AppendToString(args->mutable_nested());
    args->add_nested_lengths(static_cast<uint32_t>(args->nested().size()));
    seeds.push_back(huge.SerializeAsString());
  }
  // Many empty cells in few bytes: one kind byte each, charged against the decode budget.
  {
    wire::InvokeRequest empties;
    empties.set_member_utf16(remote::EncodeText(u"Echo"));
    empties.set_kind(wire::METHOD);
    empties.mutable_arguments()->add_upper_bounds(1023);
    // The 1024 kind bytes match the bound of 1023 set above.
    empties.mutable_arguments()->set_kinds(std::string(1024, static_cast<char>(wire::Value::kEmptyFieldNumber)));
    seeds.push_back(empties.SerializeAsString());
  }
  // Rows in the compact forms: one kind per column, a spare row of exceptions, one-byte texts.
  {
    // The first index is the column and the second the row. Bound 20 gives 21 rows but the loop
    // fills 0 to 19, which leaves row 20 unset.
    Array rows = Array::Matrix(2, 20);
    for (int32_t j = 0; j < 20; ++j) {
      rows(0, j) = Variant(j);
      rows(1, j) = Variant(u"row \xE9");
      rows(2, j) = Variant(0.5 * j);
    }
    wire::InvokeReply compactReply;
    remote::EncodeValue(Variant(rows), *compactReply.mutable_result()->mutable_value(), u"seed",
                        remote::kCompactArrays);
    seeds.push_back(compactReply.SerializeAsString());
  }
  wire::InvokeReply reply;
  remote::EncodeValue(Variant(matrix), *reply.mutable_result()->mutable_value(), u"seed");
  wire::ArgUpdate* update = reply.mutable_result()->add_changed_args();
  update->set_index(1);
  remote::EncodeValue(Variant(u"changed"), *update->mutable_value(), u"seed");
  seeds.push_back(reply.SerializeAsString());
  wire::InvokeReply fault;
  remote::EncodeFault(ErrorInfo(13, u"Source", u"Type mismatch", 20), *fault.mutable_fault());
  seeds.push_back(fault.SerializeAsString());
  return seeds;
}

}  // namespace dadaz::fuzz
