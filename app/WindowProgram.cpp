#include "WindowProgram.h"

#include "program/FeatureLibrary.h"

#include <QString>

#include <cstdio>

int WindowProgram::run(int argc, char** argv)
{
    // Opened for the rest of the process: the window's code runs from it
    // until the process ends.
    static FeatureLibrary module(QStringLiteral("Quorvale's window"), FeatureLibrary::moduleFolder(), moduleFile,
                                 QStringLiteral("libqt6widgets6"));
    Entry entry = nullptr;
    module.bind(&entry, entryName);
    QString error;
    if (!module.isReady(&error) || !entry) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return entry(argc, argv);
}
