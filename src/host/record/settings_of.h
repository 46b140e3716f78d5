// The record's settings taken from the command line: the one place where the record and
// the options meet (the record library itself knows nothing of the command line).
#pragma once

#include "host/options.h"
#include "host/record/settings.h"

namespace heshbon::record {

// The class commands are numbered alike on both sides.
static_assert(static_cast<int>(Settings::Command::kImport) == static_cast<int>(host::Options::ClassCommand::kImport));

inline Settings settings_of(const host::Options& o) {
  Settings s;
  s.record = o.record;
  s.file = o.record_file;
  s.child = o.child;
  s.report = o.report;
  s.report_file = o.report_file;
  s.report_html = o.report_html;
  s.command = static_cast<Settings::Command>(o.class_command);
  s.args = o.class_args;
  return s;
}

}  // namespace heshbon::record
