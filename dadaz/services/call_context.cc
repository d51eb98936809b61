/*
 * Each thread holds a borrowed pointer to its current call, and nested scopes restore the previous
 * one.
 */
#include "dadaz/services/call_context.h"

namespace dadaz {

namespace {
thread_local const CallContext* t_current = nullptr;
}  // namespace

const CallContext* CurrentCall() { return t_current; }

CallScope::CallScope(const CallContext& context) : m_Previous(t_current) { t_current = &context; }

CallScope::~CallScope() { t_current = m_Previous; }

}  // namespace dadaz
