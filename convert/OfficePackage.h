#pragma once

#include <QString>

// The parts every Office package shares, built as text: the content types,
// the package relationships, the core and application properties, and the
// escaping of every text value put into XML. Each part starts with the XML
// declaration and one line feed, followed at once by the root element with no
// white space between elements. No state; any thread.
namespace OfficeExport {

// Namespaces and relationship types of the transitional Open XML formats.
namespace Ns {
inline constexpr char contentTypes[] = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr char packageRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char coreProperties[] =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr char corePropertiesType[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr char extendedProperties[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr char extendedPropertiesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr char officeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr char relationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char imageType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr char stylesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr char dublinCore[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char dcmiTerms[] = "http://purl.org/dc/terms/";
inline constexpr char schemaInstance[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char wordMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr char wordDrawing[] =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr char drawingMain[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr char drawingPicture[] = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr char presentationMain[] = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr char slideType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr char slideLayoutType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr char slideMasterType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr char themeType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr char spreadsheetMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char worksheetType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
} // namespace Ns

// The XML declaration every part begins with, line feed included.
QString xmlDeclaration();

// "[Content_Types].xml": the defaults for rels, xml, png and jpeg, the
// overrides of the two properties parts, then overrides (the writer's own
// Override elements) as given.
QString contentTypesXml(const QString& overrides);
// Override elements for the parts partPattern names with %1 = 1 ... count,
// all of contentType.
QString numberedOverrides(const QString& partPattern, qsizetype count, const QString& contentType);
// "_rels/.rels": rId1 of the given type to target (both inserted unescaped),
// rId2 to the core and rId3 to the application properties.
QString rootRelsXml(const QString& type, const QString& target);
// "docProps/core.xml": the title, and the time of the call in UTC as both the
// creation and the modification time.
QString corePropsXml(const QString& title);
// "docProps/app.xml": the application name.
QString appPropsXml();

// One Relationship element: Id, Type and Target in this order, escaped.
QString relationshipXml(const QString& id, const char* type, const QString& target);
// A whole relationships part in UTF-8: the declaration and a Relationships
// root in the package relationships namespace holding the given elements.
QByteArray relationshipsPart(const QString& relationships);

// Text made safe for XML character data and attribute values: surrogate pairs
// are kept; lone surrogates, U+FFFE, U+FFFF and control characters other than
// TAB, LF and CR are dropped; & < > and the double quote become entities; the
// apostrophe stays as it is.
QString xmlEscape(const QString& text);

} // namespace OfficeExport
