// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "log_lines.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

// Boost.JSON's definitions, header-only: in this one file of the unit tests.
#include <boost/json/src.hpp>

namespace fake {
namespace {

// Counts the fields of an object as written: boost::json::parse keeps only the last of two
// fields of one name. Inner objects end first, so the last count is the outermost object's.
struct field_counter {
  // The parser reads these four limits from its handler. The largest std::size_t keeps them from
  // stopping the count early, which would leave a wrong number in fields.
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  std::size_t fields = 0;

  // Overwrites rather than adds: for {"a":{"b":1,"c":2}} the inner end stores 2, then the outer
  // end stores 1.
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    fields = n;
    return true;
  }
  // From here on the handlers only let parsing go on; returning false would stop it before the
  // outermost object ends.
  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::json::error_code&) { return true; }
  bool on_key_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_double(double, boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_bool(bool, boost::json::error_code&) { return true; }
  bool on_null(boost::json::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// Expects text that has already parsed without error as an object, which is why the error is not
// looked at here.
std::size_t fields_written(std::string_view json) {
  boost::json::basic_parser<field_counter> counter({});
  boost::json::error_code error;
  // false says that no more input follows, so this one call takes the whole text.
  counter.write_some(false, json.data(), json.size(), error);
  return counter.handler().fields;
}

}  // namespace

boost::json::object parse_log_line(std::string_view line) {
  // The first CR or LF must be the one at size - 2, which rules out a break inside the line.
  // Testing the ending first keeps size - 2 from wrapping on a shorter text.
  if (!line.ends_with("\r\n") || line.find_first_of("\r\n") != line.size() - 2) {
    throw std::invalid_argument("not one line ended by CR LF: " + std::string(line));
  }
  const std::string_view json = line.substr(0, line.size() - 2);
  boost::json::error_code error;
  boost::json::value value = boost::json::parse(json, error);
  if (error) throw std::invalid_argument(error.message() + " in log line: " + std::string(json));
  if (!value.is_object()) throw std::invalid_argument("not a JSON object: " + std::string(json));
  // {"a":1,"a":2} parses to one field but was written with two, so the counts differ.
  if (value.get_object().size() != fields_written(json)) {
    throw std::invalid_argument("a field named twice in log line: " + std::string(json));
  }
  return std::move(value.get_object());
}

std::vector<boost::json::object> parse_log(std::string_view log) {
  std::vector<boost::json::object> lines;
  while (!log.empty()) {
    // Without a further LF, find gives npos and min picks size - 1, so the whole rest is taken:
    // "{}" gives 1 + 1 = 2. parse_log_line then rejects it for its missing CR LF.
    const std::size_t length = std::min(log.find('\n'), log.size() - 1) + 1;
    lines.push_back(parse_log_line(log.substr(0, length)));
    log.remove_prefix(length);
  }
  return lines;
}

}  // namespace fake
