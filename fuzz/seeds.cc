#include "dadaz/common/array.h"
#include "dadaz/remote/wire_codec.h"
#include "fuzz/wire_decode_fuzz.h"

namespace dadaz::fuzz {

std::vector<std::string> SeedMessages() {
  Array matrix = Array::Matrix(1, 2);
  matrix(1, 2) = Variant(u"cell");
  const std::vector<Variant> values = {
      Variant(), Variant::Null(), Variant(ObjectRef()), Variant(int16_t{-5}), Variant(int32_t{1437204737}),
      Variant(1.5f), Variant(2.25), Variant(Currency::FromScaled(-12345)), Variant(Date::FromSerial(45000.5)),
      Variant(u"text \xD800"), Variant::Missing(), Variant(true), Variant(Decimal::Parse("-79228162514264337593543950335")),
      Variant(uint8_t{200}), Variant::Bytes({1, 2, 3}), Variant(Array{Variant(1), Variant(Array{Variant(u"x")})}),
      Variant(matrix), Variant(Array::Matrix(-1, 3)),
  };
  std::vector<std::string> seeds;
  wire::InvokeRequest all;
  all.set_member_utf16(remote::EncodeText(u"ServerCheck"));
  all.set_kind(wire::METHOD);
  for (const Variant& v : values) {
    wire::InvokeRequest one;
    one.set_member_utf16(remote::EncodeText(u"Echo"));
    one.set_kind(wire::METHOD);
    remote::EncodeValue(v, *one.add_args(), u"seed");
    seeds.push_back(one.SerializeAsString());
    remote::EncodeValue(v, *all.add_args(), u"seed");
  }
  seeds.push_back(all.SerializeAsString());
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
