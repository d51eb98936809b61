/*
 * Exposes the packet class to Python and builds the text of its repr. The bindings mostly forward
 * to Pack itself, with small adapters where Python's numbers or overloads need one. The repr takes
 * the input and output packets separately, lets ParamsText turn each into a short summary, and
 * joins whichever of the two are not empty.
 */
#include <string>

#include "bindings.h"
#include "dadaz/common/array.h"
#include "dadaz/packet/pack.h"
#include "objects.h"
#include "values.h"

namespace dadaz::python {

namespace {

constexpr size_t kShownParams = 5;  // parameters a repr names before "..."
constexpr size_t kShownValueChars = 40;

// "N params: NAME=value, ..." of a packet (a name list at 2, the values from 4 on), "" for a value
// that holds no parameter. Shows the packet as it is; never raises for an odd one.
std::string ParamsText(const Variant& packet) {
  if (!packet.IsArray() || packet.AsArray().Dims() != 1) return "";
  const Array& entries = packet.AsArray();
  const int32_t first = entries.LBound();
  // Four entries are the least accepted, for example bounds 0 to 3, which also guarantees that the
  // name list at first + 2 exists.
  if (entries.UBound() - first < 3) return "";
  const Variant& names = entries(first + 2);
  if (!names.IsArray() || names.AsArray().Dims() != 1) return "";
  const Array& list = names.AsArray();
  std::string text = std::to_string(list.Count()) + (list.Count() == 1 ? " param: " : " params: ");
  for (size_t i = 0; i < list.Count(); ++i) {
    // Reached only when there is a sixth parameter; the count at the front still gives the full
    // number, so a packet of 7 reads "7 params: ", five pairs and "...".
    if (i == kShownParams) return text + ", ...";
    if (i > 0) text += ", ";
    // Values run parallel to the names: with a lower bound of 0, name 0 has its value at entry 4
    // and name 1 at entry 5.
    const int32_t at = first + 4 + static_cast<int32_t>(i);
    // A name without a value shows "?": bounds 0 to 3 with one name look for entry 4, which is
    // past the end.
    std::string value = at <= entries.UBound() ? py::repr(FromVariant(entries(at))).cast<std::string>() : "?";
    if (value.size() > kShownValueChars) value = value.substr(0, kShownValueChars - 3) + "...";
    // The name list has its own lower bound, which need not be that of the packet.
    const Variant& name = list(list.LBound() + static_cast<int32_t>(i));
    text += (name.IsString() ? ToUtf8(name.AsString()) : std::string("?")) + "=" + value;
  }
  return text;
}

std::string PackRepr(Pack& pack) {
  const std::string in = ParamsText(pack.InPacket());
  std::string out;
  // OutParam can throw an ErrorInfo; out then stays empty and the repr still shows the input.
  try {
    out = ParamsText(pack.OutParam());
  } catch (const ErrorInfo&) {
    // No output packet to show.
  }
  if (in.empty() && out.empty()) return "<dadaz.Pack no params>";
  // The words "in" and "out" appear only when there is input: output alone reads "<dadaz.Pack 1
  // param: A=1>", input alone "<dadaz.Pack in 1 param: A=1>".
  if (in.empty()) return "<dadaz.Pack " + out + ">";
  if (out.empty()) return "<dadaz.Pack in " + in + ">";
  return "<dadaz.Pack in " + in + "; out " + out + ">";
}

}  // namespace

// Must run after BindObjects: pybind11 needs the base class Object registered before a class
// derived from it, and it converts the MissingMarker defaults to Python objects while these
// methods are being defined.
void BindPack(py::module_& m) {
  m.attr("RequestIdCode") = RequestIdCode;
  m.attr("ReplyIdCode") = ReplyIdCode;
  // The shared_ptr holder matches the one Object is bound with, as pybind11 requires of a derived
  // class. SetErr takes a long long so that an unsigned code such as 4294967295 gets through
  // before ErrorNumber converts it.
  py::class_<Pack, Object, std::shared_ptr<Pack>>(m, "Pack", "The parameter packet of one server call")
      .def(py::init<>(), "A packet with no input and no output.")
      .def("hCode", &Pack::hCode, "The GUID code of the accepted input; None when there is none. Never raises.")
      .def("ClearOutParam", &Pack::ClearOutParam, py::arg("GuidCode") = MissingMarker{},
           "Starts a new request packet with the given GUID code. Returns \"\".")
      .def("OutParam", &Pack::OutParam,
           "The output packet (a request, or the reply to an accepted request), ready to hand to the other end.")
      .def("InParam", py::overload_cast<>(&Pack::InParam),
           "Always None: the input is read through hCode, GetInParam, ErrCode and ErrMsg.")
      .def(
          "InParam", py::overload_cast<const Variant&>(&Pack::InParam), py::arg("packet"),
          "Accepts an input packet: a request opens a reply carrying its GUID code, a reply closes the output packet.\n"
          "\n"
          "Raises:\n"
          "    dadaz.Error: packet is not a valid packet (ErrInvalidInParam).")
      .def("SendOutParam", &Pack::SendOutParam, py::arg("Name"), py::arg("value"),
           "Sets or adds the output parameter Name (compared case-insensitively, stored upper-cased).")
      .def("GetInParam", &Pack::GetInParam, py::arg("Name"), py::arg("DataType") = String(u"Auto"),
           py::arg("DefaultValue") = MissingMarker{},
           "The input parameter Name (compared case-insensitively), or DefaultValue when it is absent; DataType has no "
           "effect.\n"
           "\n"
           "Raises:\n"
           "    dadaz.ProgrammingError: the parameter is absent and no default was given (ErrParamNotFound).")
      .def(
          "SetErr",
          [](Pack& pack, long long code, const String& message) { return pack.SetErr(ErrorNumber(code), message); },
          py::arg("ErrorCode"), py::arg("ErrorMsg"),
          "Records the result of a call in the reply: ErrorCode (a 32-bit number, signed or unsigned) and ErrorMsg. "
          "Returns False for code 0, which is refused.")
      .def("ErrMsg", &Pack::ErrMsg, "The result message of the accepted input.")
      .def("ErrCode", &Pack::ErrCode,
           "The result code of the accepted input: 0 on success, -1 for a warning (signed 32-bit).")
      .def("__repr__", &PackRepr, "The parameters the packet received and sends, by name.");
}

}  // namespace dadaz::python
