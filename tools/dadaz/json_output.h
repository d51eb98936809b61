#ifndef TOOLS_DADAZ_JSON_OUTPUT_H_
#define TOOLS_DADAZ_JSON_OUTPUT_H_

#include <nlohmann/json.hpp>

#include "dadaz/common/error_info.h"
#include "dadaz/common/variant.h"

namespace dadaz::cli {

// A value as JSON: Empty and Null as null, Boolean as a boolean, Integer, Long, Byte, Single and
// Double as numbers, String as a string, Currency, Decimal and Date as their text (exact, where a
// JSON number may not be), an Error value as {"error": code}, an object as {"object": type name},
// arrays (also of Bytes) as nested arrays, a matrix row by row of its first index.
nlohmann::json JsonOf(const Variant& value);

// doc on standard output as one document and a line end. Text that is not valid UTF-8 is written
// with U+FFFD in its place, so the output is always valid JSON.
void PrintJson(const nlohmann::json& doc);

// A failure as the one JSON document of a --json command, on standard output:
// {"error": {"number", "hex", "source", "description"}} (hex: "0xHHHHHHHH").
void PrintJsonError(const ErrorInfo& error);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_JSON_OUTPUT_H_
