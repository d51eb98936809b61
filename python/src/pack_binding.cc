#include "bindings.h"
#include "dadaz/packet/pack.h"
#include "objects.h"
#include "values.h"

namespace dadaz::python {

void BindPack(py::module_& m) {
  m.attr("RequestIdCode") = RequestIdCode;
  m.attr("ReplyIdCode") = ReplyIdCode;
  py::class_<Pack, Object, std::shared_ptr<Pack>>(m, "Pack", "The parameter packet of one server call")
      .def(py::init<>())
      .def("hCode", &Pack::hCode)
      .def("ClearOutParam", &Pack::ClearOutParam, py::arg("GuidCode") = MissingMarker{})
      .def("OutParam", &Pack::OutParam)
      .def("InParam", py::overload_cast<>(&Pack::InParam))
      .def("InParam", py::overload_cast<const Variant&>(&Pack::InParam), py::arg("packet"))
      .def("SendOutParam", &Pack::SendOutParam, py::arg("Name"), py::arg("value"))
      .def("GetInParam", &Pack::GetInParam, py::arg("Name"), py::arg("DataType") = String(u"Auto"),
           py::arg("DefaultValue") = MissingMarker{})
      .def("SetErr", [](Pack& pack, long long code, const String& message) {
        return pack.SetErr(ErrorNumber(code), message);
      }, py::arg("ErrorCode"), py::arg("ErrorMsg"))
      .def("ErrMsg", &Pack::ErrMsg)
      .def("ErrCode", &Pack::ErrCode);
}

}  // namespace dadaz::python
