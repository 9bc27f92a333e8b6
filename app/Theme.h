#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QApplication;

// The look of the whole application and its pictures.
//
// apply sets the Fusion style, one of two fixed colour tables (dark or light,
// or the one matching the desktop's colour scheme), the palette, the interface
// font size and the one application style sheet. Widgets that need a look of
// their own get it through their object name, which the style sheet targets;
// nobody else styles widgets.
//
// Icons are small line drawings on a 24 x 24 grid, stroked in the icon colour
// of the current table and cached per name until clearIconCache, which the
// main window calls after every apply.
//
// Everything here runs on the GUI thread. The state (current colours, base
// font size, the system-scheme following, icon table and cache, application
// icon) is process-wide.
namespace Theme {

enum Mode : int { Dark = 0, Light = 1, System = 2 };

// Eleven colours by role, each also a style sheet placeholder ("$" + role).
struct Colors
{
    QColor window;      // window and tool-bar background
    QColor panel;       // lists, trees, panels, tool tips
    QColor raised;      // push buttons, notes, palette button
    QColor border;      // borders, splitter handles
    QColor canvas;      // behind the pages of a page view
    QColor text;        // text
    QColor textDim;     // secondary and disabled text, placeholders
    QColor hover;       // hovered buttons
    QColor checkedBg;   // checked tool buttons, selected preference category
    QColor checkedText; // text on checkedBg
    QColor field;       // line edits, spin boxes, combo boxes
    bool dark = true;
};

const Colors& darkColors();
const Colors& lightColors();

// The fixed accent of both tables: highlight, links, focus, primary buttons.
inline constexpr QRgb accent = 0x2FA86B;

// Style, colours, palette, font size (fontPercent of the size the font had at
// the first call, clamped to 80..200) and style sheet. In System mode the theme
// follows later changes of the desktop's scheme until a Dark or Light apply.
void apply(QApplication* app, int mode, int fontPercent, bool strongFocus);

// "light" -> Light, "system" -> System, anything else -> Dark (case-sensitive).
int modeFromSetting(const QString& value);

QColor canvasColor();
QString styleSheet(const Colors& colours, bool strongFocus);

// #D8DCDE on the dark table, #333A3E on the light one.
QColor iconColor();

// The named icon in the current icon colour; a null icon for an unknown name.
QIcon icon(const QString& name);

// The icon's SVG document in UTF-8; empty for an unknown name.
QByteArray iconSvg(const QString& name);

// svg drawn into a transparent size x size pixmap; null for size <= 0.
QPixmap renderSvg(const QByteArray& svg, int size);

// Every icon name, sorted case-sensitively.
QStringList iconNames();

// Drops every cached icon, so that later requests draw in the current colour.
void clearIconCache();
// Puts every named icon the window shows (buttons, actions, tabs) again in
// the current colour: after a change of theme, once the cache is cleared.
void refreshShownIcons();

// name -> SVG element markup on the 24 x 24 grid; built on first use.
const QHash<QString, QString>& iconTable();

// name -> icon as last drawn; an unknown name caches its null icon too.
QHash<QString, QIcon>& iconCache();

// The application icon from the compiled-in ":/app/quorvale.ico"; null when
// the resource is missing or holds no PNG images.
QIcon appIcon();

struct IcoImage
{
    int width;        // 1..256
    QByteArray image; // the image's bytes as stored (PNG in our file)
};

// The images of ":/app/quorvale.ico", or of the given ICO bytes, by ascending
// width; none for data that doesn't look like an icon file. Entries pointing
// outside the data are skipped.
QList<IcoImage> readIcoImages();
QList<IcoImage> readIcoImages(const QByteArray& ico);

// Writes the icon file unchanged to path, replacing what is there.
bool exportIcon(const QString& path);

// The largest picture exportIconPng writes.
inline constexpr int exportIconMaxSize = 4096;

// Writes the application icon as a size x size PNG; false for a size outside
// 1..exportIconMaxSize or when the file can't be written.
bool exportIconPng(const QString& path, int size);

} // namespace Theme
