/*
 * Keeps a call timeout and passes it to the remote objects it creates, either directly from C++ or
 * by member name through a table. The table's entries convert their Variant arguments and forward
 * to the same methods, so the check for a negative timeout holds on both paths.
 */
#include "dadaz/remote/data_space.h"

#include "dadaz/common/convert.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_object.h"

namespace dadaz::remote {

void DataSpace::InternetTimeout(int32_t milliseconds) {
  if (milliseconds < 0) {
    throw ErrorInfo(err::kInvalidCall, u"RDS.DataSpace", u"InternetTimeout must not be negative");
  }
  m_InternetTimeout = milliseconds;
}

ObjectRef DataSpace::CreateObject(const String& ProgID, const String& HostString) {
  CallSettings settings;
  settings.TimeoutMs = m_InternetTimeout;
  settings.Session = SessionRoutingKey();
  // An unreadable host string raises in Open, before any creation is tried.
  return RemoteObject::Create(Connection::Open(HostString), ProgID, settings);
}

const MemberTable* DataSpace::Members() const {
  // Built once and shared by all instances, so the entries capture nothing and get their object as
  // self. Both InternetTimeout entries have DispId 1; Kind tells reading from assigning.
  static const MemberTable table{
      {.Name = u"InternetTimeout",
       .DispId = 1,
       .Kind = CallKind::PropertyGet,
       .Call = [](Object& self, std::vector<Variant>&) -> Variant {
         return static_cast<DataSpace&>(self).InternetTimeout();
       }},
      {.Name = u"InternetTimeout",
       .DispId = 1,
       .Kind = CallKind::PropertyLet,
       .Params = {{.Name = u"Milliseconds"}},
       .Call = [](Object& self, std::vector<Variant>& args) -> Variant {
         static_cast<DataSpace&>(self).InternetTimeout(CLng(args[0]));
         return Variant();
       }},
      {.Name = u"CreateObject",
       .DispId = 2,
       .Params = {{.Name = u"ProgID"}, {.Name = u"HostString"}},
       .Call = [](Object& self, std::vector<Variant>& args) -> Variant {
         return static_cast<DataSpace&>(self).CreateObject(CStr(args[0]), CStr(args[1]));
       }},
  };
  return &table;
}

}  // namespace dadaz::remote
