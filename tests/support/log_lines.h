// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// A run log read as JSON, so that a test compares a field's value (a string, a number, null)
// rather than the text that writes it.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>
#include <gmock/gmock.h>

namespace fake {

// One line of a log, CR LF included, as its object; throws std::invalid_argument on a line that
// does not end in CR LF, holds another line break, is not one JSON object or names a field twice.
boost::json::object parse_log_line(std::string_view line);

// Each line of a log as its object, by the rules of parse_log_line.
std::vector<boost::json::object> parse_log(std::string_view log);

MATCHER_P(has_fields_matcher, expected,
          std::string(negation ? "lacks some of" : "has") + " the fields " + boost::json::serialize(expected)) {
  for (const auto& [name, value] : expected) {
    const auto found = arg.find(name);
    if (found == arg.end()) {
      *result_listener << "no field " << name;
      return false;
    }
    if (found->value() != value) {
      *result_listener << name << " is " << found->value();
      return false;
    }
  }
  return true;
}

// Matches an object holding these fields with these values, whatever else it holds.
inline auto has_fields(boost::json::object expected) { return has_fields_matcher(std::move(expected)); }

}  // namespace fake

// GoogleTest would print an object as a container of raw bytes.
namespace boost::json {
inline void PrintTo(const object& fields, std::ostream* out) { *out << fields; }
}  // namespace boost::json
