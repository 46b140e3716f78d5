// The class a teacher keeps, from the command line: the children listed, a child renamed,
// removed (its record moved to a folder of removed records, never deleted) or merged
// into another, and records made elsewhere (a tablet's Download, another computer's
// files) brought into the children's records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace heshbon::record {

// The folder of removed records: removed/ in the state directory (empty, with the reason
// in *error, as state_directory).
std::filesystem::path removed_directory(std::string* error);

// Each prints what it did to standard output, and each problem in one line on standard
// error, and returns the exit code: 0, or 1 when it could not be done (nothing is changed
// then, or, for --import, the files that could not be read are named and the others
// imported).

// --children: a line for each child, its answers and the day of its last one.
int list_children_command();
// --rename-child OLD NEW: the record moved to NEW's name, its answers carrying NEW's.
int rename_child_command(const std::string& from, const std::string& to);
// --remove-child NAME: the record moved to the removed folder.
int remove_child_command(const std::string& name);
// --merge-child FROM INTO: FROM's answers added to INTO's record (those already there
// not twice), then FROM's record moved to the removed folder.
int merge_child_command(const std::string& from, const std::string& into);
// --import FILE...: every line checked as the record's reader checks it (damaged ones
// named and skipped), each answer added to the record of the child it names (the
// default record for none), an answer already there not twice.
int import_command(const std::vector<std::string>& files);

}  // namespace heshbon::record
