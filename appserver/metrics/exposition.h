#ifndef DADAZ_APPSERVER_METRICS_EXPOSITION_H_
#define DADAZ_APPSERVER_METRICS_EXPOSITION_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "appserver/metrics/histogram.h"

namespace dadaz::appserver::metrics {

// The media type of the text exposition format that Exposition writes.
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

using Label = std::pair<std::string_view, std::string_view>;  // name, value

// Writes metric families in the Prometheus text exposition format, version 0.0.4. Label values
// and help texts are escaped as the format requires (backslash, double quote, line feed), so any
// text is safe as a value; names are the caller's constants.
class Exposition {
 public:
  // Starts a family: its # HELP and # TYPE lines. type is "counter", "gauge" or "histogram".
  void Family(std::string_view name, std::string_view help, std::string_view type);
  // One sample of the current family.
  void Sample(std::string_view name, std::initializer_list<Label> labels, double value);
  // The _bucket, _sum and _count samples of a histogram named name, with labels before "le".
  void Histogram(std::string_view name, std::initializer_list<Label> labels, const HistogramSnapshot& h);

  const std::string& Text() const { return m_Text; }
  std::string Take() { return std::move(m_Text); }

 private:
  void Labels(std::initializer_list<Label> labels, std::string_view le);
  void Value(double value);

  std::string m_Text;
};

// value as a label value inside its quotes: \ " and LF escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_EXPOSITION_H_
