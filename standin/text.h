#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

// UTF-8 text as GBK bytes; what GBK cannot write becomes "?".
std::string to_gbk(std::string_view utf8);

std::string ascii_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
bool icontains(std::string_view s, std::string_view needle);
// Removes the space character at both ends (only the space).
std::string trim_spaces(std::string_view s);
std::string html_escape(std::string_view s);

// application/x-www-form-urlencoded decoding: "+" is a space, %XX a byte.
std::string form_decode(std::string_view s);
std::string percent_decode(std::string_view s);
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body);
std::string form_value(const std::vector<std::pair<std::string, std::string>>& form, std::string_view key,
                       bool* present = nullptr);

std::vector<std::string> split(std::string_view s, std::string_view sep);

}  // namespace standin
