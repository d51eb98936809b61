#include "tools/dadaz/value_text.h"

#include <cstdio>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "tools/dadaz/cli_error.h"

namespace dadaz::cli {

namespace {

// The type name matches in any letter case, while the text reaches the conversion as typed.
Variant Convert(const std::string& type, const std::string& text) {
  const Variant v(FromUtf8(text));
  const String t = LCase(FromUtf8(type));
  if (t == u"string") return v;
  if (t == u"integer" || t == u"int") return Variant(CInt(v));
  if (t == u"long") return Variant(CLng(v));
  if (t == u"single") return Variant(CSng(v));
  if (t == u"double") return Variant(CDbl(v));
  if (t == u"currency") return Variant(CCur(v));
  if (t == u"decimal") return Variant(CDec(v));
  if (t == u"bool" || t == u"boolean") return Variant(CBool(v));
  if (t == u"date") return Variant(CDate(v));
  if (t == u"byte") return Variant(CByte(v));
  Fail("unknown type '" + type + "' (string, integer, long, single, double, currency, decimal, bool, date, byte, "
       "empty, null)");
}

std::string Quoted(const String& text) {
  std::string out = "\"";
  // Escaping works on UTF-8 bytes: a tab becomes \x09, while bytes from 0x80 up pass through,
  // which needs the unsigned cast where char is signed.
  for (const char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Bounds(const Array& a) {
  std::string out = "(";
  for (int d = 1; d <= a.Dims(); ++d) {
    if (d > 1) out += ", ";
    out += std::to_string(a.LBound(d)) + " to " + std::to_string(a.UBound(d));
  }
  return out + ")";
}

std::string Scalar(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::String:
      return Quoted(v.AsString());
    case VarType::Error: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(v.AsError()));
      return buf;
    }
    case VarType::Object: {
      if (v.ObjectPointer() == nullptr) return "Nothing";
      // Appended step by step: g++ 12 at -O3 warns falsely (-Wrestrict) on "<" + text.
      std::string out = "<";
      out += ToUtf8(TypeName(v));
      out += '>';
      return out;
    }
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Boolean:
    case VarType::Variant:
    case VarType::Decimal:
    case VarType::Byte:
      break;  // numbers, Booleans and Dates as CStr writes them
  }
  return ToUtf8(CStr(v));
}

// Declared ahead because AppendValue and AppendArray call each other for nested arrays.
void AppendArray(const Array& a, int& budget, std::string& out);

void AppendValue(const Variant& v, int& budget, std::string& out) {
  if (const Array* a = v.ArrayPointer(); a != nullptr) {
    AppendArray(*a, budget, out);
  } else if (v.IsArray()) {
    out += "Byte" + std::string("(") + std::to_string(v.AsBytes().size()) + " bytes)";
  } else {
    out += Scalar(v);
  }
}

// The budget is taken by reference, so nested elements draw on the same count, and a nested array
// also costs one itself. With a budget of 2, the elements 1, 2, 3 print as [1, 2, ...]: the third
// writes its separator, finds the budget spent and stops the loops.
void AppendArray(const Array& a, int& budget, std::string& out) {
  out += "[";
  auto element = [&](const Variant& v, bool first) {
    if (!first) out += ", ";
    if (budget-- <= 0) return false;
    AppendValue(v, budget, out);
    return true;
  };
  bool more = true;
  if (a.Dims() == 1) {
    for (int32_t i = 0; more && i <= a.UBound(); ++i) more = element(a(i), i == 0);
  } else {
    // A matrix row by row of its first index: [[(0,0), (0,1), ...], [(1,0), ...]].
    for (int32_t i = 0; more && i <= a.UBound(1); ++i) {
      out += i == 0 ? "[" : ", [";
      for (int32_t j = 0; more && j <= a.UBound(2); ++j) more = element(a(i, j), j == 0);
      if (more) out += "]";
    }
  }
  out += more ? "]" : "...]";
}

}  // namespace

std::pair<String, Variant> ParseParameter(const std::string& argument) {
  const size_t eq = argument.find('=');
  std::string head = argument.substr(0, eq);
  const size_t colon = head.find(':');
  const std::string name = head.substr(0, colon);
  if (name.empty()) Fail("a parameter needs a name: '" + argument + "' (NAME=VALUE or NAME:TYPE=VALUE)");
  const std::string type = colon == std::string::npos ? "string" : head.substr(colon + 1);
  if (eq == std::string::npos) {
    if (type == "empty") return {FromUtf8(name), Variant()};
    if (type == "null") return {FromUtf8(name), Variant::Null()};
    Fail("a parameter needs a value: '" + argument + "' (NAME=VALUE, NAME:empty or NAME:null)");
  }
  const std::string value = argument.substr(eq + 1);
  try {
    return {FromUtf8(name), Convert(type, value)};
  } catch (const ErrorInfo& e) {
    if (e.Number() == kErrCommand) throw;  // an unknown type, which names itself
    Fail("parameter " + name + ": '" + value + "' is not a valid " + type + " (" + ToUtf8(e.Description()) + ")");
  }
}

std::string TypeText(const Variant& value) {
  std::string type = ToUtf8(TypeName(value));
  if (const Array* a = value.ArrayPointer(); a != nullptr) {
    // Relies on the type name of an array ending in "()": those two characters make way for the
    // bounds, as in Variant(0 to 2, 0 to 1).
    type.resize(type.size() - 2);  // "Variant()" with its bounds
    type += Bounds(*a);
  }
  return type;
}

// The by-value limit is itself the budget counted down; a lone scalar spends none of it.
std::string ValueText(const Variant& value, int limit) {
  std::string out;
  AppendValue(value, limit, out);
  return out;
}

}  // namespace dadaz::cli
