/*
 * Reports log-on outcomes, running password checks and database timings to the figure sink of the
 * current call. The constants tie each figure's name to its label and kind, and the functions
 * below look the sink up anew on each use.
 */
#include "private_server/figures.h"

#include "dadaz/services/call_context.h"

namespace dadaz::private_server {

namespace {

constexpr Figure kLogons{"dadaz_private_server_logons_total", "Log-ons answered by the private server, by outcome.",
                         "outcome", Figure::Kind::Counter};
constexpr Figure kChecks{"dadaz_private_server_password_checks_running", "Password checks running now.", "",
                         Figure::Kind::Gauge};
constexpr Figure kStoreTime{"dadaz_private_server_db_operation_duration_seconds",
                            "Time of the private server's database operations, by back end.", "backend",
                            Figure::Kind::Histogram};
constexpr Figure kStoreErrors{"dadaz_private_server_db_errors_total",
                              "Database operations of the private server that failed, by back end.", "backend",
                              Figure::Kind::Counter};

// Null outside a call as well as in a call without a sink; the callers then skip reporting.
FigureSink* Sink() {
  const CallContext* call = CurrentCall();
  return call != nullptr ? call->Figures : nullptr;
}

std::string_view OutcomeLabel(LogonOutcome outcome) {
  switch (outcome) {
    case LogonOutcome::Succeeded: return "succeeded";
    case LogonOutcome::Refused: return "refused";
    case LogonOutcome::BackedOff: return "backed_off";
    case LogonOutcome::Busy: return "busy";
  }
  // Reached when no case matches. Without a default case, a compiler can warn about an enumerator
  // that has no label.
  return "refused";
}

}  // namespace

void CountLogon(LogonOutcome outcome) {
  if (FigureSink* sink = Sink()) sink->Add(kLogons, OutcomeLabel(outcome), 1);
}

RunningPasswordCheck::RunningPasswordCheck() {
  if (FigureSink* sink = Sink()) sink->Add(kChecks, "", 1);
}

// Takes back the constructor's 1 however the scope is left, exceptions included. The sink is
// looked up again here, so the object must end in the call it began in.
RunningPasswordCheck::~RunningPasswordCheck() {
  if (FigureSink* sink = Sink()) sink->Add(kChecks, "", -1);
}

void CountStoreOperation(std::string_view backend, double seconds, bool failed) {
  FigureSink* sink = Sink();
  if (sink == nullptr) return;
  // Failed operations are timed too.
  sink->Observe(kStoreTime, backend, seconds);
  if (failed) sink->Add(kStoreErrors, backend, 1);
}

}  // namespace dadaz::private_server
