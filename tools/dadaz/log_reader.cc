#include "tools/dadaz/log_reader.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

namespace dadaz::cli {

std::optional<std::vector<std::string>> LastLines(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Read blocks from the end until count + 1 line ends are in (the last line may have none).
  constexpr std::streamoff kBlock = 64 * 1024;
  std::string tail;
  std::streamoff start = size;
  while (start > 0 && static_cast<size_t>(std::count(tail.begin(), tail.end(), '\n')) <= count) {
    const std::streamoff from = std::max<std::streamoff>(0, start - kBlock);
    std::string block(static_cast<size_t>(start - from), '\0');
    in.seekg(from);
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    tail.insert(0, block);
    start = from;
  }
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < tail.size()) {
    size_t end = tail.find('\n', begin);
    if (end == std::string::npos) end = tail.size();
    lines.push_back(tail.substr(begin, end - begin));
    begin = end + 1;
  }
  // The first piece may be the cut end of an older line; it is dropped unless the file began there.
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

std::optional<std::map<std::string, std::string>> ParseRecord(const std::string& line) {
  const nlohmann::json doc = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : doc.items()) {
    if (value.is_string()) {
      fields[name] = value.get<std::string>();
    } else if (value.is_number()) {
      fields[name] = value.dump();
    } else {
      return std::nullopt;  // a record is flat: strings and numbers only
    }
  }
  return fields;
}

}  // namespace dadaz::cli
