#include "tools/dadaz/json_output.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/ustring.h"

namespace dadaz::cli {

nlohmann::json JsonOf(const Variant& value) {
  if (const Array* a = value.ArrayPointer(); a != nullptr) {
    nlohmann::json out = nlohmann::json::array();
    if (a->Dims() == 1) {
      for (int32_t i = a->LBound(1); i <= a->UBound(1); ++i) out.push_back(JsonOf((*a)(i)));
    } else {
      for (int32_t i = a->LBound(1); i <= a->UBound(1); ++i) {
        nlohmann::json row = nlohmann::json::array();
        for (int32_t j = a->LBound(2); j <= a->UBound(2); ++j) row.push_back(JsonOf((*a)(i, j)));
        out.push_back(std::move(row));
      }
    }
    return out;
  }
  if (value.IsArray()) {  // an array of Bytes
    nlohmann::json out = nlohmann::json::array();
    for (const uint8_t b : value.AsBytes()) out.push_back(b);
    return out;
  }
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return nullptr;
    case VarType::Boolean:
      return value.AsBoolean();
    case VarType::Integer:
      return value.AsInteger();
    case VarType::Long:
      return value.AsLong();
    case VarType::Byte:
      return value.AsByte();
    case VarType::Single:
    case VarType::Double: {
      const double d = CDbl(value);
      if (!std::isfinite(d)) return ToUtf8(CStr(value));  // JSON has no infinities or NaN
      return d;
    }
    case VarType::String:
      return ToUtf8(value.AsString());
    case VarType::Error:
      return {{"error", value.AsError()}};
    case VarType::Object:
      return {{"object", ToUtf8(TypeName(value))}};
    case VarType::Currency:
    case VarType::Date:
    case VarType::Variant:
    case VarType::Decimal:
      break;  // Currency, Decimal and Date as their exact text
  }
  return ToUtf8(CStr(value));
}

void PrintJson(const nlohmann::json& doc) {
  // An indent of -1 keeps the document on one line. The library's default error handler would
  // throw on invalid UTF-8 and lose the whole output.
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintJsonError(const ErrorInfo& error) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(error.Number()));
  PrintJson({{"error",
              {{"number", error.Number()},
               {"hex", hex},
               {"source", ToUtf8(error.Source())},
               {"description", ToUtf8(error.Description())}}}});
}

}  // namespace dadaz::cli
