/*
 * Reads the argument list by position and leading dash alone, without looking at the disk.
 */
#include "CommandLine.h"

bool CommandLine::isTestMode(const QStringList& arguments)
{
    // The size is tested first, which keeps at(1) in range.
    return arguments.size() >= 4 && (arguments.at(1) == QLatin1String("--render-test") ||
                                     arguments.at(1) == QLatin1String("--screenshot"));
}

QStringList CommandLine::documentPaths(const QStringList& arguments)
{
    QStringList paths;
    bool optionsEnded = false;
    // "-x a.pdf -- -b.pdf" gives a.pdf and -b.pdf; a lone "-" is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded) {
            paths.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!argument.startsWith(QLatin1Char('-'))) {
            paths.append(argument);
        }
    }
    return paths;
}
