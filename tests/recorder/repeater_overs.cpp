// Prints the simulated repeater's overs that begin before a scene time, one
// a line: "NUMBER START END TONE" (seconds, Hz), so that a test of the
// program's files knows which overs the band keyed and when.
#include "intermittent.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
        return 2;
    }
    const double until = std::atof(argv[1]);
    for (std::int64_t number = 0;; ++number) {
        const kvband::Over over = kvband::RepeaterOvers.over(number);
        if (over.start >= until)
            return 0;
        std::printf("%lld %.4f %.4f %.0f\n", static_cast<long long>(over.number), over.start, over.end, over.toneHz);
    }
}
