// The progress record as the window host and the command line use it: answers the
// program reports go into the record, and --report and --report-html read it back.
#pragma once

#include <functional>

#include "host/options.h"
#include "platform/report.h"

namespace heshbon::host {

// What the window host's port calls with each answer: appends it to the record the
// options choose (--record FILE, else the default file). Empty with --no-record.
std::function<void(const AnswerReport&)> answer_recorder(const Options& options);

// --report and --report-html: prints the report of the record, writes its page.
// Returns the exit code: 0, or 1 when the record cannot be read or the page written.
int run_report(const Options& options);

}  // namespace heshbon::host
