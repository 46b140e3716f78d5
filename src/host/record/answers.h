// The progress record as the window host and the command line use it: answers the
// program reports go into the record, and --report and --report-html read it back.
#pragma once

#include <functional>
#include <memory>

#include "host/record/settings.h"
#include "platform/report.h"

namespace heshbon::record {
class Recorder;
}

namespace heshbon::host {

// What the window host's port calls with each answer: appends it to the record the
// settings choose (the file, else the child's, else the default file), whose folders are
// made when missing. Empty when no record is kept. The recorder behind it also in
// *recorder, if given, for its owner to close when it chooses (recorder.h).
std::function<void(const AnswerReport&)> answer_recorder(const record::Settings& settings,
                                                         std::shared_ptr<record::Recorder>* recorder = nullptr);

// --report and --report-html: prints the report of the record, writes its page. With no
// file and no child given, and children's records there, the report is the class's.
// Returns the exit code: 0, or 1 when a record cannot be read or the page written.
int run_report(const record::Settings& settings);

// The class command of the settings (--children, --rename-child, ...): its exit code.
int run_class_command(const record::Settings& settings);

}  // namespace heshbon::host
