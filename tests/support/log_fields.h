// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// A run-log line taken apart into its fields, so that a test checks one field's value rather than
// a piece of text that may span two. Each value is kept as its JSON text: "null", "0", "true",
// "\"C:\\\\rec\"", "[4100,4104]".
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

namespace fake {

using log_fields = std::map<std::string, std::string>;

namespace detail {

// The end of the JSON string that starts at begin, just past its closing quote.
inline std::size_t end_of_string(std::string_view line, std::size_t begin) {
  for (std::size_t at = begin + 1; at < line.size(); ++at) {
    if (line[at] == '\\') {
      ++at;
    } else if (line[at] == '"') {
      return at + 1;
    }
  }
  throw std::invalid_argument("unterminated string in log line: " + std::string(line));
}

// The end of the value that starts at begin: a string, an array of plain values, or a bare word.
inline std::size_t end_of_value(std::string_view line, std::size_t begin) {
  if (begin >= line.size()) throw std::invalid_argument("log line ends before a value: " + std::string(line));
  if (line[begin] == '"') return end_of_string(line, begin);
  if (line[begin] == '[') {
    std::size_t at = begin + 1;
    while (at < line.size() && line[at] != ']') at = line[at] == '"' ? end_of_string(line, at) : at + 1;
    if (at == line.size()) throw std::invalid_argument("unterminated array in log line: " + std::string(line));
    return at + 1;
  }
  const std::size_t end = line.find_first_of(",}", begin);
  if (end == std::string_view::npos || end == begin) {
    throw std::invalid_argument("no value in log line: " + std::string(line));
  }
  return end;
}

}  // namespace detail

// The fields of one line, without its line ending; throws std::invalid_argument on a line that is
// not one flat JSON object or names a field twice.
inline log_fields fields_of(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
    throw std::invalid_argument("not a JSON object: " + std::string(line));
  }
  log_fields fields;
  std::size_t at = 1;
  while (at < line.size() - 1) {
    if (line[at] != '"') throw std::invalid_argument("no field name in log line: " + std::string(line));
    const std::size_t name_end = detail::end_of_string(line, at);
    if (name_end >= line.size() || line[name_end] != ':') {
      throw std::invalid_argument("no ':' after a field name in log line: " + std::string(line));
    }
    const std::size_t value_end = detail::end_of_value(line, name_end + 1);
    const std::string name(line.substr(at + 1, name_end - at - 2));
    if (!fields.emplace(name, line.substr(name_end + 1, value_end - name_end - 1)).second) {
      throw std::invalid_argument("field " + name + " twice in log line: " + std::string(line));
    }
    at = value_end;
    if (line[at] == ',') ++at;
  }
  return fields;
}

// Each line of a log, taken apart; every line must end in CR LF.
inline std::vector<log_fields> lines_of(std::string_view log) {
  std::vector<log_fields> lines;
  while (!log.empty()) {
    const std::size_t end = log.find("\r\n");
    if (end == std::string_view::npos) throw std::invalid_argument("log line without CR LF: " + std::string(log));
    lines.push_back(fields_of(log.substr(0, end)));
    log.remove_prefix(end + 2);
  }
  return lines;
}

// Matches a line holding these fields with these values, whatever else it holds.
inline auto has_fields(log_fields expected) { return testing::IsSupersetOf(std::move(expected)); }

}  // namespace fake
