#pragma once

#include <QList>
#include <QString>

// One installed font as the font look-up sees it: the name under which the
// system lists it, with " (TrueType)" or " (OpenType)" at its end, and its
// file (a full path, or a name inside InstalledFonts::fontsFolder).
struct InstalledFont
{
    QString name;
    QString file;
};

// The installed fonts, read through fontconfig: the fonts installed for the
// whole machine first, then the user's own (~/.local/share/fonts and the
// like), each part sorted by name and file so that the order does not depend
// on the font cache. Faces after the first of a collection file and named
// instances of variable fonts are left out: their file would open as another
// face. The list is read once and read again when fontconfig reports that the
// font folders changed. Any thread.
namespace InstalledFonts {

QList<InstalledFont> list();

// The file of an installed TrueType font (a ".ttf" file, its first face)
// whose characters include every one of characters, the one fontconfig
// ranks first for a plain sans-serif text; empty when no installed font has
// them all. The test list does not count here.
QString fileCovering(const QList<uint>& characters);

// Where a file name that is not a full path lies.
QString fontsFolder();

// Test runs: list() answers exactly these fonts until clearListForTests,
// which also forgets what was read, so that the next list() reads the fonts
// again under the environment of that moment.
void setListForTests(const QList<InstalledFont>& fonts);
void clearListForTests();

} // namespace InstalledFonts
