// The whole of a small text file the user names (a schedule, memories).
#pragma once

#include <string>
#include <variant>

namespace kvrec {

// Its text, or the errno it could not be read with.
std::variant<std::string, int> readTextFile(const std::string &path);

} // namespace kvrec
