/*
 * Defines the sink interface's virtual destructor in a single translation unit.
 */
#include "dadaz/services/figure_sink.h"

namespace dadaz {

FigureSink::~FigureSink() = default;

}  // namespace dadaz
