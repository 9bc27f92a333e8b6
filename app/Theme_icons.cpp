// Theme: the named line icons and the application icon.
#include "Theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPair>
#include <QSvgRenderer>
#include <QTabBar>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Each drawing is SVG element markup on a 24 x 24 grid, stroked by the
// document's stroke colour. Fills use currentColor, which the document sets to
// the same colour, so that an icon is one colour whatever its parts.
// Long single-line entries read best as a table.
// clang-format off
constexpr std::pair<const char*, const char*> iconsDrawings[] = {
    {"open", R"(<path d="M3 18V6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h7.5A1.5 1.5 0 0 1 20 8.5V10"/><path d="M3 18l2.6-7H21l-2.6 7z"/>)"},
    {"home", R"(<path d="M3.5 11.5L12 4l8.5 7.5"/><path d="M6 9.5V20h4.5v-5.5h3V20H18V9.5"/>)"},
    {"tools", R"(<rect x="4" y="4" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5"/><rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5"/>)"},
    {"find", R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)"},
    {"zoomIn", R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5M8 10.5h5M10.5 8v5"/>)"},
    {"zoomOut", R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5M8 10.5h5"/>)"},
    {"automatic", R"(<rect x="5" y="3.5" width="14" height="17" rx="2"/><path d="M9 16l3-8 3 8M10.1 13h3.8"/>)"},
    {"fitPage", R"(<rect x="8" y="7" width="8" height="10" rx="1"/><path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4"/>)"},
    {"fitWidth", R"(<rect x="7" y="4" width="10" height="16" rx="1"/><path d="M2.5 12h3M18.5 12h3M4 10l-1.5 2L4 14M20 10l1.5 2-1.5 2"/>)"},
    {"fitHeight", R"(<rect x="4" y="7" width="16" height="10" rx="1"/><path d="M12 2.5v3M12 18.5v3M10 4l2-1.5L14 4M10 20l2 1.5 2-1.5"/>)"},
    {"fitVisible", R"(<rect x="4" y="4" width="16" height="16" rx="2"/><rect x="8" y="8" width="8" height="8" stroke-dasharray="2 2"/>)"},
    {"actualSize", R"(<path d="M5.5 8.5L8 7v10M15.5 8.5L18 7v10"/><circle cx="12" cy="10" r="1" fill="currentColor" stroke="none"/><circle cx="12" cy="14.5" r="1" fill="currentColor" stroke="none"/>)"},
    {"rotateCw", R"(<path d="M18.5 12.5A6.5 6.5 0 1 1 16.6 7.4"/><path d="M18 3.5v4.5h-4.5"/>)"},
    {"rotateCcw", R"(<path d="M5.5 12.5A6.5 6.5 0 1 0 7.4 7.4"/><path d="M6 3.5v4.5h4.5"/>)"},
    {"print", R"(<path d="M7 9V4h10v5"/><rect x="4" y="9" width="16" height="7.5" rx="1.5"/><path d="M7 14h10v6H7z"/>)"},
    {"properties", R"(<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>)"},
    {"attachment", R"(<path d="M16.5 7.5l-7.8 7.8a2 2 0 0 0 2.8 2.8l8-8a4 4 0 0 0-5.7-5.7l-8 8a6 6 0 0 0 8.5 8.5l5.2-5.2"/>)"},
    {"bookmark", R"(<path d="M7 3.5h10a1 1 0 0 1 1 1V20l-6-4-6 4V4.5a1 1 0 0 1 1-1z"/>)"},
    {"pages", R"(<rect x="8" y="3.5" width="11" height="14" rx="1.5"/><path d="M5 7v12a1.5 1.5 0 0 0 1.5 1.5H15"/>)"},
    {"layers", R"(<path d="M12 4l8.5 4.5L12 13 3.5 8.5z"/><path d="M3.5 12.5L12 17l8.5-4.5M3.5 16.5L12 21l8.5-4.5"/>)"},
    {"menu", R"(<path d="M4 7h16M4 12h16M4 17h16"/>)"},
    {"close", R"(<path d="M6 6l12 12M18 6L6 18"/>)"},
    {"lock", R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5v-3a4 4 0 0 1 8 0v3M12 14.5v2"/>)"},
    {"compare", R"(<rect x="3.5" y="4" width="7" height="16" rx="1.5"/><rect x="13.5" y="4" width="7" height="16" rx="1.5"/><path d="M6 9h2M6 12h2M16 9h2M16 12h2"/>)"},
    {"ruler", R"(<path d="M3.5 16.5l13-13 4 4-13 13z"/><path d="M7 13l2 2M10 10l2 2M13 7l2 2"/>)"},
    {"perimeter", R"(<path d="M5 7l9-3 6 8-5 8-10-3z" stroke-dasharray="3 2"/><circle cx="5" cy="7" r="1.2" fill="currentColor"/><circle cx="20" cy="12" r="1.2" fill="currentColor"/><circle cx="5" cy="17" r="1.2" fill="currentColor"/>)"},
    {"area", R"(<path d="M5 7l9-3 6 8-5 8-10-3z" fill="currentColor" fill-opacity="0.25"/>)"},
    {"calibrate", R"(<path d="M4 18h16M6 18v-3M10 18v-2M14 18v-3M18 18v-2"/><path d="M8 8l3 3 5-6"/>)"},
    {"snap", R"(<path d="M5 4h4v8a3 3 0 0 0 6 0V4h4v8a7 7 0 0 1-14 0z"/><path d="M5 8h4M15 8h4"/>)"},
    {"unlock", R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5v-3a4 4 0 0 1 7.7-1.5M12 14.5v2"/>)"},
    {"redact", R"(<rect x="5" y="3.5" width="14" height="17" rx="1.5"/><rect x="7.5" y="8" width="9" height="3" fill="currentColor"/><path d="M7.5 15h9"/>)"},
    {"redactPages", R"(<path d="M6 17.5H5.5A1.5 1.5 0 0 1 4 16V5.5A1.5 1.5 0 0 1 5.5 4H14a1.5 1.5 0 0 1 1.5 1.5V6"/><rect x="9" y="8" width="11" height="12.5" rx="1.5" fill="currentColor" fill-opacity="0.35"/><path d="M11.5 12h6M11.5 16h6"/>)"},
    {"sanitize", R"(<path d="M15 3.5l-3 8"/><path d="M6.5 12.5h10l1 8h-12z"/><path d="M9 16v4.5M12 16v4.5M15 16v4.5"/>)"},
    {"calendar", R"(<rect x="4" y="5.5" width="16" height="15" rx="2"/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4"/>)"},
    {"fillSign", R"(<path d="M4 20h16"/><path d="M14.5 4.5l3 3L9 16H6v-3z"/>)"},
    {"fillText", R"(<path d="M4.5 7V5h10v2M9.5 5v14M7.5 19h4"/><path d="M18 11v9M16.5 11h3M16.5 20h3"/>)"},
    {"checkMark", R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)"},
    {"crossMark", R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)"},
    {"dotMark", R"(<circle cx="12" cy="12" r="3.5" fill="currentColor"/>)"},
    {"circleMark", R"(<circle cx="12" cy="12" r="7"/>)"},
    {"lineMark", R"(<path d="M5 12h14"/>)"},
    {"dateMark", R"(<rect x="4" y="5.5" width="16" height="15" rx="2"/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4M7.5 14h2M11 14h2M14.5 14h2M7.5 17h2M11 17h2"/>)"},
    {"highlightFields", R"(<rect x="3.5" y="7.5" width="17" height="9" rx="1.5" fill="currentColor" fill-opacity="0.25"/><path d="M7 10v4"/>)"},
    {"clearForm", R"(<rect x="3.5" y="7" width="17" height="10" rx="1.5"/><path d="M10 9.5l4 5M14 9.5l-4 5"/>)"},
    {"flatten", R"(<path d="M12 3.5v8.5M8.5 8.5L12 12l3.5-3.5"/><path d="M4 15.5h16M4 19.5h16"/>)"},
    {"identity", R"(<rect x="3.5" y="5.5" width="17" height="13" rx="2"/><circle cx="9" cy="10.5" r="2"/><path d="M6 15.5a3 3 0 0 1 6 0M14.5 10h3.5M14.5 13.5h3.5"/>)"},
    {"prepareForm", R"(<path d="M16 9V5A1.5 1.5 0 0 0 14.5 3.5h-9A1.5 1.5 0 0 0 4 5v14a1.5 1.5 0 0 0 1.5 1.5H10"/><path d="M7 8h6M7 11.5h4"/><path d="M18.5 11.5l2 2-6 6-2.5.5.5-2.5z"/>)"},
    {"fieldText", R"(<rect x="3.5" y="7" width="17" height="10" rx="1.5"/><path d="M8 9.5v5M7 9.5h2M7 14.5h2"/>)"},
    {"fieldRadio", R"(<circle cx="12" cy="12" r="7.5"/><circle cx="12" cy="12" r="3" fill="currentColor"/>)"},
    {"fieldDropdown", R"(<rect x="3.5" y="7" width="17" height="10" rx="1.5"/><path d="M14 11l2 2 2-2"/>)"},
    {"fieldList", R"(<rect x="4" y="4" width="16" height="16" rx="1.5"/><path d="M7.5 8.5h9M7.5 12h9M7.5 15.5h9"/>)"},
    {"fieldButton", R"(<rect x="3.5" y="7" width="17" height="10" rx="4"/><path d="M9 12h6"/>)"},
    {"headerFooter", R"(<rect x="5" y="3.5" width="14" height="17" rx="1.5"/><path d="M8 7h8M8 17h8"/><path d="M8 12h8" opacity="0.4"/>)"},
    {"watermark", R"(<rect x="5" y="3.5" width="14" height="17" rx="1.5"/><path d="M8.5 16l7-8" opacity="0.5" stroke-width="2.6"/>)"},
    {"background", R"(<rect x="5" y="3.5" width="14" height="17" rx="1.5" fill="currentColor" fill-opacity="0.25"/>)"},
    {"bates", R"(<rect x="5" y="3.5" width="14" height="17" rx="1.5"/><path d="M10.5 9l-1 8M14 9l-1 8M8.5 11.5h7M8 14.5h7"/>)"},
    {"editText", R"(<path d="M4 7V5h10v2M9 5v14M7 19h4"/><path d="M19 10.5l2 2-6 6-2.5.5.5-2.5z"/>)"},
    {"bookmarkAdd", R"(<path d="M6 3.5h7a1 1 0 0 1 1 1V20l-4.5-3.5L5 20V4.5a1 1 0 0 1 1-1z"/><path d="M19 5v6M16 8h6"/>)"},
    {"editObjects", R"(<rect x="6" y="6" width="12" height="12" stroke-dasharray="2 2"/><rect x="4" y="4" width="4" height="4" rx="0.5"/><rect x="16" y="4" width="4" height="4" rx="0.5"/><rect x="4" y="16" width="4" height="4" rx="0.5"/><rect x="16" y="16" width="4" height="4" rx="0.5"/>)"},
    {"addImage", R"(<rect x="3.5" y="6" width="13" height="13" rx="1.5"/><circle cx="8" cy="10.5" r="1.5"/><path d="M3.5 17l4-4 4 4 2-2 3 3"/><path d="M19.5 3.5v6M16.5 6.5h6"/>)"},
    {"crop", R"(<path d="M7 3v14h14"/><path d="M3 7h14v14"/>)"},
    {"target", R"(<circle cx="12" cy="12" r="7"/><circle cx="12" cy="12" r="2.5"/><path d="M12 2.5v4M12 17.5v4M2.5 12h4M17.5 12h4"/>)"},
    {"rename", R"(<path d="M13.5 7.5H5A1.5 1.5 0 0 0 3.5 9v6A1.5 1.5 0 0 0 5 16.5h8.5"/><path d="M18 5v14M16 5h4M16 19h4"/>)"},
    {"link", R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)"},
    {"editPdf", R"(<path d="M13 3.5H6.5A1.5 1.5 0 0 0 5 5v14a1.5 1.5 0 0 0 1.5 1.5h11A1.5 1.5 0 0 0 19 19v-6"/><path d="M18 4l2 2-7 7-3 1 1-3z"/>)"},
    {"initials", R"(<path d="M4 17c2-5 3-9 4-9s-1 9 0 9 2-5 4-5-1 5 1 5 3-6 5-6"/><path d="M4 20.5h16"/>)"},
    {"certificate", R"(<rect x="3.5" y="4" width="17" height="12" rx="1.5"/><path d="M7 8h6M7 11h4"/><circle cx="16" cy="13" r="2.5"/><path d="M14.5 15v5l1.5-1 1.5 1v-5"/>)"},
    {"fieldSignature", R"(<path d="M4 19h16"/><path d="M5 15c2-4 3.5-6 4.5-6s-.5 5 1 5 2-3 3-3 .5 2 2 2 2-2 3-2"/>)"},
    {"fieldImage", R"(<rect x="3.5" y="5" width="17" height="14" rx="1.5"/><circle cx="9" cy="10" r="1.5"/><path d="M3.5 17l5-5 4 4 3-3 5 5"/>)"},
    {"fieldBarcode", R"(<path d="M4 6v12M9.5 6v12M15.5 6v12M20 6v12"/><path d="M6.8 6v12M12.5 6v12M17.8 6v12" stroke-width="1"/>)"},
    {"tabOrder", R"(<path d="M4 7h12M13 4l3 3-3 3M20 4v6"/><path d="M4 17h12M13 14l3 3-3 3M20 14v6"/>)"},
    {"autoDetect", R"(<rect x="3.5" y="9" width="11" height="8" rx="1.5" stroke-dasharray="2 2"/><path d="M18 3v4M16 5h4M19 11v3M17.5 12.5h3"/>)"},
    {"alignLeft", R"(<path d="M4 4v16"/><rect x="7" y="6" width="12" height="4" rx="1"/><rect x="7" y="14" width="7" height="4" rx="1"/>)"},
    {"previous", R"(<path d="M7 14.5l5-5 5 5"/>)"},
    {"next", R"(<path d="M7 9.5l5 5 5-5"/>)"},
    {"first", R"(<path d="M7 16l5-5 5 5M7 6.5h10"/>)"},
    {"last", R"(<path d="M7 8l5 5 5-5M7 17.5h10"/>)"},
    {"back", R"(<path d="M19 12H5M11 6l-6 6 6 6"/>)"},
    {"forward", R"(<path d="M5 12h14M13 6l6 6-6 6"/>)"},
    {"goto", R"(<rect x="4" y="3.5" width="11" height="17" rx="1.5"/><path d="M9 12h11M17 9l3 3-3 3"/>)"},
    {"hand", R"(<path d="M8 12.5V6a1.5 1.5 0 0 1 3 0v5M11 10.5V4.5a1.5 1.5 0 0 1 3 0v6M14 10.5V6.5a1.5 1.5 0 0 1 3 0v7a6.5 6.5 0 0 1-6.5 6.5 6 6 0 0 1-5-2.7l-2-3.3a1.5 1.5 0 0 1 2.4-1.8L8 14.5"/>)"},
    {"select", R"(<path d="M6 3.5l12 8-5.5 1.2 3 5.8-2.3 1.2-3-5.8L6 18z"/>)"},
    {"marquee", R"(<rect x="4" y="5" width="16" height="14" rx="1" stroke-dasharray="3 2.5"/>)"},
    {"dynamic", R"(<circle cx="10" cy="10" r="6"/><path d="M14.5 14.5l5.5 5.5M10 7v6M8 9l2-2 2 2M8 11l2 2 2-2"/>)"},
    {"loupe", R"(<circle cx="10" cy="10" r="6.5"/><circle cx="10" cy="10" r="3.5" opacity="0.5"/><path d="M15 15l5.5 5.5" stroke-width="2.6"/>)"},
    {"split", R"(<rect x="3.5" y="4" width="17" height="16" rx="1.5"/><path d="M3.5 12h17"/>)"},
    {"readAloud", R"(<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11"/>)"},
    {"play", R"(<path d="M8 5.5v13l10-6.5z"/>)"},
    {"pause", R"(<path d="M9 5.5v13M15 5.5v13"/>)"},
    {"stop", R"(<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/>)"},
    {"fullScreen", R"(<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/>)"},
    {"readMode", R"(<path d="M12 6.5C10 5 7 4.5 3.5 5v13c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5V5C17 4.5 14 5 12 6.5z"/><path d="M12 6.5v13"/>)"},
    {"settings", R"(<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="6.5"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>)"},
    {"info", R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5"/><circle cx="12" cy="7.8" r="1" fill="currentColor" stroke="none"/>)"},
    {"update", R"(<path d="M19.5 12a7.5 7.5 0 0 1-13 5.1M4.5 12a7.5 7.5 0 0 1 13-5.1"/><path d="M17.5 3.5V7H14M6.5 20.5V17H10"/>)"},
    {"copy", R"(<rect x="8.5" y="8.5" width="11.5" height="11.5" rx="1.5"/><path d="M15.5 8.5v-3A1.5 1.5 0 0 0 14 4H5.5A1.5 1.5 0 0 0 4 5.5V14a1.5 1.5 0 0 0 1.5 1.5h3"/>)"},
    {"selectAll", R"(<rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke-dasharray="3 2.5"/><path d="M8 12l3 3 5-6"/>)"},
    {"singlePage", R"(<rect x="7" y="3.5" width="10" height="17" rx="1.5"/>)"},
    {"singleScrolling", R"(<rect x="7" y="2.5" width="10" height="8.5" rx="1.5"/><rect x="7" y="13" width="10" height="8.5" rx="1.5"/>)"},
    {"twoPages", R"(<rect x="3" y="5" width="8" height="14" rx="1.5"/><rect x="13" y="5" width="8" height="14" rx="1.5"/>)"},
    {"twoScrolling", R"(<rect x="3" y="2.5" width="8" height="8.5" rx="1.5"/><rect x="13" y="2.5" width="8" height="8.5" rx="1.5"/><rect x="3" y="13" width="8" height="8.5" rx="1.5"/><rect x="13" y="13" width="8" height="8.5" rx="1.5"/>)"},
    {"cover", R"(<rect x="8" y="2.5" width="8" height="8.5" rx="1.5" fill="currentColor" fill-opacity="0.25"/><rect x="3" y="13" width="8" height="8.5" rx="1.5"/><rect x="13" y="13" width="8" height="8.5" rx="1.5"/>)"},
    {"autoScroll", R"(<rect x="6" y="3" width="12" height="18" rx="1.5" opacity="0.45"/><path d="M12 7v9M8.5 12.5L12 16l3.5-3.5"/>)"},
    {"defaultApp", R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7l1.5 3.2 3.5.4-2.6 2.4.7 3.5-3.1-1.8-3.1 1.8.7-3.5-2.6-2.4 3.5-.4z"/>)"},
    {"shield", R"(<path d="M12 3.5l7.5 3v5c0 4.5-3.2 7.8-7.5 9-4.3-1.2-7.5-4.5-7.5-9v-5z"/>)"},
    {"save", R"(<path d="M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z"/><path d="M8 4v5h7V4M8 20v-6h8v6"/>)"},
    {"openExternal", R"(<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10"/>)"},
    {"vale", R"(<path d="M2.5 17l5-9 4.5 7 4.5-7 5 9"/><path d="M9 20.5c2-1.3 4-1.3 6 0"/>)"},
    {"exit", R"(<path d="M14 4H6.5A1.5 1.5 0 0 0 5 5.5v13A1.5 1.5 0 0 0 6.5 20H14"/><path d="M10 12h10M17 9l3 3-3 3"/>)"},
    {"keyboard", R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M6 10h1M9.5 10h1M13 10h1M16.5 10h1M6 14h1M16.5 14h1M9.5 14h5"/>)"},
    {"filter", R"(<path d="M4 5h16l-6 7.5V19l-4 1.5v-8z"/>)"},
    {"sort", R"(<path d="M7 4v16M4 17l3 3 3-3"/><path d="M13 6h7M13 11h5M13 16h3"/>)"},
    {"more", R"(<circle cx="6" cy="12" r="1.3" fill="currentColor"/><circle cx="12" cy="12" r="1.3" fill="currentColor"/><circle cx="18" cy="12" r="1.3" fill="currentColor"/>)"},
    {"comment", R"(<path d="M5 5h14a1.5 1.5 0 0 1 1.5 1.5v9A1.5 1.5 0 0 1 19 17h-8l-4.5 3.5V17H5a1.5 1.5 0 0 1-1.5-1.5v-9A1.5 1.5 0 0 1 5 5z"/>)"},
    {"note", R"(<path d="M5 4h14v10l-6 6H5z"/><path d="M13 20v-6h6"/><path d="M8 8.5h8M8 11.5h5"/>)"},
    {"highlight", R"(<path d="M14.5 4l5 5-7.5 7.5H7v-5z"/><path d="M4 20.5h16" stroke-width="3" opacity="0.5"/>)"},
    {"underline", R"(<path d="M7 4v7a5 5 0 0 0 10 0V4"/><path d="M5 20h14"/>)"},
    {"strikethrough", R"(<path d="M16.5 7.5A4.5 3.5 0 0 0 12 5c-2.5 0-4 1.5-4 3.3 0 1.6 1.1 2.7 3 3.2M13 12.5c2.2.6 3.5 1.7 3.5 3.3 0 1.9-1.8 3.2-4.5 3.2a4.5 3.5 0 0 1-4.5-2.5"/><path d="M4 12h16"/>)"},
    {"insertText", R"(<path d="M4 8h16M4 12.5h6M14 12.5h6"/><path d="M9 19.5l3-5 3 5"/>)"},
    {"replaceText", R"(<path d="M5 8h14M5 12.5h5"/><path d="M13 12.5h6" opacity="0.45"/><path d="M12 10.5v4M9.5 20l2.5-4 2.5 4"/>)"},
    {"textBox", R"(<rect x="3.5" y="4.5" width="17" height="15" rx="1.5"/><path d="M8 9h8M12 9v7"/>)"},
    {"callout", R"(<rect x="10" y="3.5" width="10.5" height="8" rx="1.5"/><path d="M10 9l-6 8.5"/><circle cx="4" cy="17.5" r="1.2" fill="currentColor"/>)"},
    {"rectangle", R"(<rect x="4" y="6" width="16" height="12" rx="1"/>)"},
    {"oval", R"(<ellipse cx="12" cy="12" rx="8.5" ry="6.5"/>)"},
    {"line", R"(<path d="M5 19L19 5"/>)"},
    {"arrow", R"(<path d="M5 19L19 5M10 5h9v9"/>)"},
    {"polygon", R"(<path d="M12 3.5l8 6-3 10H7l-3-10z"/>)"},
    {"cloud", R"(<path d="M7 18a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 8.5a4.5 4.5 0 0 1 .5 9.5z"/>)"},
    {"pencil", R"(<path d="M15.5 4.5l4 4L8 20H4v-4z"/><path d="M13 7l4 4"/>)"},
    {"eraser", R"(<path d="M8.5 19.5l-4-4a1.5 1.5 0 0 1 0-2.1l9-9a1.5 1.5 0 0 1 2.1 0l4 4a1.5 1.5 0 0 1 0 2.1L12 19.5z"/><path d="M8.5 19.5H20M9 9l6 6"/>)"},
    {"stamp", R"(<path d="M9.5 4h5l-1 7h4.5a1.5 1.5 0 0 1 1.5 1.5V16H4.5v-3.5A1.5 1.5 0 0 1 6 11h4.5z"/><path d="M5 19.5h14"/>)"},
    {"palette", R"(<path d="M12 3.5a8.5 8.5 0 0 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.4-1.3-1.6-1.3-2.8 0-1 .8-1.5 1.8-1.5h2.2a4 4 0 0 0 4-4c0-4-3.8-7-8.5-7z"/><circle cx="8" cy="11" r="1.2" fill="currentColor"/><circle cx="10.5" cy="7.5" r="1.2" fill="currentColor"/><circle cx="15" cy="8" r="1.2" fill="currentColor"/>)"},
};
// clang-format on

// The sizes every icon lists (it is drawn afresh at any size asked for);
// disabled ones list the common four only.
constexpr int iconsNormalSizes[] = {16, 20, 24, 32, 40, 48, 64};
constexpr int iconsDisabledSizes[] = {16, 24, 32, 48};
constexpr qreal iconsDisabledOpacity = 0.35;
// The drawings an icon keeps, by size and mode; more than its widgets ask for.
constexpr qsizetype iconsDrawnKept = 16;

// Both readers of the icon file, readIcoImages and exportIcon, take the path from here, so what is
// shown and what is exported come from the same resource.
const QString iconsAppIconResource = QStringLiteral(":/app/quorvale.ico");

// What QIcon::name gives for one of these icons: the prefix, then its name.
const QString iconsNamePrefix = QStringLiteral("quorvale-icon:");

// A named icon drawn from its SVG at whatever size and device pixel ratio it
// is shown at, so that it is sharp on every screen; faded when disabled. It
// keeps the colour it was made in; its name lets a theme change find it.
class ThemeIconEngine : public QIconEngine
{
public:
    // The SVG handed in already has its colour written into it by iconSvg, so an engine can't be
    // recoloured. A theme change replaces the whole icon with one built on a new engine.
    ThemeIconEngine(QString name, QByteArray svg) : m_name(std::move(name)), m_svg(std::move(svg)) {}

    // The copy gets the name and the SVG but starts with an empty m_drawn. That costs a redraw and
    // nothing else, since the pictures follow from the SVG, the size and the mode.
    QIconEngine* clone() const override { return new ThemeIconEngine(m_name, m_svg); }
    QString key() const override { return QStringLiteral("ThemeIconEngine"); }
    // iconsRenewed tests for this prefix and cuts it off again to get the table name, so the two
    // must stay in step. Without the prefix a theme change would pass the icon by.
    QString iconName() override { return iconsNamePrefix + m_name; }

    // Draws a square picture with the rectangle's shorter side, centred in it. For a 24 x 16
    // rectangle at ratio 1.5 the side is 16, the picture is rendered with 24 pixels and lands 4
    // units in from the left, filling the height.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter without a device counts as ratio 1, and a ratio below 1 is raised to 1, so the
        // picture has at least one pixel for each logical unit.
        const qreal ratio = painter->device() ? std::max(painter->device()->devicePixelRatioF(), 1.0) : 1.0;
        const int side = std::min(rect.width(), rect.height());
        // Rounded to the nearest whole pixel, as fractional ratios need not give whole numbers: a
        // side of 20 at 1.25 gives 25, a side of 22 gives 27.5 and so 28.
        QPixmap drawn = render(int(std::lround(side * ratio)), mode);
        // The pixmap shares its data with the one kept in m_drawn. Setting the ratio detaches this
        // copy, so the kept picture stays at ratio 1 for the other callers.
        drawn.setDevicePixelRatio(ratio);
        // The halves are whole numbers, so an odd remainder goes to the right or the bottom: a
        // side of 20 in a width of 25 leaves 2 on the left and 3 on the right.
        painter->drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                                  side),
                            drawn);
    }

    // A request that isn't square gets a square of the shorter side, so 32 x 20 gives 20 x 20
    // pixels, in line with what actualSize reports. The ratio of the result is 1.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return render(std::min(size.width(), size.height()), mode);
    }

    // size comes in device pixels here: the pixmap has as many, at scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Unlike paint, this must not multiply by the scale, which the size already includes. A 48
        // x 48 request at scale 2 renders 48 pixels, which then show as 24 logical units.
        QPixmap drawn = render(std::min(size.width(), size.height()), mode);
        // A scale below 1 is raised to 1, as in paint. The change detaches this copy from the
        // picture kept in m_drawn.
        drawn.setDevicePixelRatio(std::max(scale, 1.0));
        return drawn;
    }

    // There is no upper limit, because the drawing can be made at any size; the answer is just the
    // square that pixmap would return for the same request.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State) override
    {
        QList<QSize> sizes;
        // Normal, Active and Selected all take the longer list, as the drawing differs for
        // Disabled alone.
        if (mode == QIcon::Disabled) {
            for (const int size : iconsDisabledSizes) {
                sizes.append(QSize(size, size));
            }
        } else {
            for (const int size : iconsNormalSizes) {
                sizes.append(QSize(size, size));
            }
        }
        return sizes;
    }

private:
    // The drawing in pixels x pixels, drawn once for each size and mode: the
    // tool bars ask again at every paint.
    QPixmap render(int pixels, QIcon::Mode mode)
    {
        // Zero and negative sizes become 1, because a pixmap without pixels is null and can't be
        // painted on. This comes before the key is made, so that 0 and 1 share one entry.
        pixels = std::max(pixels, 1);
        // The colour needs no place in the key, since one engine has one SVG. The on/off state is
        // left out too, as it doesn't change the drawing. Active and Selected get entries of their
        // own although draw gives them the same picture as Normal.
        const QPair<int, int> key(pixels, int(mode));
        // A hit returns a pixmap that shares its pixels with the kept one, so no drawing or
        // copying takes place.
        if (const auto drawn = m_drawn.constFind(key); drawn != m_drawn.cend()) {
            return *drawn;
        }
        // A full table is emptied as a whole, as no order of use is recorded. With 16 pictures
        // kept, a 17th size or mode drops them all and is then the sole entry, so the table never
        // holds more than 16. Hits return before this point and leave a full table alone.
        if (m_drawn.size() >= iconsDrawnKept) {
            m_drawn.clear();
        }
        QPixmap pixmap = draw(pixels, mode);
        m_drawn.insert(key, pixmap);
        return pixmap;
    }

    // Reads the SVG afresh and keeps nothing, which makes it the costly step; render calls it just
    // for a size and mode that isn't in m_drawn.
    QPixmap draw(int pixels, QIcon::Mode mode) const
    {
        // The document's 24 x 24 view box is stretched over the whole pixmap, so strokes grow with
        // the size: the 1.8 stroke is 3.6 pixels wide at 48 pixels.
        QSvgRenderer renderer(m_svg);
        QPixmap pixmap(pixels, pixels);
        // A new pixmap's contents are undefined, so it has to be cleared before the strokes are
        // laid over it.
        pixmap.fill(Qt::transparent);
        {
            // The block ends this painter before the pixmap is used as a source below or returned;
            // the picture must be complete by then.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        if (mode == QIcon::Disabled) {
            // The whole drawing faded, so that overlapping strokes stay as faint.
            QPixmap faded(pixmap.size());
            // The faded version needs a second pixmap, because the opacity applies to what is
            // being drawn and not to what is already there.
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            // Applied once to the finished picture, so a covered pixel ends at 0.35 however many
            // strokes cross it. Fading stroke by stroke would give 1 - 0.65 x 0.65, about 0.58,
            // where two overlap, and the crossings would show as darker spots.
            painter.setOpacity(iconsDisabledOpacity);
            painter.drawPixmap(0, 0, pixmap);
            // Ended by hand because the next line hands faded over while the painter is still in
            // scope; a pixmap shouldn't be copied while it is being painted on.
            painter.end();
            pixmap = faded;
        }
        return pixmap;
    }

    // The plain table name; the prefix is added in iconName and isn't stored.
    QString m_name;
    // The complete document from iconSvg, with the colour of the moment it was made.
    QByteArray m_svg;
    // Finished pictures by pixel count and mode, all stored at ratio 1. Callers that need another
    // ratio set it on their own copy.
    QHash<QPair<int, int>, QPixmap> m_drawn;
};

// The icon again in the current colour when it is one of the named icons.
bool iconsRenewed(const QIcon& icon, QIcon* renewed)
{
    // An icon without the prefix leaves *renewed untouched, while a prefixed name that isn't in
    // the table sets it to a null icon. Both return false, so callers may use *renewed only after
    // true.
    const QString name = icon.name();
    if (!name.startsWith(iconsNamePrefix)) {
        return false;
    }
    *renewed = Theme::icon(name.mid(iconsNamePrefix.size()));
    // The null test keeps a caller from replacing an icon on show with an empty one.
    return !renewed->isNull();
}

} // namespace

const QHash<QString, QString>& Theme::iconTable()
{
    // The function's static is filled by the lambda on the first call and is constant from then
    // on, so references and iterators into it stay valid until the program ends. That is what lets
    // iconSvg look up and compare in separate calls.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(int(std::size(iconsDrawings)));
        for (const auto& [name, markup] : iconsDrawings) {
            // A name listed twice in the array would keep its later drawing, as insert replaces
            // the value.
            t.insert(QString::fromLatin1(name), QString::fromUtf8(markup));
        }
        return t;
    }();
    return table;
}

// Returned by reference so that icon can fill it and clearIconCache can empty it. Its icons carry
// the colour they were made in, and the key holds no colour, so the cache must be emptied when the
// theme changes.
QHash<QString, QIcon>& Theme::iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

void Theme::clearIconCache()
{
    // Icons already handed out share their engine and live on without the cache, so buttons keep
    // their old pictures until refreshShownIcons replaces them.
    iconCache().clear();
}

QStringList Theme::iconNames()
{
    QStringList names = iconTable().keys();
    // A hash gives its keys in no fixed order. The comparison goes by character code, with
    // capitals before small letters, so "autoScroll" comes before "automatic".
    std::sort(names.begin(), names.end());
    return names;
}

// The colour is read at the time of the call and written into the text. The same name therefore
// gives a different document after a change of theme, and a document fetched earlier keeps the old
// colour.
QByteArray Theme::iconSvg(const QString& name)
{
    const auto found = iconTable().constFind(name);
    if (found == iconTable().constEnd()) {
        // Theme::icon relies on the empty result to tell an unknown name and make a null icon of
        // it.
        return {};
    }
    const QString colour = iconColor().name(QColor::HexRgb);
    // The colour goes in twice: as the stroke, and as the color that currentColor in the drawings
    // refers to. With fill set to none, shapes are outlines unless they set a fill themselves. The
    // two-argument form of arg fills both places in one pass, so a percent sign in the markup
    // would not be taken for a placeholder.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"%1\" color=\"%1\" stroke-width=\"1.8\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">%2</svg>")
        .arg(colour, found.value())
        .toUtf8();
}

namespace {

// The drawing at one size, from a document already read.
QPixmap iconsRender(QSvgRenderer& renderer, int size)
{
    // The size must be at least 1, as a painter can't work on a null pixmap; renderSvg checks this
    // before calling.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A document the renderer couldn't read draws nothing, so the result is then a fully
    // transparent pixmap and not a null one.
    renderer.render(&painter);
    return pixmap;
}

} // namespace

QPixmap Theme::renderSvg(const QByteArray& svg, int size)
{
    if (size <= 0) {
        return {};
    }
    // The document is read again on each call and the result isn't kept. Named icons go through
    // the engine instead, which remembers its pictures.
    QSvgRenderer renderer(svg);
    return iconsRender(renderer, size);
}

QIcon Theme::icon(const QString& name)
{
    QHash<QString, QIcon>& cache = iconCache();
    // This also finds the null icon stored for an unknown name, so such a name isn't looked up in
    // the table again until the cache is cleared.
    if (const auto found = cache.constFind(name); found != cache.constEnd()) {
        return found.value();
    }
    QIcon result;
    const QByteArray svg = iconSvg(name);
    if (!svg.isEmpty()) {
        // The QIcon takes ownership of the engine. The engine gets the plain name, from which
        // iconName later builds the prefixed one.
        result = QIcon(new ThemeIconEngine(name, svg));
    }
    // The cached icon and the returned one share one engine, so a picture drawn for one button
    // serves all other places that show the same icon at that size and mode.
    cache.insert(name, result);
    return result;
}

// Finds the icons by the name their engine reports, so no list of who shows what has to be kept.
// If the cache were still full, Theme::icon would hand back the old drawings and nothing would
// change on screen.
void Theme::refreshShownIcons()
{
    // One variable serves the lambda and the loop below. It holds leftovers from earlier rounds,
    // so it is read only right after iconsRenewed has returned true.
    QIcon renewed;
    // An action that belongs to several widgets, such as a menu and a tool bar, comes by more than
    // once. That does no harm: later rounds fetch the same new icon from the cache.
    const auto renewActions = [&renewed](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            if (iconsRenewed(action->icon(), &renewed)) {
                action->setIcon(renewed);
            }
        }
    };
    // The list covers hidden widgets and those without a parent too, so a closed panel has the
    // right colour when it is shown next.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && iconsRenewed(button->icon(), &renewed)) {
            button->setIcon(renewed);
        }
        // Tab icons belong to the single tabs and not to the widget, so each index is asked in
        // turn.
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (iconsRenewed(tabs->tabIcon(i), &renewed)) {
                    tabs->setTabIcon(i, renewed);
                }
            }
        }
        // An icon built from plain pixmaps, as appIcon makes it, doesn't carry the prefix, so
        // windows that show the application icon are passed over here.
        if (widget->windowIcon().name().startsWith(iconsNamePrefix) && iconsRenewed(widget->windowIcon(), &renewed)) {
            widget->setWindowIcon(renewed);
        }
        renewActions(widget->actions());
        // Catches actions that were created with this widget as parent but never added to a
        // widget. Direct children are enough, because the outer loop visits the nested widgets
        // themselves.
        renewActions(widget->findChildren<QAction*>(Qt::FindDirectChildrenOnly));
    }
}

QList<Theme::IcoImage> Theme::readIcoImages(const QByteArray& ico)
{
    QList<IcoImage> images;
    // Reserved 0, type 1 (icon), then the count.
    if (ico.size() <= 5 || ico.at(2) != 1 || ico.at(3) != 0) {
        // The length is tested first in the condition above, so bytes 2 and 3 and the count in
        // bytes 4 and 5 are sure to exist. The two reserved bytes aren't checked.
        return images;
    }
    // Unsigned bytes matter for the width below: as signed values, widths from 128 to 255 would
    // come out negative.
    const auto* bytes = reinterpret_cast<const uchar*>(ico.constData());
    const int count = qFromLittleEndian<quint16>(bytes + 4);
    for (int i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the 6-byte header, so they start at 6, 22, 38 and
        // so on.
        const qint64 entry = 6 + 16 * qint64(i);
        // Later entries lie further on still, so the loop can stop here. With 40 bytes of data,
        // entries 0 and 1 end at 22 and 38 and are read, while entry 2 would need 54.
        if (ico.size() < entry + 16) {
            break;
        }
        // One byte can't hold 256, so the format writes that width as 0.
        const int width = bytes[entry] == 0 ? 256 : bytes[entry];
        // Size and offset are unsigned 32-bit numbers in the file. Held in 64 bits, their sum
        // can't overflow in the test below, even with both at their maximum.
        const qint64 size = qFromLittleEndian<quint32>(bytes + entry + 8);
        const qint64 offset = qFromLittleEndian<quint32>(bytes + entry + 12);
        // An image may end exactly at the end of the data: in 100 bytes, offset 22 with size 78 is
        // taken and size 79 is skipped. The entries after a skipped one are still read.
        if (size + offset > ico.size()) {
            continue;
        }
        images.append({width, ico.mid(offset, size)});
    }
    // A stable sort, so images of equal width keep the order they have in the file.
    std::stable_sort(images.begin(), images.end(),
                     [](const IcoImage& a, const IcoImage& b) { return a.width < b.width; });
    return images;
}

QList<Theme::IcoImage> Theme::readIcoImages()
{
    QFile file(iconsAppIconResource);
    if (!file.open(QIODevice::ReadOnly)) {
        // A resource that can't be opened gives the same empty list as one without images, so
        // callers have one case to handle.
        return {};
    }
    return readIcoImages(file.readAll());
}

QIcon Theme::appIcon()
{
    // Filled on the first call and not at program start, as pixmaps need the GUI application to
    // exist. While it is null, each call tries to load again; once an image has been added, the
    // file isn't read any more.
    static QIcon icon;
    if (icon.isNull()) {
        for (const IcoImage& image : readIcoImages()) {
            QPixmap pixmap;
            // The format is fixed to PNG, so an entry stored as a bitmap fails to load and is left
            // out while the others are still added.
            if (pixmap.loadFromData(image.image, "PNG")) {
                icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
            }
        }
    }
    return icon;
}

bool Theme::exportIcon(const QString& path)
{
    // QFile::copy doesn't overwrite, so an existing file has to go first. The result can be
    // ignored: with no file there it is false anyway, and if an old one can't be removed the copy
    // fails and reports it.
    QFile::remove(path);
    return QFile::copy(iconsAppIconResource, path);
}

bool Theme::exportIconPng(const QString& path, int size)
{
    // Larger pictures would only cost memory: the icon is drawn for 256.
    if (size <= 0 || size > exportIconMaxSize) {
        return false;
    }
    // QIcon doesn't enlarge its pixmaps, so pixmap alone may return less than was asked for. If
    // the largest image is 256 wide, a request for 512 gets 256, and scaled then brings it to 512.
    // Square images come out at exactly size x size, as the aspect ratio is kept.
    const QPixmap pixmap = appIcon()
                               .pixmap(QSize(size, size), QIcon::Normal, QIcon::Off)
                               .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The pixmap is null when the application icon has no images; that counts as a failure and no
    // file is written.
    return !pixmap.isNull() && pixmap.save(path, "PNG");
}
