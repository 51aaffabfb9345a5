/*
 * Reads a file whole, in binary mode so that its bytes stay unchanged, or returns the error from
 * opening it.
 */
#include "text_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace kvrec {

std::variant<std::string, int> readTextFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return errno;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace kvrec
