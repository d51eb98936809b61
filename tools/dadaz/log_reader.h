#ifndef TOOLS_DADAZ_LOG_READER_H_
#define TOOLS_DADAZ_LOG_READER_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dadaz::cli {

// The last `count` lines of the file at path, oldest first, without their line ends; the file is
// read from its end, so a large log costs only what is shown. nullopt when it cannot be opened.
std::optional<std::vector<std::string>> LastLines(const std::string& path, size_t count);

// The fields of one error-log record: a flat JSON object of strings and numbers. Numbers are kept
// as their text. nullopt for a line that is not such an object.
std::optional<std::map<std::string, std::string>> ParseRecord(const std::string& line);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_LOG_READER_H_
