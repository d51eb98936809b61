/*
 * Bounds the memory that decoding one message may take. The limit is fixed at construction, and
 * Take() counts it down before each value is built, so an oversized message fails before its
 * memory is allocated. On the client the ratio comes from the environment, through
 * ParseDecodeRatio() and ClientDecodeRatio().
 */
#include "dadaz/remote/decode_budget.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "dadaz/common/error_info.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/common/variant.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

using detail::IntegerText;

// The charges name what a decoded value really takes, so they must cover it.
static_assert(sizeof(Variant) <= DecodeBudget::kCellBytes);

// Capped so that a limit near the top of size_t does not turn negative in the cast.
String Figure(size_t n) { return IntegerText(static_cast<int64_t>(std::min<size_t>(n, INT64_MAX))); }

}  // namespace

// With ratio 32 and the 64 MiB floor, a message of 1 MiB gets 64 MiB and one of 3 MiB gets 96 MiB.
// The division tests for overflow before multiplying, and a product too large becomes the largest
// size_t. m_Left copies m_Limit, so m_Limit must stay declared first.
DecodeBudget::DecodeBudget(size_t messageBytes, uint32_t ratio, std::u16string_view setting, size_t floorBytes)
    : m_Limit(std::max(floorBytes, messageBytes > std::numeric_limits<size_t>::max() / std::max<uint32_t>(ratio, 1)
                                       ? std::numeric_limits<size_t>::max()
                                       : messageBytes * ratio)),
      m_Left(m_Limit),
      m_MessageBytes(messageBytes),
      m_Floor(floorBytes),
      m_Ratio(ratio),
      m_Setting(setting) {}

// m_Setting stays empty, which makes Take() leave the message's size and ratio out of its error
// text.
DecodeBudget DecodeBudget::Fixed(size_t limit) {
  DecodeBudget budget;
  budget.m_Limit = limit;
  budget.m_Left = limit;
  return budget;
}

// Comparing with what is left, instead of adding up a total, cannot overflow. A refused charge
// leaves m_Left as it was.
void DecodeBudget::Take(size_t bytes) {
  if (bytes <= m_Left) {
    m_Left -= bytes;
    return;
  }
  String why = u"message too large: its values would take more than " + Figure(m_Limit) + u" bytes once decoded";
  if (!m_Setting.empty()) {
    why += u", the budget of a message of " + Figure(m_MessageBytes) + u" bytes (" + IntegerText(m_Ratio) +
           u" times its size, at least " + Figure(m_Floor) + u" bytes; the ratio is set by " + m_Setting + u")";
  }
  throw ErrorInfo(ErrRemoteTooLarge, String(u"DADAz.Remote"), why);
}

uint32_t ParseDecodeRatio(std::string_view text) {
  uint32_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // "32x" fails because the parse stops before the end, and "4097" because it is above kMaxRatio.
  // from_chars takes no leading space or sign, so " 32" and "+32" fail too.
  if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > DecodeBudget::kMaxRatio) return 0;
  return n;
}

uint32_t ClientDecodeRatio() {
  // The static is initialised once, also when several threads get here together, so later changes
  // to the environment have no effect.
  static const uint32_t ratio = [] {
    const char* text = std::getenv(kDecodeRatioVariable);
    const uint32_t n = text == nullptr ? 0 : ParseDecodeRatio(text);
    return n == 0 ? DecodeBudget::kDefaultRatio : n;
  }();
  return ratio;
}

DecodeBudget ClientBudget(size_t messageBytes) {
  return DecodeBudget(messageBytes, ClientDecodeRatio(), u"DADAZ_DECODE_RATIO");
}

}  // namespace dadaz::remote
