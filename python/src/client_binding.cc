#include "bindings.h"
#include "dadaz/client/client.h"
#include "dadaz/services/shared_services.h"
#include "errors.h"
#include "objects.h"
#include "values.h"

namespace dadaz::python {

namespace {
using Release = py::call_guard<py::gil_scoped_release>;
}  // namespace

void BindClient(py::module_& m) {
  py::class_<Client, Object, std::shared_ptr<Client>>(m, "Client", R"(The session context of the program.

Client.global_() is the predeclared Client of the calling thread: each Python thread has its own,
with its own session values, as each C++ thread does.)")
      .def(py::init<>())
      .def_static("global_", [] { return std::static_pointer_cast<Client>(Client::Global().shared_from_this()); },
                  "The predeclared Client of the calling thread")
      .def("CreateGUID", &Client::CreateGUID)
      .def("CreateServerObject", [](py::object self, const String& progId) {
        Client& client = self.cast<Client&>();
        const bool raise = py::type::of(self).attr("raise_failures").cast<bool>();
        const py::gil_scoped_release release;
        return raise ? client.CreateServerObjectOrRaise(progId) : client.CreateServerObject(progId);
      }, py::arg("ProgID"))
      .def("StringCode", &Client::StringCode)
      .def("GetUserValue", &Client::GetUserValue, py::arg("Name"))
      .def("SetUserValue", &Client::SetUserValue, py::arg("Name"), py::arg("NewValue"))
      .def("ProjectName", py::overload_cast<>(&Client::ProjectName))
      .def("ProjectName", py::overload_cast<const String&>(&Client::ProjectName), py::arg("value"))
      .def("IsLogin", &Client::IsLogin)
      .def("ERPServerName", &Client::ERPServerName)
      .def("UserName", &Client::UserName)
      .def("CloseFormControl", &Client::CloseFormControl, py::arg("FormControl"))
      .def("ERPLogin", &Client::ERPLogin, py::arg("ServerName"), py::arg("UserName"), py::arg("Password"),
           py::arg("Flag") = 0, Release())
      .def("ERPLogout", &Client::ERPLogout, Release())
      .def("GetUserRight", [](Client& client, String name) { return client.GetUserRight(name); },
           py::arg("RightName"), Release(), "Whether the current user holds the right \"KEY.RIGHT\" or \"RIGHT\"")
      .def("ClientInitilize", &Client::ClientInitilize)
      .def("GetParam", &Client::GetParam, py::arg("ParamName"), py::arg("DefaultValue") = MissingMarker{})
      .def("SendParam", &Client::SendParam, py::arg("ParamName"), py::arg("value"))
      .def("GetParams", &Client::GetParams, py::arg("reply"))
      .def("SendParams", &Client::SendParams)
      .def("IsSuccess", &Client::IsSuccess, py::arg("Option1") = 0, Release())
      .def("ErrorCode", &Client::ErrorCode)
      .def("ErrorMsg", &Client::ErrorMsg)
      .def("ErrorHandle", [](Client& client, const Variant& source, py::object error) {
        if (error.is_none()) {
          const py::gil_scoped_release release;
          return client.ErrorHandle(source, nullptr);
        }
        const ErrorInfo info = ErrorFromObject(error);
        const py::gil_scoped_release release;
        return client.ErrorHandle(source, &info);
      }, py::arg("Source"), py::arg("xErr") = py::none(),
         "Logs and shows a caught dadaz.Error (or None); never raises")
      .def("SetCursorProperty", [](Client& client, Variant icursor, int32_t id, const Variant& value) {
        client.SetCursorProperty(icursor, static_cast<TParametersID>(id), value);
        return icursor;
      }, py::arg("ICursor"), py::arg("ParametersID"), py::arg("NewValue"),
         "Returns the transport value with the property set (the argument is by reference in C++)")
      .def("GetCursorProperty", [](Client& client, const Variant& icursor, int32_t id) {
        return client.GetCursorProperty(icursor, static_cast<TParametersID>(id));
      }, py::arg("ICursor"), py::arg("ParametersID"));
  // Whether CreateServerObject raises a failure (the default) or shows it and returns None as the
  // C++ member does; a plain class attribute, so a program sets it once for every Client.
  m.attr("Client").attr("raise_failures") = true;
}

void BindServices(py::module_& m) {
  m.attr("DefaultSessionHandle") = DefaultSessionHandle;
  py::class_<SharedServices, std::unique_ptr<SharedServices, py::nodelete>>(m, "SharedServices", "The shared services of the calling thread")
      .def_static("instance", &SharedServices::Instance, py::return_value_policy::reference)
      .def("GetSessionValue", &SharedServices::GetSessionValue, py::arg("handle"), py::arg("name"))
      .def("SetSessionValue", &SharedServices::SetSessionValue, py::arg("handle"), py::arg("name"), py::arg("value"))
      .def("OpenSession", &SharedServices::OpenSession, py::arg("guid"))
      .def("CountFields", &SharedServices::CountFields, py::arg("text"), py::arg("delimiter"))
      .def("GetField", &SharedServices::GetField, py::arg("text"), py::arg("position"), py::arg("delimiter"))
      .def("HasItems", &SharedServices::HasItems, py::arg("value"))
      .def("TestRightBit", &SharedServices::TestRightBit, py::arg("rights"), py::arg("position"))
      .def("Reset", &SharedServices::Reset);
}

}  // namespace dadaz::python
