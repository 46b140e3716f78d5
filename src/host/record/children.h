// A record for each child: the file of a child's name in the state directory, and the
// children whose records are there, for the reports (and for a choice of child).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heshbon::record {

// The file name (NAME.jsonl) that keeps a child's record. Letters and digits of any
// script, '-' and '_' stay as they are; every other byte (a slash, a dot, a blank, a
// control, '%' itself) is written %XX, so no name leads out of the folder or is hidden,
// and two names never share a file. A name too long for a file name keeps its start
// and a hash of the whole (after a '~', which is never kept as it is). Empty for an
// empty name.
std::string child_file_name(std::string_view name);

// The name a file name of child_file_name stands for; empty when it is none (or it has
// been shortened: the name is then read from the record).
std::string child_name_of_file(std::string_view file_name);

// The children's folder: children/ in the state directory (empty, with the reason in
// *error, as state_directory).
std::filesystem::path children_directory(std::string* error);

// The record of the child of that name, normalised as normal_child_name does (empty,
// with the reason in *error, when there is no state directory or the name is refused).
std::filesystem::path child_record_file(std::string_view name, std::string* error);

struct Child {
  std::string name;  // as typed; empty for the default record
  std::filesystem::path file;
};

// Adds the child of that name (normalised): its record is made at once, empty, when it is
// not there yet, so that a class entered in advance stays in the list before any answer.
// The child, or nothing with the reason in *error.
std::optional<Child> add_child(std::string_view name, std::string* error);

// The child of that name among list_children(): kDefaultRecordName for the default
// record, else the child of the name as given (a record kept before names were
// normalised), else of the name normalised. Nothing, with the reason, when none is.
std::optional<Child> find_child(std::string_view name, std::string* error);

// The children with a record: the default record first when it is there (with the name
// its answers carry, if any), then the children's folder's records by name.
std::vector<Child> list_children();

}  // namespace heshbon::record
