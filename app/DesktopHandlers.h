#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// The programs the desktop opens files with, as the freedesktop.org MIME
// application lists record them: an applications folder's "mimeinfo.cache"
// and "mimeapps.list" under the data folders ($XDG_DATA_HOME, then
// $XDG_DATA_DIRS; the entries themselves where a folder has no cache) and
// "mimeapps.list" under the configuration folders
// ($XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS). Only files are read, each within
// 1 MiB; no program is started to ask, so that the window never waits on one.
//
// GUI thread only (reads a few small files).
class DesktopHandlers
{
public:
    // Whether some program is listed for the MIME type (or one of its
    // aliases) that the file's name and contents give.
    static bool hasProgramFor(const QString& path);
    // Whether some program is listed for one of these MIME type names.
    static bool hasProgramForTypes(const QStringList& types);
    // The desktop entry ("name.desktop") the desktop opens files of the MIME
    // type with by default: the first entry listed for it under [Default
    // Applications] that is installed (found in an applications folder of the
    // data folders), the lists read in the desktop's order: each
    // configuration folder, then each data folder's applications folder, in
    // each the current desktops' own "<desktop>-mimeapps.list" before
    // "mimeapps.list". Empty when no list names an installed one.
    static QString defaultProgramFor(const QString& type);
    // Hands the file to the desktop's program for its type. Empty when it
    // was handed over; else the sentence why not, such as "No program on
    // this system opens .pptx files."
    static QString open(const QString& path);
    // "No program on this system opens .pptx files." for path's suffix.
    static QString noProgramSentence(const QString& path);
    // Hands a web address to the desktop's browser. Empty when it was handed
    // over; else the sentence why not.
    static QString openAddress(const QUrl& address);

private:
    static QStringList typesOf(const QString& path);
    // The programs listed for type in the section of the list file, in order.
    static QStringList listedFor(const QString& listFile, const QString& section, const QString& type);
    static bool listsAny(const QString& listFile, const QStringList& sections, const QStringList& types);
    static bool entriesList(const QString& applications, const QStringList& types);
};
