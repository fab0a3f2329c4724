/*
 * Forwards each call to a heap-allocated CLog kept behind a void pointer, so the header need not
 * name that type. The constructor creates the object and the destructor deletes it.
 */
#include "tests/htq3/Q3TestLog.h"

#include "tdff/support/Log.h"

static_assert(ZR_TDFFQ3 == 1, "built with the older log layout");

namespace {
CLog* L(void* p) { return static_cast<CLog*>(p); }
}  // namespace

Q3TestLog::Q3TestLog() : log_(new CLog()) {}
Q3TestLog::~Q3TestLog() { delete L(log_); }
int Q3TestLog::SetDataPath(const std::string& folder) { return L(log_)->SetDataPath(folder.c_str()); }
void Q3TestLog::SetLevel(unsigned bits) { L(log_)->SetLogLevel(static_cast<int>(bits)); }
std::string Q3TestLog::Prefix() const { return L(log_)->GetPrefix(); }
std::string Q3TestLog::ErrLogPath() const { return L(log_)->GetErrLogPath(); }
