#ifndef TOOLS_DADAZ_EXPOSITION_READER_H_
#define TOOLS_DADAZ_EXPOSITION_READER_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dadaz::cli {

// One sample of a Prometheus text exposition: name{labels} value.
struct MetricSample {
  std::string Name;
  std::map<std::string, std::string> Labels;
  double Value = 0;
};

// The samples of text, in order. Comment lines (# HELP, # TYPE) and lines that are not samples are
// skipped; label values are unescaped (\\, \", \n).
std::vector<MetricSample> ReadExposition(std::string_view text);

// The sum of the samples named name whose labels include every one of match; nullopt when there
// is none.
std::optional<double> SumOf(const std::vector<MetricSample>& samples, std::string_view name,
                            const std::map<std::string, std::string>& match = {});

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_EXPOSITION_READER_H_
