// C++ programs calling server objects written in Python, with the interpreter embedded.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <thread>

#include "dadaz/dadaz.h"
#include "embedded.h"

namespace py = pybind11;

namespace dadaz {
namespace {

// Python classes registered by ProgID, as a site's module does.
constexpr const char* kClasses = R"(
import dadaz

class Orders:
    def __init__(self):
        self.Discount = dadaz.Currency(0)

    def Quote(self, request):
        pack = dadaz.Pack()
        pack.InParam(request)
        qty = pack.GetInParam("Qty")
        if qty <= 0:
            raise dadaz.Error(0x80044E10, "Orders.Quote", "a quantity must be positive", 7)
        pack.SendOutParam("Total", dadaz.Currency(qty * 12 - self.Discount.to_decimal()))
        return pack.OutParam()

    def Fail(self):
        raise ValueError("no such order")

dadaz.register_class("Py.Orders", Orders)
)";

class EmbeddedPython : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const py::gil_scoped_acquire gil;
    dadaz::python::ImportEmbeddedDadaz(DADAZ_PYTHON_BUILD_PACKAGE_ROOT);
    py::exec(kClasses);
  }
};

Variant Request(int32_t qty) {
  Pack request;
  request.ClearOutParam(Variant(u"{G}"));
  request.SendOutParam(u"Qty", Variant(qty));
  return request.OutParam();
}

TEST_F(EmbeddedPython, CreateObjectReachesAPythonClassWithPropertiesAndPackets) {
  ObjectRef orders = CreateObject(u"py.orders");  // ProgIDs compare case-insensitively
  EXPECT_EQ(orders->ClassName(), u"Orders");
  CallByName(orders, u"discount", CallKind::PropertyLet, {Variant(Currency::FromScaled(20000))});
  EXPECT_EQ(CallByName(orders, u"Discount", CallKind::PropertyGet).AsCurrency().Scaled(), 20000);

  Pack reply;
  reply.InParam(CallByName(orders, u"QUOTE", CallKind::Method, {Request(3)}));
  EXPECT_EQ(reply.ErrCode(), 0);
  EXPECT_EQ(reply.hCode().AsString(), u"{G}");
  EXPECT_EQ(reply.GetInParam(u"Total").AsCurrency().Scaled(), 340000);  // 3 * 12 - 2
}

TEST_F(EmbeddedPython, PythonExceptionsArriveAsErrorInfo) {
  ObjectRef orders = CreateObject(u"Py.Orders");
  struct Case {
    const char16_t* member;
    std::vector<Variant> args;
    int32_t number;
    String source;
    String description;
    int32_t line;
  };
  const Case cases[] = {
      {u"Quote", {Request(0)}, static_cast<int32_t>(0x80044E10u), u"Orders.Quote", u"a quantity must be positive", 7},
      {u"Fail", {}, 51, u"Py.Orders", u"ValueError: no such order", 0},
      {u"NoSuchMember", {}, 438, u"DADAz", u"Object doesn't support this property or method", 0},
      {u"__init__", {}, 438, u"DADAz", u"Object doesn't support this property or method", 0},
      {u"Fail", {Variant(1)}, 51, u"Py.Orders", u"", 0},  // a TypeError: too many arguments
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(String(c.member)));
    try {
      CallByName(orders, c.member, CallKind::Method, c.args);
      ADD_FAILURE() << "no error";
    } catch (const ErrorInfo& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), c.source);
      if (!c.description.empty()) {
        EXPECT_EQ(e.Description(), c.description);
      }
      EXPECT_EQ(e.Line(), c.line);
    }
  }
}

TEST_F(EmbeddedPython, ThreadsOtherThanTheInterpretersCallPythonObjects) {
  // The main thread holds no GIL while the tests run: each call takes it for itself.
  std::vector<std::thread> workers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&good, t] {
      ObjectRef orders = CreateObject(u"Py.Orders");
      for (int i = 1; i <= 50; ++i) {
        Pack reply;
        reply.InParam(CallByName(orders, u"Quote", CallKind::Method, {Request(i + t)}));
        if (reply.GetInParam(u"Total").AsCurrency().Scaled() == int64_t{12} * (i + t) * 10000) ++good;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(good.load(), 200);
}

}  // namespace
}  // namespace dadaz

#if defined(__SANITIZE_ADDRESS__)
// The interpreter and pybind11's registry keep objects of their own until the process ends, by
// design: leaks whose stack passes through them are not this program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpython3\nleak:pybind11::detail::local_internals\nleak:pybind11::detail::get_internals\n";
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  py::scoped_interpreter interpreter;
  int result;
  {
    const py::gil_scoped_release release;  // every test takes the GIL where it needs it
    result = RUN_ALL_TESTS();
  }
  return result;
}
