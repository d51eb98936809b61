#ifndef DADAZ_REMOTE_DECODE_BUDGET_H_
#define DADAZ_REMOTE_DECODE_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dadaz::remote {

// What the values decoded from one message may take in memory. A message of S bytes (its size
// as protobuf serializes it) has the budget max(floor, ratio * S): 64 MiB and 32 times its size
// unless set otherwise. Decoding charges every array 48 bytes plus 16 per cell, every String
// 48 bytes plus 2 per code unit (a String of no units inside an array: nothing), every Byte array
// 48 bytes plus its bytes and every Decimal 48 bytes, each before it is built; a charge that takes
// the total beyond the budget raises ErrRemoteTooLarge naming the budget, the message's size and
// the setting. A total exactly at the budget is accepted. Charges are an upper bound of what the
// values take (texts that repeat share one store), so they can be computed from the message alone.
class DecodeBudget {
 public:
  static constexpr size_t kFloorBytes = size_t{64} << 20;
  static constexpr uint32_t kDefaultRatio = 32;
  static constexpr uint32_t kMaxRatio = 4096;
  static constexpr size_t kStoreBytes = 48;  // the store of an array, a String, a Byte array or a Decimal
  static constexpr size_t kCellBytes = 16;   // one cell of an array

  // The budget of a message of messageBytes bytes under ratio; setting names where the ratio is
  // set (an option of the host, the client's environment variable), for the refusal's text.
  DecodeBudget(size_t messageBytes, uint32_t ratio, std::u16string_view setting, size_t floorBytes = kFloorBytes);
  // A budget of exactly limit bytes, not tied to a message (a value decoded on its own).
  static DecodeBudget Fixed(size_t limit);

  // Charges bytes; raises ErrRemoteTooLarge when they are more than what is left.
  void Take(size_t bytes);
  size_t Left() const { return m_Left; }
  size_t Limit() const { return m_Limit; }

 private:
  DecodeBudget() = default;

  size_t m_Limit = 0;
  size_t m_Left = 0;
  size_t m_MessageBytes = 0;
  size_t m_Floor = 0;
  uint32_t m_Ratio = 0;
  std::u16string m_Setting;
};

// The client's setting of the ratio, an environment variable.
inline constexpr char kDecodeRatioVariable[] = "DADAZ_DECODE_RATIO";

// The ratio of the client's budget: DADAZ_DECODE_RATIO (a whole number from 1 to
// DecodeBudget::kMaxRatio), read once per process; unset, empty or not such a number:
// DecodeBudget::kDefaultRatio.
uint32_t ClientDecodeRatio();

// The client's budget of a message (a reply) of messageBytes bytes.
DecodeBudget ClientBudget(size_t messageBytes);

// The ratio that text sets: a whole number from 1 to DecodeBudget::kMaxRatio; 0 otherwise.
uint32_t ParseDecodeRatio(std::string_view text);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_DECODE_BUDGET_H_
