#ifndef DADAZ_TESTING_CODE_UNITS_H_
#define DADAZ_TESTING_CODE_UNITS_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace dadaz::testing {

// The UTF-16 code units of text in hexadecimal, each followed by a blank ("0041 FFFD "), so that a
// failed comparison of texts shows every unit, unpaired surrogates included.
inline std::string CodeUnits(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_CODE_UNITS_H_
