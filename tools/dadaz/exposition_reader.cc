#include "tools/dadaz/exposition_reader.h"

#include <charconv>
#include <cstdlib>

namespace dadaz::cli {

namespace {

// Reads `name="value",...}` from text at i (just after '{'); false when it is malformed.
bool ReadLabels(std::string_view line, size_t& i, std::map<std::string, std::string>& labels) {
  while (i < line.size() && line[i] != '}') {
    const size_t eq = line.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= line.size() || line[eq + 1] != '"') return false;
    std::string name(line.substr(i, eq - i));
    std::string value;
    size_t j = eq + 2;
    for (; j < line.size() && line[j] != '"'; ++j) {
      if (line[j] == '\\' && j + 1 < line.size()) {
        ++j;
        value += line[j] == 'n' ? '\n' : line[j];
      } else {
        value += line[j];
      }
    }
    if (j >= line.size()) return false;
    labels[std::move(name)] = std::move(value);
    i = j + 1;
    if (i < line.size() && line[i] == ',') ++i;
  }
  if (i >= line.size()) return false;
  ++i;  // '}'
  return true;
}

}  // namespace

std::vector<MetricSample> ReadExposition(std::string_view text) {
  std::vector<MetricSample> samples;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;
    MetricSample s;
    size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    s.Name = std::string(line.substr(0, i));
    if (i < line.size() && line[i] == '{') {
      ++i;
      if (!ReadLabels(line, i, s.Labels)) continue;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    const std::string value(line.substr(i, line.find(' ', i) - i));
    if (s.Name.empty() || value.empty()) continue;
    char* stop = nullptr;
    s.Value = std::strtod(value.c_str(), &stop);  // also reads +Inf and NaN
    if (stop == value.c_str()) continue;
    samples.push_back(std::move(s));
  }
  return samples;
}

std::optional<double> SumOf(const std::vector<MetricSample>& samples, std::string_view name,
                            const std::map<std::string, std::string>& match) {
  std::optional<double> sum;
  for (const MetricSample& s : samples) {
    if (s.Name != name) continue;
    bool all = true;
    for (const auto& [label, value] : match) {
      const auto it = s.Labels.find(label);
      all = all && it != s.Labels.end() && it->second == value;
    }
    if (all) sum = sum.value_or(0) + s.Value;
  }
  return sum;
}

}  // namespace dadaz::cli
