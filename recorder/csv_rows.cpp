#include "csv_rows.h"

namespace kvrec {
namespace {

bool needsQuotes(std::string_view field)
{
    return field.find_first_of(",\"\r\n") != std::string_view::npos
           || (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

} // namespace

CsvRows readCsv(std::string_view text)
{
    CsvRows result;
    CsvRow row;
    std::string field;
    bool quoted = false;   // inside a quoted field
    bool anything = false; // the row has a field or a character
    int line = 1;
    row.line = 1;
    const auto endRow = [&] {
        row.fields.push_back(std::move(field));
        field.clear();
        if (anything || row.fields.size() > 1 || !row.fields.front().empty())
            result.rows.push_back(std::move(row));
        row = CsvRow{};
        anything = false;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n';
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            anything = true;
        } else if (c == ',') {
            row.fields.push_back(std::move(field));
            field.clear();
            anything = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            endRow();
            row.line = ++line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        result.error = std::to_string(row.line) + ": a quoted field never ends";
        return result;
    }
    if (anything || !field.empty())
        endRow();
    return result;
}

std::string csvLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        if (!needsQuotes(fields[i])) {
            line += fields[i];
            continue;
        }
        line += '"';
        for (const char c : fields[i])
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

} // namespace kvrec
