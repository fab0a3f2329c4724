/*
 * Zero-fills the label buffer when the global timer is constructed.
 */
#include "tdff/support/TimeRecord.h"

#include <cstring>

CTimeRecord::CTimeRecord() { std::memset(label_, 0, sizeof label_); }
CTimeRecord::~CTimeRecord() = default;

CTimeRecord g_Timer;
