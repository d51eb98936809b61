/*
 * Exposes the session client and the calling thread's shared services to Python as pybind11
 * classes. Most methods are bound straight to the C++ members; a lambda steps in where Python
 * needs another shape, such as an enum passed as an int, an argument that C++ changes in place, or
 * a failure that may be raised or returned as None. Calls marked Release() run without the GIL:
 * pybind11 converts the arguments before it is released and the result after it is taken again, so
 * only the C++ member itself runs unlocked.
 */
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

// Object must already be registered with pybind11 when this runs, because Client names it as its
// base and pybind11 refuses an unknown base type. Default argument values, such as MissingMarker{}
// for GetParam, are converted to Python objects here as well, at definition time and not at each
// call.
void BindClient(py::module_& m) {
  // The shared_ptr holder lets Python and C++ own the same Client together: global_() hands out a
  // pointer obtained from shared_from_this(), which joins the existing ownership instead of
  // starting a second one. pybind11 needs the base class to use the same kind of holder.
  py::class_<Client, Object, std::shared_ptr<Client>>(m, "Client", R"(The session context of the program.

Client.global_() is the predeclared Client of the calling thread: each Python thread has its own,
with its own session values, as each C++ thread does.)")
      .def(py::init<>(),
           "A Client of the default session; gives the session a GUID (and the default user id) when it has none.")
      .def_static(
          "global_", [] { return std::static_pointer_cast<Client>(Client::Global().shared_from_this()); },
          "The predeclared Client of the calling thread (each thread has its own, with its own session values).")
      .def("CreateGUID", &Client::CreateGUID, "A new GUID text \"{...}\", or \"\" when the generator fails.")
      .def(
          "CreateServerObject",
          [](py::object self, const String& progId) {
            // The method takes self as a Python object, not as a Client&, because the
            // raise_failures flag lives on the Python class. The reference stays valid during the
            // call since self keeps the instance alive.
            Client& client = self.cast<Client&>();
            // The flag is looked up on the type of self, so a subclass can set its own value for
            // its instances, while an attribute set on a single instance has no effect here. It
            // has to be read before the GIL is released.
            const bool raise = py::type::of(self).attr("raise_failures").cast<bool>();
            // Other Python threads can run while the object is created. The GIL is taken again
            // when this guard leaves scope, before pybind11 turns the returned object into a
            // Python one.
            const py::gil_scoped_release release;
            return raise ? client.CreateServerObjectOrRaise(progId) : client.CreateServerObject(progId);
          },
          py::arg("ProgID"),
          "Creates the server object of ProgID: directly, through the data-space gateway or through a proxy, as the "
          "session's HostString and the registry choose.\n"
          "\n"
          "Returns:\n"
          "    the object (a dadaz.Object).\n"
          "Raises:\n"
          "    dadaz.Error: the creation failed (a TransportError for the way to the host); it is also written to the "
          "error log. With ``Client.raise_failures = False`` the failure is shown and logged instead and None is "
          "returned, as in C++.")
      .def("StringCode", &Client::StringCode,
           "\"REGERPName!\" followed by the session's GUID text, or the GUID text alone without a registered name.")
      .def("GetUserValue", &Client::GetUserValue, py::arg("Name"),
           "A session value by its user-value name: \"@GUID\", \"SYS.UserName\", or \"[PM|PARAM|PARAMETER.]NAME\"; "
           "None for a name without a value. A failure is logged and shown, not raised.")
      .def("SetUserValue", &Client::SetUserValue, py::arg("Name"), py::arg("NewValue"),
           "Sets the session value of a user-value name (\"[PM|PARAM|PARAMETER.]NAME\"); other names are ignored. A "
           "failure is logged and shown, not raised.")
      .def("ProjectName", py::overload_cast<>(&Client::ProjectName), "The session's project name.")
      .def("ProjectName", py::overload_cast<const String&>(&Client::ProjectName), py::arg("value"),
           "Stores the project name; \"@EnableSession\" switches this Client to a private session instead.")
      .def("IsLogin", &Client::IsLogin, "Whether a user is logged on in this Client's session.")
      .def("ERPServerName", &Client::ERPServerName, "The session's ERP server name, \"\" when none is set.")
      .def("UserName", &Client::UserName, "The session's user id, \"\" when it holds none.")
      .def("CloseFormControl", &Client::CloseFormControl, py::arg("FormControl"),
           "A program's form control has nothing to close on Linux: returns True.")
      .def("ERPLogin", &Client::ERPLogin, py::arg("ServerName"), py::arg("UserName"), py::arg("Password"),
           py::arg("Flag") = 0, Release(),
           "Logs UserName on to ServerName through the private server (OVRAServer.PrivateServer.ServerCheck).\n"
           "\n"
           "Returns:\n"
           "    True when the log-on succeeded; False when it was refused (the reason is logged and shown).\n"
           "The GIL is released while the server checks the password.")
      .def("ERPLogout", &Client::ERPLogout, Release(),
           "Marks the session as not logged on (IsLogin() is then False); returns False.")
      .def(
          "GetUserRight", [](Client& client, String name) { return client.GetUserRight(name); }, py::arg("RightName"),
          Release(),
          "Whether the current user holds the right \"KEY.RIGHT\" or \"RIGHT\" (asks the private server once per key, "
          "then answers from the cache).")
      .def("ClientInitilize", &Client::ClientInitilize,
           "Starts a new request of the parameter channel: clears the outgoing packet and stamps it with the session's "
           "GUID. Returns 0.")
      .def("GetParam", &Client::GetParam, py::arg("ParamName"), py::arg("DefaultValue") = MissingMarker{},
           "The answer ParamName of the last reply, or DefaultValue (dadaz.Missing unless given) when the reply has "
           "none.\n"
           "\n"
           "Raises:\n"
           "    dadaz.Error: the reply cannot be read.")
      .def("SendParam", &Client::SendParam, py::arg("ParamName"), py::arg("value"),
           "Adds (or replaces; names compare case-insensitively) the parameter ParamName of the request. Names "
           "beginning with \"__\" are reserved: refused with a message, the packet unchanged.")
      .def("GetParams", &Client::GetParams, py::arg("reply"),
           "Accepts the server's reply packet. A reply whose result code is not 0 is logged (IsSuccess reports it).\n"
           "\n"
           "Raises:\n"
           "    dadaz.Error: the value is not a valid packet.")
      .def("SendParams", &Client::SendParams,
           "Adds the system parameters (project, user id, ERP name, computer, application id, caller) and returns the "
           "request packet to hand to the server object.")
      .def("IsSuccess", &Client::IsSuccess, py::arg("Option1") = 0, Release(),
           "Whether the last reply's result code is 0. With Option1 = 0 a failure is also shown to the user; any other "
           "Option1 stays quiet.")
      .def("ErrorCode", &Client::ErrorCode,
           "The result code of the last reply: 0 on success, -1 for a warning (a signed 32-bit number).")
      .def("ErrorMsg", &Client::ErrorMsg, "\"Code:N\" and the message of the last reply, \"\" on success.")
      .def(
          "ErrorHandle",
          [](Client& client, const Variant& source, py::object error) {
            // None stands for the C++ null pointer, meaning that there is no error to describe.
            // The test touches a Python object, so it comes before the release.
            if (error.is_none()) {
              const py::gil_scoped_release release;
              return client.ErrorHandle(source, nullptr);
            }
            // The Python exception is read into a C++ ErrorInfo while the GIL is still held; after
            // the release only that copy is passed on. It is a local of this call, so the pointer
            // handed to ErrorHandle is valid until the call returns.
            const ErrorInfo info = ErrorFromObject(error);
            const py::gil_scoped_release release;
            return client.ErrorHandle(source, &info);
          },
          py::arg("Source"), py::arg("xErr") = py::none(),
          "Logs and shows a caught dadaz.Error (or None) in the fixed five-line layout; returns the error number as "
          "text. Never raises.")
      .def(
          "SetCursorProperty",
          [](Client& client, Variant icursor, int32_t id, const Variant& value) {
            // The parameter icursor is this call's own Variant, converted from the Python
            // argument, and SetCursorProperty changes it in place. The caller's value is not
            // updated through it, so a program has to go on with the returned one. The id is cast
            // to the enum without a range check here.
            client.SetCursorProperty(icursor, static_cast<TParametersID>(id), value);
            return icursor;
          },
          py::arg("ICursor"), py::arg("ParametersID"), py::arg("NewValue"),
          "Sets the property ParametersID (a TParametersID) of a cursor transport value.\n"
          "\n"
          "Returns:\n"
          "    the transport value with the property set (C++ changes its argument in place).")
      .def(
          "GetCursorProperty",
          [](Client& client, const Variant& icursor, int32_t id) {
            // As in SetCursorProperty, any 32-bit id reaches the member; this layer does not test
            // whether it names a member of TParametersID.
            return client.GetCursorProperty(icursor, static_cast<TParametersID>(id));
          },
          py::arg("ICursor"), py::arg("ParametersID"),
          "The property ParametersID (a TParametersID) of a cursor transport value; None for a value without it.");
  // A function assigned as an attribute needs py::is_method to behave as a method. Without it
  // Python would not bind self, and repr() would call the function with no argument and fail.
  m.attr("Client").attr("__repr__") = py::cpp_function(
      [](Client& client) {
        // A client that is not logged on gets a fixed text, so user and server appear only
        // together with a log-on. User ANNA on server ERP1 gives "<dadaz.Client ANNA on ERP1>".
        if (!client.IsLogin()) return std::string("<dadaz.Client not logged on>");
        return "<dadaz.Client " + ToUtf8(client.UserName()) + " on " + ToUtf8(client.ERPServerName()) + ">";
      },
      py::is_method(m.attr("Client")), "Who is logged on, and to which server");
  // Whether CreateServerObject raises a failure (the default) or shows it and returns None as the
  // C++ member does; a plain class attribute, so a program sets it once for every Client.
  m.attr("Client").attr("raise_failures") = true;
}

// Registers the services class and its default handle; it does not depend on BindClient having
// run.
void BindServices(py::module_& m) {
  // Exported so that Python code can pass this handle to GetSessionValue and SetSessionValue;
  // OpenSession returns the handles of private sessions.
  m.attr("DefaultSessionHandle") = DefaultSessionHandle;
  // py::nodelete and the reference policy of instance() together leave ownership with C++:
  // dropping the Python wrapper destroys nothing, and holding it does not extend the life of the
  // services. With an owning holder, Python could delete an object that C++ still uses.
  py::class_<SharedServices, std::unique_ptr<SharedServices, py::nodelete>>(m, "SharedServices",
                                                                            "The shared services of the calling thread")
      .def_static("instance", &SharedServices::Instance, py::return_value_policy::reference,
                  "The shared services of the calling thread.")
      .def("GetSessionValue", &SharedServices::GetSessionValue, py::arg("handle"), py::arg("name"),
           "The session value name (case-insensitive) of the session handle; None when unset.")
      .def("SetSessionValue", &SharedServices::SetSessionValue, py::arg("handle"), py::arg("name"), py::arg("value"),
           "Sets the session value name of the session handle.")
      .def("OpenSession", &SharedServices::OpenSession, py::arg("guid"),
           "Opens a private session for guid; returns its handle (never DefaultSessionHandle).")
      .def("CountFields", &SharedServices::CountFields, py::arg("text"), py::arg("delimiter"),
           "The number of fields of text split at the character code delimiter (empty fields count; a text without it "
           "is one field).")
      .def("GetField", &SharedServices::GetField, py::arg("text"), py::arg("position"), py::arg("delimiter"),
           "The field at 1-based position of text split at delimiter; \"\" outside the fields.")
      .def("HasItems", &SharedServices::HasItems, py::arg("value"),
           "True for an array with at least one element and for a number other than 0.")
      .def("TestRightBit", &SharedServices::TestRightBit, py::arg("rights"), py::arg("position"),
           "Whether the rights text grants position (1-based): its character there is \"1\".")
      .def("Reset", &SharedServices::Reset, "Forgets every session value and private session of this thread.");
}

}  // namespace dadaz::python
