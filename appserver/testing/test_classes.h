#ifndef DADAZ_APPSERVER_TESTING_TEST_CLASSES_H_
#define DADAZ_APPSERVER_TESTING_TEST_CLASSES_H_

#include "dadaz/common/ustring.h"

namespace dadaz::appserver::testing {

// The user the test private server accepts, and a user whose log-on makes the server report an
// error in its reply (as a database failure would).
inline const String kGoodUser = u"alice";
inline const String kGoodPassword = u"s3cret";
inline const String kFullName = u"Alice Example";
inline const String kErrorUser = u"broken";
inline constexpr int32_t kServerErrorCode = 4711;
inline const String kServerErrorText = u"the user table cannot be read";

// Registers the test classes:
//  "Test.Echo" (class Echo): Echo(v) returns v; Swap(a, b) swaps its by-reference arguments;
//    Raise(number, source, description, line) raises that error; Hold(ms) stays in the call for
//    ms milliseconds and returns the most calls seen at once in this object, HeldAtOnce() the
//    most seen at once across all Echo objects; SameThread() whether the call runs in the thread
//    that created the object; Remember(name, value) / Recall(name) keep a value in this thread's
//    shared services; Counter() counts its calls on this object; Live() the Echo objects alive;
//    Caller() the call context's "GUID|client"; MakeObject() returns an object; Text(n) returns
//    a String of n characters.
//  "OVRAServer.PrivateServer" (class PrivateServer): ServerCheck and UserRight2 on request
//    packets, accepting kGoodUser with kGoodPassword; the reply carries "CallerGuid" and
//    "CallerClient" from the call context and "SawUserId" from the system parameter __UserID__.
//    UserRight2 answers a rights set for the asked key with a Long mask 6 over the rights
//    R0, R1, R2, R3 (R1 and R2 granted).
void RegisterTestClasses();

// The Hold calls under way in this process's Echo objects at this moment, for a test that waits
// until its long calls run (or checks that they still do) with the host in its own process.
int HoldsUnderWay();

}  // namespace dadaz::appserver::testing

#endif  // DADAZ_APPSERVER_TESTING_TEST_CLASSES_H_
