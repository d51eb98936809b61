#ifndef DADAZ_SERVICES_FIGURE_SINK_H_
#define DADAZ_SERVICES_FIGURE_SINK_H_

#include <string_view>

#include "dadaz/export.h"

namespace dadaz {

// One figure a server object reports to its host: a metric family with its help text and the name
// of its one label ("" for none). Figures are constants of the reporting code; their names follow
// the host's conventions (a "dadaz_" prefix, base units, "_total" for counters).
struct Figure {
  // What the figure is: a count that only grows, a level that goes up and down, or a histogram of
  // durations.
  enum class Kind { Counter, Gauge, Histogram };
  // The metric family's name ("dadaz_..."; "_total" for counters, base units).
  std::string_view Name;
  // One line of help text, as /metrics shows it.
  std::string_view Help;
  // The name of the figure's one label, or "" for a figure without labels.
  std::string_view Label;
  // Counter, Gauge or Histogram.
  Kind Type = Kind::Counter;
};

// Where a host of server objects keeps the figures that its objects report about their work
// (CallContext::Figures). Label values must come from a fixed set in the reporting code, never
// from outside input: a host bounds how many it keeps and folds the rest into one. Members may be
// called from several threads at once.
class DADAZ_EXPORT FigureSink {
 public:
  virtual ~FigureSink();
  // Adds delta to a counter (delta >= 0) or a gauge (either sign).
  virtual void Add(const Figure& figure, std::string_view labelValue, double delta) = 0;
  // Records one observation, in seconds, of a histogram.
  virtual void Observe(const Figure& figure, std::string_view labelValue, double seconds) = 0;
};

}  // namespace dadaz

#endif  // DADAZ_SERVICES_FIGURE_SINK_H_
