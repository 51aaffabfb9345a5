// Fuzzes the number boxes' converter at both widths against the reference
// definition; any difference in acceptance or value aborts with the input.
#include "integer_text.h"
#include "integer_text_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void printResult(const char *who, std::optional<std::int64_t> result)
{
    if (result)
        std::fprintf(stderr, " %s %lld", who, static_cast<long long>(*result));
    else
        std::fprintf(stderr, " %s rejects it", who);
}

template <typename Integer> void compareWithReference(std::string_view text)
{
    constexpr int bits = sizeof(Integer) * 8;
    const std::optional<Integer> parsed = parseIntegerText<Integer>(text);
    const std::optional<std::int64_t> expected = referenceIntegerText(text, bits);
    if (parsed.has_value() == expected.has_value() && (!parsed || std::int64_t{*parsed} == *expected))
        return;
    std::fprintf(stderr, "%d-bit converter differs on \"%.*s\":", bits, static_cast<int>(text.size()), text.data());
    printResult("converter", parsed ? std::optional<std::int64_t>(*parsed) : std::nullopt);
    printResult("reference", expected);
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    compareWithReference<std::int32_t>(text);
    compareWithReference<std::int64_t>(text);
    return 0;
}
