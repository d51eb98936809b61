#ifndef DADAZ_REMOTE_DATA_SPACE_H_
#define DADAZ_REMOTE_DATA_SPACE_H_

#include <cstdint>

#include "dadaz/services/object.h"

namespace dadaz::remote {

// The remote data-space gateway, ProgID "RDS.DataSpace": creates server objects on the host that
// a host string names.
//   InternetTimeout (property, Long, milliseconds): the deadline of each call of the objects it
//     creates afterwards, creation included. 0 (the default) takes the process default of
//     DefaultTimeoutMs(): no deadline unless DADAZ_REMOTE_TIMEOUT_MS says otherwise. A negative
//     value raises error 5.
//   CreateObject(ProgID As String, HostString As String) As Object: the server object of ProgID
//     on the host (host string forms: host_string.h).
class DataSpace : public Object {
 public:
  String ClassName() const override { return u"DataSpace"; }
  const MemberTable* Members() const override;

  int32_t InternetTimeout() const { return m_InternetTimeout; }
  void InternetTimeout(int32_t milliseconds);
  ObjectRef CreateObject(const String& ProgID, const String& HostString);

 private:
  int32_t m_InternetTimeout = 0;
};

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_DATA_SPACE_H_
