// Comma-separated values as RFC 4180 has them: a field in double quotes may
// hold commas, line breaks and a doubled quote for a quote; lines end in
// CRLF or LF alike. What this program writes always ends its lines in CRLF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvrec {

struct CsvRow {
    int line = 0; // the line it begins on, from 1
    std::vector<std::string> fields;
};

struct CsvRows {
    std::vector<CsvRow> rows; // blank lines left out
    std::string error;        // "LINE: ..." for a quote that never ends
};

CsvRows readCsv(std::string_view text);

// The fields as one line, each quoted when it holds a comma, a quote, a line
// break or a space at an end.
std::string csvLine(const std::vector<std::string> &fields);

} // namespace kvrec
