#ifndef TOOLS_DADAZ_VALUE_TEXT_H_
#define TOOLS_DADAZ_VALUE_TEXT_H_

#include <string>
#include <utility>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

namespace dadaz::cli {

// A parameter of the command line: NAME=VALUE gives a String; NAME:TYPE=VALUE converts VALUE with
// the automation conversion of TYPE (string, integer, long, single, double, currency, decimal,
// bool, date, byte); NAME:empty and NAME:null give Empty and Null. A malformed argument or an
// unknown type raises kErrCommand; a value the conversion refuses raises its error (13, 6).
std::pair<String, Variant> ParseParameter(const std::string& argument);

// A value as the commands print it: its automation type name and its text, strings quoted and
// escaped, arrays with their bounds and their elements (at most limit elements, then "...").
std::string TypeText(const Variant& value);
std::string ValueText(const Variant& value, int limit = 40);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_VALUE_TEXT_H_
