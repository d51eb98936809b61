/*
 * Builds a metrics page by appending to one string, so the order of calls is the order of the
 * lines: Family first, then the samples that belong to it. Sample and Histogram put each line
 * together from the same label and number writers.
 */
#include "appserver/metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace dadaz::appserver::metrics {

namespace {

void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  AppendEscaped(out, value, true);
  return out;
}

void Exposition::Family(std::string_view name, std::string_view help, std::string_view type) {
  m_Text.append("# HELP ").append(name).append(1, ' ');
  AppendEscaped(m_Text, help, false);
  m_Text.append("\n# TYPE ").append(name).append(1, ' ').append(type).append(1, '\n');
}

// le is appended unescaped: Histogram passes only number text or "+Inf", and an empty le means
// that there is no such label.
void Exposition::Labels(std::initializer_list<Label> labels, std::string_view le) {
  if (labels.size() == 0 && le.empty()) return;
  m_Text += '{';
  bool first = true;
  for (const auto& [name, value] : labels) {
    if (!first) m_Text += ',';
    first = false;
    m_Text.append(name).append("=\"");
    AppendEscaped(m_Text, value, true);
    m_Text += '"';
  }
  if (!le.empty()) m_Text.append(first ? "" : ",").append("le=\"").append(le).append(1, '"');
  m_Text += '}';
}

void Exposition::Value(double value) {
  if (std::isnan(value)) {
    m_Text += "NaN";
  } else if (std::isinf(value)) {
    m_Text += value > 0 ? "+Inf" : "-Inf";
  } else {
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. That is at most 24 characters, so the buffer suffices.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_Text.append(buffer, ec == std::errc() ? end : buffer);
  }
}

void Exposition::Sample(std::string_view name, std::initializer_list<Label> labels, double value) {
  m_Text.append(name);
  Labels(labels, {});
  m_Text += ' ';
  Value(value);
  m_Text += '\n';
}

void Exposition::Histogram(std::string_view name, std::initializer_list<Label> labels, const HistogramSnapshot& h) {
  const std::string bucket = std::string(name) + "_bucket";
  uint64_t cumulative = 0;
  char le[32];
  for (size_t i = 0; i < h.Buckets.size(); ++i) {
    // Buckets hold separate counts, while the format wants running totals: 2, 3, 1 is written as
    // 2, 5, 6.
    cumulative += h.Buckets[i];
    std::string_view bound = "+Inf";
    // A bucket past the last bound keeps "+Inf". The view points into le, which therefore lives
    // outside this block.
    if (i < kDurationBounds.size()) {
      const auto [end, ec] = std::to_chars(le, le + sizeof le, kDurationBounds[i]);
      bound = std::string_view(le, static_cast<size_t>((ec == std::errc() ? end : le) - le));
    }
    m_Text.append(bucket);
    Labels(labels, bound);
    m_Text += ' ';
    Value(static_cast<double>(cumulative));
    m_Text += '\n';
  }
  m_Text.append(name).append("_sum");
  Labels(labels, {});
  m_Text += ' ';
  Value(h.Sum);
  m_Text.append(1, '\n').append(name).append("_count");
  Labels(labels, {});
  m_Text += ' ';
  // The count is the final running total, so it agrees with the last bucket written.
  Value(static_cast<double>(cumulative));
  m_Text += '\n';
}

}  // namespace dadaz::appserver::metrics
