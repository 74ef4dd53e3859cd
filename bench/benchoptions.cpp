// The command line of a benchmark that takes only the common options; Qt Core alone, so that a test
// compiles it on its own.
#include "benchtable.h"

namespace tolvu::bench {

// Reads flag and value pairs from index 1, past the program name, over a copy of the defaults. The
// first fault ends the parse with no result, so a caller never receives half-read options.
std::optional<Options> parseOnlyOptions(const QStringList &arguments, const QList<int> &defaultSizes,
                                        int defaultRuns)
{
    const auto positive = [](const QString &text) -> std::optional<int> {
        bool valid = false;
        const int value = text.toInt(&valid);
        return valid && value > 0 ? std::optional<int>(value) : std::nullopt;
    };
    Options options{defaultSizes, defaultRuns};
    for (int i = 1; i < arguments.size(); i += 2) {
        // A flag in last place has no value; leaving here also keeps the read at i + 1 in range.
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString &value = arguments.at(i + 1);
        if (arguments.at(i) == QLatin1String("--sizes")) {
            // Given sizes replace the defaults, and a repeated flag replaces the earlier list.
            // "100,,200" is refused, since split keeps the empty middle part.
            options.sizes.clear();
            for (const QString &size : value.split(QLatin1Char(','))) {
                const std::optional<int> documents = positive(size);
                if (!documents)
                    return std::nullopt;
                options.sizes << *documents;
            }
        } else if (arguments.at(i) == QLatin1String("--runs")) {
            const std::optional<int> runs = positive(value);
            if (!runs)
                return std::nullopt;
            options.runs = *runs;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace tolvu::bench
