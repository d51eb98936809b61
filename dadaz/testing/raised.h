#ifndef DADAZ_TESTING_RAISED_H_
#define DADAZ_TESTING_RAISED_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"

namespace dadaz::testing {

// The ErrorInfo that body raises; fails the test when it raises nothing.
template <class Body>
ErrorInfo Raised(Body&& body) {
  try {
    body();
  } catch (const ErrorInfo& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return ErrorInfo(0, u"", u"");
}

// The number of the error that body raises; 0 when it raises nothing.
template <class Body>
int32_t ErrorNumber(Body&& body) {
  try {
    body();
  } catch (const ErrorInfo& e) {
    return e.Number();
  }
  return 0;
}

// The number and the description (UTF-8) of the error that body raises; {0, ""} when it raises
// nothing.
template <class Body>
std::pair<int32_t, std::string> ErrorNumberAndText(Body&& body) {
  try {
    body();
  } catch (const ErrorInfo& e) {
    return {e.Number(), ToUtf8(e.Description())};
  }
  return {0, ""};
}

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_RAISED_H_
