// The JSON text of the records: the Photo object that the page receives, and the Record object
// that only the scan cache holds. Output is compact with keys in field order.
#pragma once

#include <expected>
#include <string>

#include "photo/record.hpp"
#include "util/strict_json.hpp"

namespace pelvor::scan {

// Appends the Photo object: all 20 keys, absent values as null.
void write_photo_json(const photo::Photo& photo, std::string& out);
// The same with other bad-shot verdicts in place of the photo's own.
void write_photo_json(const photo::Photo& photo, const photo::BadShot& bad_shot, std::string& out);
// Appends the Record object: "photo", "sha", "phash" and, only when present, "turned", then
// "taken_from_file" only when true and "modified" only when known.
void write_record_json(const photo::Record& record, std::string& out);

// Reads one Record (object or array form) at the reader's position. The text of the error is for
// developers only.
std::expected<photo::Record, std::string> read_record_json(util::JsonReader& reader);
// The same, throwing util::JsonError: for readers of larger documents that hold many records.
photo::Record read_record_json_or_throw(util::JsonReader& reader);

}  // namespace pelvor::scan
