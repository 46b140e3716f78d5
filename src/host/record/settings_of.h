// The record's settings taken from the command line: the one place where the record and
// the options meet (the record library itself knows nothing of the command line).
#pragma once

#include "host/options.h"
#include "host/record/settings.h"

namespace heshbon::record {

inline Settings settings_of(const host::Options& o) {
  Settings s;
  s.record = o.record;
  s.file = o.record_file;
  s.child = o.child;
  s.report = o.report;
  s.report_file = o.report_file;
  s.report_html = o.report_html;
  return s;
}

}  // namespace heshbon::record
