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
  // "DataSpace".
  String ClassName() const override { return u"DataSpace"; }
  // The dispatch interface: InternetTimeout (get and let) and CreateObject.
  const MemberTable* Members() const override;

  // The deadline of each call in milliseconds; 0 takes the default.
  int32_t InternetTimeout() const { return m_InternetTimeout; }
  // Sets the deadline of each call in milliseconds (0: the default); a negative value raises 5.
  void InternetTimeout(int32_t milliseconds);
  // The server object of ProgID on the host of HostString; raises the transport's errors, 429 for an
  // unknown ProgID.
  ObjectRef CreateObject(const String& ProgID, const String& HostString);

 private:
  int32_t m_InternetTimeout = 0;
};

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_DATA_SPACE_H_
