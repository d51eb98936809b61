#ifndef DADAZ_TESTING_RAISED_H_
#define DADAZ_TESTING_RAISED_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "dadaz/common/error_info.h"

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

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_RAISED_H_
