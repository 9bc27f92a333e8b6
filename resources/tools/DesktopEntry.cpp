// Writes the desktop entry of the program installed at the path in argument 1
// into the file in argument 2, with the text and quoting the running program
// uses for the user's own entry. Run by the install step; exit code 0 when
// the file was written, 1 when the path cannot stand in a desktop entry or
// the file could not be written, 2 for a wrong command line.

#include "ShellIntegration.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvale_desktop_entry PROGRAM ENTRY\n");
        return 2;
    }
    const QString program = Shell::execProgram(QFile::decodeName(argv[1]), {});
    if (program.isEmpty()) {
        std::fprintf(stderr, "%s can't be named in a desktop entry\n", argv[1]);
        return 1;
    }
    QFile entry(QFile::decodeName(argv[2]));
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "can't write %s\n", argv[2]);
        return 1;
    }
    const QByteArray text = Shell::desktopEntryText(program).toUtf8();
    return entry.write(text) == text.size() && entry.flush() ? 0 : 1;
}
