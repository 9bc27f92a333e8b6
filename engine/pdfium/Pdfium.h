/*
 * Gives the engine the C functions, opaque handles, structs and constants it needs to open, draw,
 * search, edit and save PDF files. The library is initialised first; a document handle then leads
 * to pages, and a page to its text, objects and annotations, with bitmaps as the drawing target.
 * What is opened is closed in the opposite order: searches and text pages before their page, pages
 * and the form environment before the document. Data flows back through caller-filled buffers,
 * out-parameters and callback tables, and failure shows as a null handle, a zero or, for some
 * counts and indices, -1.
 */
#pragma once

// Our declarations of the PDFium interface that the engine calls. PDFium comes
// as a prebuilt library without its C headers, so every type, struct and
// function used anywhere in the engine is declared here, and only here.
//
// The ABI tests read this file: keep one declaration per line in the forms
// used below (a typedef, a struct with one field per line, a function on one
// line). They compare every declaration with the library's own ctypes
// description (argument kinds, struct field order) and check that every
// function resolves in the library.
//
// Only engine code includes this header, and only the engine thread calls
// these functions.

#include <cstddef>

extern "C" {

// Scalars
typedef int FPDF_BOOL;
typedef int FPDF_RESULT;
// Follows the platform's unsigned long: 32 bits on Windows, 64 on 64-bit Linux and macOS. Code
// that stores or compares these values must not assume one width.
typedef unsigned long FPDF_DWORD;
// One UTF-16 code unit, not one character: U+1F600 takes two of them, so lengths counted in units
// can exceed the number of characters.
typedef unsigned short FPDF_WCHAR;
typedef const char* FPDF_BYTESTRING;
typedef const char* FPDF_STRING;
// Zero-terminated UTF-16LE. A wchar_t string fits this only where wchar_t has 16 bits, as on
// Windows; elsewhere the text has to be converted first.
typedef const unsigned short* FPDF_WIDESTRING;

// Handles
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
// Like the other handles, a pointer to its own struct that is declared but not defined: the
// compiler refuses a page where a document is wanted, and nobody can look inside.
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_bookmark_t__* FPDF_BOOKMARK;
typedef struct fpdf_dest_t__* FPDF_DEST;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_schhandle_t__* FPDF_SCHHANDLE;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;
typedef struct fpdf_action_t__* FPDF_ACTION;
// A reference the caller has to give back with FPDFPage_CloseAnnot. Closing it leaves the
// annotation on the page; FPDFPage_RemoveAnnot is what takes it off.
typedef struct fpdf_annotation_t__* FPDF_ANNOTATION;
typedef struct fpdf_attachment_t__* FPDF_ATTACHMENT;
typedef struct fpdf_font_t__* FPDF_FONT;
// Owned by the page, form or annotation that holds it. A newly created object belongs to the
// caller until it is inserted, and one taken off by FPDFPage_RemoveObject belongs to the caller
// again.
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef struct fpdf_widget_t__* FPDF_WIDGET;
typedef struct fpdf_signature_t__* FPDF_SIGNATURE;
typedef int FPDF_ANNOTATION_SUBTYPE;

// Links and bookmarks
typedef struct fpdf_link_t__* FPDF_LINK;
typedef float FS_FLOAT;

// Annotations engine: moving and snap points
typedef struct fpdf_pathsegment_t* FPDF_PATHSEGMENT;

// Redaction
typedef struct fpdf_pageobjectmark_t__* FPDF_PAGEOBJECTMARK;

// Page content: what a page shows before and after it is written again
typedef struct fpdf_clippath_t__* FPDF_CLIPPATH;

// Reading a document block by block through our own reader.
struct FPDF_FILEACCESS {
    unsigned long m_FileLen;
    // Fills buffer with size bytes from position and returns non-zero, or returns 0 when they
    // cannot be read. PDFium jumps about in the file, so the reader cannot rely on rising
    // positions.
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
    // Handed back unchanged as the first argument of m_GetBlock. PDFium reads objects when they
    // are needed, so what this points to has to live until the document is closed.
    void* m_Param;
};

// Sizes and rectangles in page space.
struct FS_SIZEF {
    // In points of 1/72 inch: an A4 page is about 595 wide and 842 high.
    float width;
    float height;
};
struct FS_RECTF {
    float left;
    // Page space has its y axis pointing up, so top is normally the larger number. This order
    // (left, top, right, bottom) also differs from the functions that take left, bottom, right,
    // top as separate arguments.
    float top;
    float right;
    float bottom;
};
// Maps a point by x' = a*x + c*y + e and y' = b*x + d*y + f. An image object fills the unit
// square, so a=200, b=0, c=0, d=100, e=50, f=60 shows it from (50, 60) to (250, 160).
struct FS_MATRIX {
    float a;
    float b;
    float c;
    float d;
    float e;
    float f;
};

// Writing a document through our own block writer. PDFium hands the writer's
// own address back to WriteBlock, so a struct that begins with this one can
// carry the writer's target after it.
struct FPDF_FILEWRITE {
    // Must be 1, the version of this struct that PDFium knows.
    int version;
    // Called again and again with successive pieces of the file, so the writer appends. Returning
    // 0 reports a failed write and makes the save fail.
    int (*WriteBlock)(FPDF_FILEWRITE* pThis, const void* pData, unsigned long size);
};

// The form-fill environment: PDFium calls back through this table. Fields
// after m_pJsPlatform belong to later versions of the table; with version 1
// PDFium does not read them, and we leave them zero.
typedef void (*TimerCallback)(int idEvent);
// Returned by value from FFI_GetLocalTime, so its eight 16-bit fields, 16 bytes in all, are part
// of the calling convention as well as of the layout.
struct FPDF_SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;
    unsigned short wDayOfWeek;
    unsigned short wDay;
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
};
// PDFium keeps the pointer to this table, not a copy, so the table has to stay at its address
// until FPDFDOC_ExitFormFillEnvironment returns. Each callback is found by its offset: a field
// left out or moved would make PDFium call the wrong function.
struct FPDF_FORMFILLINFO {
    int version;
    void (*Release)(FPDF_FORMFILLINFO* pThis);
    // The rectangle to repaint is in page coordinates, so it must be converted before it is used
    // on a bitmap.
    void (*FFI_Invalidate)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top, double right, double bottom);
    void (*FFI_OutputSelectedRect)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top, double right, double bottom);
    void (*FFI_SetCursor)(FPDF_FORMFILLINFO* pThis, int nCursorType);
    // uElapse is in milliseconds. The number returned here names the timer: it is passed to
    // lpTimerFunc when the timer fires and to FFI_KillTimer to stop it.
    int (*FFI_SetTimer)(FPDF_FORMFILLINFO* pThis, int uElapse, TimerCallback lpTimerFunc);
    void (*FFI_KillTimer)(FPDF_FORMFILLINFO* pThis, int nTimerID);
    FPDF_SYSTEMTIME (*FFI_GetLocalTime)(FPDF_FORMFILLINFO* pThis);
    void (*FFI_OnChange)(FPDF_FORMFILLINFO* pThis);
    // Can ask for a page that the engine has not loaded yet, for instance when an action in the
    // document refers to it.
    FPDF_PAGE (*FFI_GetPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int nPageIndex);
    FPDF_PAGE (*FFI_GetCurrentPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
    int (*FFI_GetRotation)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page);
    void (*FFI_ExecuteNamedAction)(FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING namedAction);
    // valueLen counts UTF-16 units, not bytes, unlike the buffer lengths of most text functions
    // below.
    void (*FFI_SetTextFieldFocus)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING value, FPDF_DWORD valueLen, FPDF_BOOL is_focus);
    void (*FFI_DoURIAction)(FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING bsURI);
    void (*FFI_DoGoToAction)(FPDF_FORMFILLINFO* pThis, int nPageIndex, int zoomMode, float* fPosArray, int sizeofArray);
    // Holds PDFium's table for document JavaScript, kept as void* because its type is not declared
    // here. Null means that no such table is supplied.
    void* m_pJsPlatform;
    FPDF_BOOL xfa_disabled;
    void (*FFI_DisplayCaret)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, FPDF_BOOL bVisible, double left, double top, double right, double bottom);
    int (*FFI_GetCurrentPageIndex)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
    void (*FFI_SetCurrentPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int iCurPage);
    void (*FFI_GotoURL)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, FPDF_WIDESTRING wsURL);
    void (*FFI_GetPageViewRect)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double* left, double* top, double* right, double* bottom);
    void (*FFI_PageEvent)(FPDF_FORMFILLINFO* pThis, int page_count, FPDF_DWORD event_type);
    FPDF_BOOL (*FFI_PopupMenu)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, FPDF_WIDGET hWidget, int menuFlag, float x, float y);
    void* (*FFI_OpenFile)(FPDF_FORMFILLINFO* pThis, int fileFlag, FPDF_WIDESTRING wsURL, const char* mode);
    void (*FFI_EmailTo)(FPDF_FORMFILLINFO* pThis, void* fileHandler, FPDF_WIDESTRING pTo, FPDF_WIDESTRING pSubject, FPDF_WIDESTRING pCC, FPDF_WIDESTRING pBcc, FPDF_WIDESTRING pMsg);
    void (*FFI_UploadTo)(FPDF_FORMFILLINFO* pThis, void* fileHandler, int fileFlag, FPDF_WIDESTRING uploadTo);
    int (*FFI_GetPlatform)(FPDF_FORMFILLINFO* pThis, void* platform, int length);
    int (*FFI_GetLanguage)(FPDF_FORMFILLINFO* pThis, void* language, int length);
    void* (*FFI_DownloadFromURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING URL);
    FPDF_BOOL (*FFI_PostRequestURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING wsURL, FPDF_WIDESTRING wsData, FPDF_WIDESTRING wsContentType, FPDF_WIDESTRING wsEncode, FPDF_WIDESTRING wsHeader, void* response);
    FPDF_BOOL (*FFI_PutRequestURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING wsURL, FPDF_WIDESTRING wsData, FPDF_WIDESTRING wsEncode);
    void (*FFI_OnFocusChange)(FPDF_FORMFILLINFO* pThis, FPDF_ANNOTATION annot, int page_index);
    void (*FFI_DoURIActionWithKeyboardModifier)(FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING uri, int modifiers);
};

// Library
void FPDF_InitLibrary();
// Comes after every document is closed; handles from the library must not be used afterwards.
void FPDF_DestroyLibrary();
// Tells why a load failed, so ask at once after FPDF_LoadCustomDocument or FPDF_LoadMemDocument64
// has returned null. After a success its value means nothing.
unsigned long FPDF_GetLastError();

// Documents
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* access, FPDF_BYTESTRING password);
// The bytes are not copied: data has to stay valid and unchanged until the document is closed.
FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, unsigned long size, FPDF_BYTESTRING password);
// Ends every handle that was reached through the document. Its pages have to be closed first, and
// so does a form environment made for it.
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
// Writes the version times ten, so PDF 1.7 gives 17.
FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT document, int* version);
// Gives -1 for a document that is not encrypted.
int FPDF_GetSecurityHandlerRevision(FPDF_DOCUMENT document);
unsigned long FPDF_GetDocPermissions(FPDF_DOCUMENT document);
FPDF_BOOL FPDFCatalog_IsTagged(FPDF_DOCUMENT document);
// Returns the bytes needed, terminator included, and leaves the buffer alone when buflen is too
// small. So callers ask once for the length and once for the text: a four-letter title needs 5
// units, which is 10 bytes of UTF-16LE.
unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer, unsigned long buflen);
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);
unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void* buffer, unsigned long buflen);
FPDF_DWORD FPDF_CountNamedDests(FPDF_DOCUMENT document);
FPDF_DOCUMENT FPDF_CreateNewDocument();
// Hands the finished file piece by piece to pFileWrite->WriteBlock. The document's own source has
// to be readable still, since objects not loaded so far are fetched during the save.
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* pFileWrite, FPDF_DWORD flags);

// Page edits
FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT document, int page_index, double width, double height);
// The pages behind the deleted one move down by one index, so several pages are best deleted from
// the last to the first.
void FPDFPage_Delete(FPDF_DOCUMENT document, int page_index);
// dest_page_index is where the first moved page stands in the result. With pages A B C D E, moving
// indices {0, 1} to 2 gives C D A B E. The indices must be in range and without duplicates.
FPDF_BOOL FPDF_MovePages(FPDF_DOCUMENT document, const int* page_indices, unsigned long page_indices_len, int dest_page_index);
// pagerange is text counted from 1, such as "1,3,5-7", while index, the place of insertion, counts
// from 0. A null pagerange takes all pages.
FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange, int index);
// Here the page indices count from 0, unlike the text range of FPDF_ImportPages. A null array
// takes all pages.
FPDF_BOOL FPDF_ImportPagesByIndex(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, const int* page_indices, unsigned long length, int index);
// Counts clockwise quarter turns, not degrees: 1 is 90, 2 is 180 and 3 is 270.
int FPDFPage_GetRotation(FPDF_PAGE page);
void FPDFPage_SetRotation(FPDF_PAGE page, int rotate);
// Writes changed page objects back into the page's content stream. Without this call, inserted,
// removed or altered objects are lost when the page is closed or the document saved.
FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);

// Outline
FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
// Null ends the list. A damaged file can link siblings or children in a ring, so a walk through
// the outline needs its own stop, such as a set of bookmarks already seen.
FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void* buffer, unsigned long buflen);
// The sign carries the state: a positive count is for an entry shown open, a negative one for an
// entry shown closed.
int FPDFBookmark_GetCount(FPDF_BOOKMARK bookmark);
FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
// An entry can name its target directly or through an action, so when FPDFBookmark_GetDest gives
// null the action is the next place to look.
FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark);
FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);
// Gives -1 when the destination leads to no page, so check the result before using it as an index.
int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);

// Attachments
int FPDFDoc_GetAttachmentCount(FPDF_DOCUMENT document);
FPDF_ATTACHMENT FPDFDoc_GetAttachment(FPDF_DOCUMENT document, int index);
// buflen and the result are bytes although the buffer is made of 16-bit units: an eight-letter
// name needs 18 bytes, so an array of 9 units.
unsigned long FPDFAttachment_GetName(FPDF_ATTACHMENT attachment, FPDF_WCHAR* buffer, unsigned long buflen);
unsigned long FPDFAttachment_GetDescription(FPDF_ATTACHMENT attachment, FPDF_WCHAR* buffer, unsigned long buflen);
// Reports the full size in out_buflen, so a first call with no buffer tells how much to allocate
// for the second.
FPDF_BOOL FPDFAttachment_GetFile(FPDF_ATTACHMENT attachment, void* buffer, unsigned long buflen, unsigned long* out_buflen);

// Pages and coordinates
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);
// Turns the y axis round, since device y runs down. For a 600 by 800 page with its corner at the
// origin, drawn unrotated at 0, 0 in 300 by 400 pixels, page point (150, 200) becomes (75, 300).
// The start, size and rotate values must match those used for drawing.
FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, double page_x, double page_y, int* device_x, int* device_y);
FPDF_BOOL FPDF_DeviceToPage(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int device_x, int device_y, double* page_x, double* page_y);

// Page objects and fonts
int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
// The out-parameters run left, bottom, right, top. As all are float pointers, the compiler does
// not notice when bottom and top are swapped.
FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right, float* top);
FPDF_FONT FPDFTextObj_GetFont(FPDF_PAGEOBJECT text);
size_t FPDFFont_GetBaseFontName(FPDF_FONT font, char* buffer, size_t length);
// Has three answers: 1 embedded, 0 not embedded and -1 for a failure, which a plain truth test
// would take for embedded.
int FPDFFont_GetIsEmbedded(FPDF_FONT font);
// Gives the object to the page, which frees it from then on; the caller must not destroy it
// afterwards.
FPDF_BOOL FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
// Only for objects the caller still owns: created but not inserted, or removed again from their
// page.
void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object);
// Replaces the object's matrix, whereas FPDFPageObj_Transform applies a further one on top of it.
FPDF_BOOL FPDFPageObj_SetMatrix(FPDF_PAGEOBJECT page_object, const FS_MATRIX* matrix);
void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e, double f);
FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document);
// pages names loaded pages that already show this image, so that their cached copy is dropped; for
// a new object it can be null with a count of 0.
FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE* pages, int count, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap);
FPDF_PAGEOBJECT FPDFPageObj_NewTextObj(FPDF_DOCUMENT document, FPDF_BYTESTRING font, float font_size);
FPDF_BOOL FPDFText_SetText(FPDF_PAGEOBJECT text_object, FPDF_WIDESTRING text);

// Rendering
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
// The colour is 0xAARRGGBB, so opaque red is 0xFFFF0000.
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
// Frees only memory that PDFium allocated. A buffer passed as first_scan to FPDFBitmap_CreateEx
// stays with the caller and has to outlive the bitmap.
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
// Draws over what the bitmap already holds and does not clear it, so the paper colour has to be
// filled in first. rotate counts quarter turns and flags joins the render flags below.
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags);

// Annotations
int FPDFPage_GetAnnotCount(FPDF_PAGE page);
FPDF_ANNOTATION FPDFPage_GetAnnot(FPDF_PAGE page, int index);
void FPDFPage_CloseAnnot(FPDF_ANNOTATION annot);
FPDF_ANNOTATION_SUBTYPE FPDFAnnot_GetSubtype(FPDF_ANNOTATION annot);
int FPDFAnnot_GetFlags(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_SetFlags(FPDF_ANNOTATION annot, int flags);

// Annotations engine: reading, creating and removing annotations, their
// appearance streams, stamp pictures and attached files.
typedef int FPDFANNOT_COLORTYPE;
typedef int FPDF_ANNOT_APPEARANCEMODE;
typedef int FPDF_OBJECT_TYPE;
struct FS_POINTF {
    float x;
    float y;
};
struct FS_QUADPOINTSF {
    float x1;
    float y1;
    float x2;
    float y2;
    float x3;
    float y3;
    float x4;
    float y4;
};
FPDF_BOOL FPDFAnnot_IsSupportedSubtype(FPDF_ANNOTATION_SUBTYPE subtype);
FPDF_ANNOTATION FPDFPage_CreateAnnot(FPDF_PAGE page, FPDF_ANNOTATION_SUBTYPE subtype);
int FPDFPage_GetAnnotIndex(FPDF_PAGE page, FPDF_ANNOTATION annot);
// Later annotations move down by one index, so a loop that removes several should run backwards.
FPDF_BOOL FPDFPage_RemoveAnnot(FPDF_PAGE page, int index);
FPDF_BOOL FPDFAnnot_GetRect(FPDF_ANNOTATION annot, FS_RECTF* rect);
FPDF_BOOL FPDFAnnot_SetRect(FPDF_ANNOTATION annot, const FS_RECTF* rect);
// Fails when the annotation has an appearance stream, because that then decides the colour.
// Channels run from 0 to 255.
FPDF_BOOL FPDFAnnot_GetColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, unsigned int* R, unsigned int* G, unsigned int* B, unsigned int* A);
FPDF_BOOL FPDFAnnot_SetColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, unsigned int R, unsigned int G, unsigned int B, unsigned int A);
FPDF_BOOL FPDFAnnot_GetBorder(FPDF_ANNOTATION annot, float* horizontal_radius, float* vertical_radius, float* border_width);
FPDF_BOOL FPDFAnnot_SetBorder(FPDF_ANNOTATION annot, float horizontal_radius, float vertical_radius, float border_width);
FPDF_BOOL FPDFAnnot_HasKey(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
FPDF_OBJECT_TYPE FPDFAnnot_GetValueType(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
// A missing key reads like an empty string, with a result of 2 bytes for the terminator alone;
// FPDFAnnot_HasKey tells the two apart.
unsigned long FPDFAnnot_GetStringValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WCHAR* buffer, unsigned long buflen);
FPDF_BOOL FPDFAnnot_SetStringValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WIDESTRING value);
unsigned long FPDFAnnot_GetAP(FPDF_ANNOTATION annot, FPDF_ANNOT_APPEARANCEMODE appearanceMode, FPDF_WCHAR* buffer, unsigned long buflen);
// A null value removes the appearance instead of setting an empty one.
FPDF_BOOL FPDFAnnot_SetAP(FPDF_ANNOTATION annot, FPDF_ANNOT_APPEARANCEMODE appearanceMode, FPDF_WIDESTRING value);
FPDF_ANNOTATION FPDFAnnot_GetLinkedAnnot(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
size_t FPDFAnnot_CountAttachmentPoints(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_GetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index, FS_QUADPOINTSF* quad_points);
FPDF_BOOL FPDFAnnot_AppendAttachmentPoints(FPDF_ANNOTATION annot, const FS_QUADPOINTSF* quad_points);
unsigned long FPDFAnnot_GetInkListCount(FPDF_ANNOTATION annot);
// length counts points, not bytes, and the result is the number of points in the stroke, so a call
// with no buffer gives the size to allocate.
unsigned long FPDFAnnot_GetInkListPath(FPDF_ANNOTATION annot, unsigned long path_index, FS_POINTF* buffer, unsigned long length);
int FPDFAnnot_AddInkStroke(FPDF_ANNOTATION annot, const FS_POINTF* points, size_t point_count);
FPDF_BOOL FPDFAnnot_GetLine(FPDF_ANNOTATION annot, FS_POINTF* start, FS_POINTF* end);
unsigned long FPDFAnnot_GetVertices(FPDF_ANNOTATION annot, FS_POINTF* buffer, unsigned long length);
int FPDFAnnot_GetObjectCount(FPDF_ANNOTATION annot);
FPDF_PAGEOBJECT FPDFAnnot_GetObject(FPDF_ANNOTATION annot, int index);
// On success the annotation owns the object, as a page does after FPDFPage_InsertObject.
FPDF_BOOL FPDFAnnot_AppendObject(FPDF_ANNOTATION annot, FPDF_PAGEOBJECT obj);
FPDF_ATTACHMENT FPDFAnnot_GetFileAttachment(FPDF_ANNOTATION annot);
FPDF_ATTACHMENT FPDFAnnot_AddFileAttachment(FPDF_ANNOTATION annot, FPDF_WIDESTRING name);
FPDF_BOOL FPDFAttachment_SetFile(FPDF_ATTACHMENT attachment, FPDF_DOCUMENT document, const void* contents, unsigned long len);
// Gives the picture's own pixels without its mask or its matrix; FPDFImageObj_GetRenderedBitmap
// applies both. Either way the caller destroys the bitmap.
FPDF_BITMAP FPDFImageObj_GetBitmap(FPDF_PAGEOBJECT image_object);
FPDF_BITMAP FPDFImageObj_GetRenderedBitmap(FPDF_DOCUMENT document, FPDF_PAGE page, FPDF_PAGEOBJECT image_object);
FPDF_BOOL FPDFImageObj_SetMatrix(FPDF_PAGEOBJECT image_object, double a, double b, double c, double d, double e, double f);
FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
// Bytes from one row to the next, which can be more than the pixels need: a BGR row 3 pixels wide
// has 9 bytes, and 12 when padded to a multiple of four. Step through rows by this, not by the
// width.
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);

// Form-fill environment
FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO* formInfo);
// Has to run while the document is still open; only after it may the FPDF_FORMFILLINFO table go.
void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE hHandle);
void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
// The partner of FORM_OnAfterLoadPage: it lets the form environment release what it holds for the
// page, so it comes before FPDF_ClosePage.
void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
// Ends the editing of the focused field, which commits its text. Without it, a value just typed
// may not have reached the document when it is saved.
FPDF_BOOL FORM_ForceToKillFocus(FPDF_FORMHANDLE hHandle);
// Draws the form fields over a page already rendered by FPDF_RenderPageBitmap. Both calls need the
// same position, size and rotation, or the fields land beside their places.
void FPDF_FFLDraw(FPDF_FORMHANDLE hHandle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags);

// Forms drawn without the form-fill environment (also FPDFPage_RemoveAnnot and
// FPDFPage_RemoveObject, declared with their areas)
int FPDFPage_Flatten(FPDF_PAGE page, int nFlag);

// Writing pages into a new document, signatures
FPDF_BOOL FPDF_CopyViewerPreferences(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc);
int FPDF_GetSignatureCount(FPDF_DOCUMENT document);
FPDF_SIGNATURE FPDF_GetSignatureObject(FPDF_DOCUMENT document, int index);
unsigned long FPDFSignatureObj_GetContents(FPDF_SIGNATURE signature, void* buffer, unsigned long length);
unsigned int FPDFSignatureObj_GetDocMDPPermission(FPDF_SIGNATURE signature);

// Page text and search
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
// 1 marks a character that PDFium put in itself, such as a space between distant words; it has an
// index like any other but no counterpart in the page content. -1 is a failure.
int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index);
FPDF_BOOL FPDFText_GetLooseCharBox(FPDF_TEXTPAGE text_page, int index, FS_RECTF* rect);
FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags, int start_index);
// FPDFText_FindStart only prepares the search: the first match, too, is reached through this call.
// Index and length of a match are valid after it returned true.
FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle);
int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle);
int FPDFText_GetSchCount(FPDF_SCHHANDLE handle);
void FPDFText_FindClose(FPDF_SCHHANDLE handle);
// Also prepares the rectangles that FPDFText_GetRect then reads by rect_index, so it has to come
// first, and a new count replaces the earlier set.
int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top, double* right, double* bottom);

// Links and bookmarks
FPDF_LINK FPDFAnnot_GetLink(FPDF_ANNOTATION annot);
FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);
FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link);
unsigned long FPDFAction_GetType(FPDF_ACTION action);
// Returns bytes of UTF-8 with the terminator, unlike the UTF-16 text of titles and names.
unsigned long FPDFAction_GetFilePath(FPDF_ACTION action, void* buffer, unsigned long buflen);
unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void* buffer, unsigned long buflen);
// The three flags tell which of x, y and zoom the destination really gives; a value whose flag is
// 0 must not be used.
FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL* hasXVal, FPDF_BOOL* hasYVal, FPDF_BOOL* hasZoomVal, FS_FLOAT* x, FS_FLOAT* y, FS_FLOAT* zoom);

// Page content
typedef int FPDF_TEXT_RENDERMODE;
struct FPDF_IMAGEOBJ_METADATA {
    unsigned int width;
    unsigned int height;
    float horizontal_dpi;
    float vertical_dpi;
    unsigned int bits_per_pixel;
    int colorspace;
    int marked_content_id;
};
// text_page must come from the page that holds the object. The length is in bytes, while the
// buffer is made of 16-bit units.
unsigned long FPDFTextObj_GetText(FPDF_PAGEOBJECT text_object, FPDF_TEXTPAGE text_page, FPDF_WCHAR* buffer, unsigned long length);
FPDF_BOOL FPDFTextObj_GetFontSize(FPDF_PAGEOBJECT text, float* size);
FPDF_TEXT_RENDERMODE FPDFTextObj_GetTextRenderMode(FPDF_PAGEOBJECT text);
FPDF_BOOL FPDFTextObj_SetTextRenderMode(FPDF_PAGEOBJECT text, FPDF_TEXT_RENDERMODE render_mode);
FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix);
FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G, unsigned int* B, unsigned int* A);
FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G, unsigned int* B, unsigned int* A);
FPDF_CLIPPATH FPDFPageObj_GetClipPath(FPDF_PAGEOBJECT page_object);
int FPDFClipPath_CountPaths(FPDF_CLIPPATH clip_path);
// Writes a terminator after the text, so result needs count + 1 units. Unlike most functions here,
// it counts units, not bytes.
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
// Takes the object off the page without freeing it: the caller then inserts it elsewhere or calls
// FPDFPageObj_Destroy.
FPDF_BOOL FPDFPage_RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
// Fails when the page has no crop box of its own, in which case the media box bounds the page.
FPDF_BOOL FPDFPage_GetCropBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFFont_GetGlyphWidth(FPDF_FONT font, unsigned int glyph, float font_size, float* width);
FPDF_BOOL FPDFFont_GetFontData(FPDF_FONT font, unsigned char* buffer, size_t buflen, size_t* out_buflen);
FPDF_FONT FPDFText_LoadFont(FPDF_DOCUMENT document, const unsigned char* data, unsigned int size, int font_type, FPDF_BOOL cid);
// Gives back a font made by FPDFText_LoadFont or FPDFText_LoadStandardFont. A font got from
// FPDFTextObj_GetFont is only borrowed and must not be closed.
void FPDFFont_Close(FPDF_FONT font);
FPDF_PAGEOBJECT FPDFPageObj_CreateTextObj(FPDF_DOCUMENT document, FPDF_FONT font, float font_size);
FPDF_BOOL FPDFImageObj_GetImagePixelSize(FPDF_PAGEOBJECT image_object, unsigned int* width, unsigned int* height);
FPDF_BOOL FPDFImageObj_GetImageMetadata(FPDF_PAGEOBJECT image, FPDF_PAGE page, FPDF_IMAGEOBJ_METADATA* metadata);
// Page content: page objects, pictures and crop boxes
FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke);
FPDF_BOOL FPDFPageObj_GetRotatedBounds(FPDF_PAGEOBJECT page_object, FS_QUADPOINTSF* quad_points);
int FPDFImageObj_GetImageFilterCount(FPDF_PAGEOBJECT image_object);
unsigned long FPDFImageObj_GetImageFilter(FPDF_PAGEOBJECT image_object, int index, void* buffer, unsigned long buflen);
// The bytes are as stored, still encoded by the image's filters; FPDFImageObj_GetImageFilter names
// these, so the caller knows, for example, that the data is a JPEG.
unsigned long FPDFImageObj_GetImageDataRaw(FPDF_PAGEOBJECT image_object, void* buffer, unsigned long buflen);
// Reads the whole file during the call, so file_access need not outlive it, unlike the one given
// to FPDF_LoadCustomDocument.
FPDF_BOOL FPDFImageObj_LoadJpegFileInline(FPDF_PAGE* pages, int count, FPDF_PAGEOBJECT image_object, FPDF_FILEACCESS* file_access);
void FPDFPage_SetCropBox(FPDF_PAGE page, float left, float bottom, float right, float top);

// Forms
int FPDF_GetFormType(FPDF_DOCUMENT document);
FPDF_BOOL FPDFAnnot_GetNumberValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, float* value);
int FPDFAnnot_GetFormFieldType(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
int FPDFAnnot_GetFormFieldFlags(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_SetFormFieldFlags(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot, int flags);
unsigned long FPDFAnnot_GetFormFieldName(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer, unsigned long buflen);
unsigned long FPDFAnnot_GetFormFieldAlternateName(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer, unsigned long buflen);
unsigned long FPDFAnnot_GetFormFieldValue(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer, unsigned long buflen);
unsigned long FPDFAnnot_GetFormFieldExportValue(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer, unsigned long buflen);
FPDF_BOOL FPDFAnnot_IsChecked(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
int FPDFAnnot_GetOptionCount(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
unsigned long FPDFAnnot_GetOptionLabel(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, int index, FPDF_WCHAR* buffer, unsigned long buflen);
FPDF_BOOL FPDFAnnot_IsOptionSelected(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot, int index);
FPDF_BOOL FPDFAnnot_GetFontSize(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, float* value);
FPDF_BOOL FPDFAnnot_GetFontColor(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, unsigned int* R, unsigned int* G, unsigned int* B);
unsigned long FPDFAnnot_GetFormAdditionalActionJavaScript(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, int event, FPDF_WCHAR* buffer, unsigned long buflen);
FPDF_BOOL FORM_SetFocusedAnnot(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot);
FPDF_BOOL FORM_SelectAllText(FPDF_FORMHANDLE hHandle, FPDF_PAGE page);
// Acts on the focused field: after FORM_SetFocusedAnnot and FORM_SelectAllText it replaces the
// whole value, and without a selection it inserts at the caret.
void FORM_ReplaceSelection(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, FPDF_WIDESTRING wsText);
FPDF_BOOL FORM_IsIndexSelected(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int index);
FPDF_BOOL FORM_SetIndexSelected(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int index, FPDF_BOOL selected);
FPDF_BOOL FORM_OnMouseMove(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int modifier, double page_x, double page_y);
FPDF_BOOL FORM_OnLButtonDown(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int modifier, double page_x, double page_y);
FPDF_BOOL FORM_OnChar(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int nChar, int modifier);
// Completes a click begun by FORM_OnLButtonDown at the same page point; a check box or radio
// button changes on the release.
FPDF_BOOL FORM_OnLButtonUp(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int modifier, double page_x, double page_y);
// The order is left, right, bottom, top, unlike both FPDFText_GetRect and FS_RECTF. All four are
// double pointers, so a wrong order compiles.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom, double* top);
// Annotations engine: moving and snap points
int FPDFFormObj_CountObjects(FPDF_PAGEOBJECT form_object);
// A form object can hold further form objects, so reaching every object takes recursion. Points
// inside are in the form's own space and need its matrix to become page points.
FPDF_PAGEOBJECT FPDFFormObj_GetObject(FPDF_PAGEOBJECT form_object, unsigned long index);
int FPDFPath_CountSegments(FPDF_PAGEOBJECT path);
FPDF_PATHSEGMENT FPDFPath_GetPathSegment(FPDF_PAGEOBJECT path, int index);
FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float* x, float* y);
// A curve arrives as three consecutive Bezier segments, two control points and then the end point,
// so not every segment's point lies on the path.
int FPDFPathSegment_GetType(FPDF_PATHSEGMENT segment);
// Document comparison
FPDF_DOCUMENT FPDF_ImportNPagesToOne(FPDF_DOCUMENT src_doc, float output_width, float output_height, size_t num_pages_on_x_axis, size_t num_pages_on_y_axis);

// Text editing: standard fonts and the colour of new text.
FPDF_FONT FPDFText_LoadStandardFont(FPDF_DOCUMENT document, FPDF_BYTESTRING font);
FPDF_BOOL FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B, unsigned int A);

// Redaction
FPDF_PAGEOBJECT FPDFText_GetTextObject(FPDF_TEXTPAGE text_page, int index);
// The point on the baseline where the glyph starts, which in general is not a corner of its box.
FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y);
int FPDFPageObj_CountMarks(FPDF_PAGEOBJECT page_object);
FPDF_PAGEOBJECTMARK FPDFPageObj_GetMark(FPDF_PAGEOBJECT page_object, unsigned long index);
// buflen and out_buflen are in bytes although the buffer is made of 16-bit units.
FPDF_BOOL FPDFPageObjMark_GetName(FPDF_PAGEOBJECTMARK mark, FPDF_WCHAR* buffer, unsigned long buflen, unsigned long* out_buflen);

} // extern "C"

// Values of FPDF_GetLastError.
inline constexpr unsigned long FPDF_ERR_SUCCESS = 0;
inline constexpr unsigned long FPDF_ERR_UNKNOWN = 1;
inline constexpr unsigned long FPDF_ERR_FILE = 2;
inline constexpr unsigned long FPDF_ERR_FORMAT = 3;
// Covers both a missing and a wrong password, so it is the one load error that another try with a
// different password can cure.
inline constexpr unsigned long FPDF_ERR_PASSWORD = 4;
inline constexpr unsigned long FPDF_ERR_SECURITY = 5;
inline constexpr unsigned long FPDF_ERR_PAGE = 6;

// Saving flags.
inline constexpr unsigned long FPDF_INCREMENTAL = 1;
inline constexpr unsigned long FPDF_NO_INCREMENTAL = 2;

// Bitmap formats.
inline constexpr int FPDFBitmap_BGRx = 3;

// Render flags.
inline constexpr int FPDF_ANNOT = 0x01;
inline constexpr int FPDF_LCD_TEXT = 0x02;
// The render flags are single bits joined with |: FPDF_ANNOT | FPDF_PRINTING is 0x801.
inline constexpr int FPDF_PRINTING = 0x800;

// Annotation subtypes and flags.
inline constexpr int FPDF_ANNOT_LINK = 2;
inline constexpr int FPDF_ANNOT_STAMP = 13;
inline constexpr int FPDF_ANNOT_WIDGET = 20;
// A bit in the annotation's flags, not a value of its own: test it with & and set it with |, so
// that the other flags survive FPDFAnnot_SetFlags.
inline constexpr int FPDF_ANNOT_FLAG_HIDDEN = 2;

// Annotations engine: subtypes, colour types, appearance modes, value types,
// bitmap formats and page-object types.
inline constexpr int FPDF_ANNOT_TEXT = 1;
inline constexpr int FPDF_ANNOT_FREETEXT = 3;
inline constexpr int FPDF_ANNOT_LINE = 4;
inline constexpr int FPDF_ANNOT_SQUARE = 5;
inline constexpr int FPDF_ANNOT_CIRCLE = 6;
inline constexpr int FPDF_ANNOT_POLYGON = 7;
inline constexpr int FPDF_ANNOT_POLYLINE = 8;
inline constexpr int FPDF_ANNOT_HIGHLIGHT = 9;
inline constexpr int FPDF_ANNOT_UNDERLINE = 10;
inline constexpr int FPDF_ANNOT_SQUIGGLY = 11;
inline constexpr int FPDF_ANNOT_STRIKEOUT = 12;
inline constexpr int FPDF_ANNOT_CARET = 14;
inline constexpr int FPDF_ANNOT_INK = 15;
inline constexpr int FPDF_ANNOT_POPUP = 16;
inline constexpr int FPDF_ANNOT_FILEATTACHMENT = 17;
inline constexpr int FPDFANNOT_COLORTYPE_Color = 0;
inline constexpr int FPDFANNOT_COLORTYPE_InteriorColor = 1;
inline constexpr int FPDF_ANNOT_APPEARANCEMODE_NORMAL = 0;
inline constexpr int FPDF_OBJECT_NAME = 4;
inline constexpr int FPDFBitmap_Gray = 1;
inline constexpr int FPDFBitmap_BGR = 2;
inline constexpr int FPDFBitmap_BGRA = 4;
inline constexpr int FPDF_PAGEOBJ_IMAGE = 3;

// Page object types.
inline constexpr int FPDF_PAGEOBJ_TEXT = 1;

// Search flags.
inline constexpr unsigned long FPDF_MATCHCASE = 0x00000001;
// Joins with FPDF_MATCHCASE to 3 for a search that wants both; 0 asks for neither.
inline constexpr unsigned long FPDF_MATCHWHOLEWORD = 0x00000002;

// Links and bookmarks: action types.
inline constexpr unsigned long PDFACTION_UNSUPPORTED = 0;
inline constexpr unsigned long PDFACTION_GOTO = 1;
inline constexpr unsigned long PDFACTION_REMOTEGOTO = 2;
inline constexpr unsigned long PDFACTION_URI = 3;
inline constexpr unsigned long PDFACTION_LAUNCH = 4;
inline constexpr unsigned long PDFACTION_EMBEDDEDGOTO = 5;

// Page content: text render modes and font types.
inline constexpr int FPDF_TEXTRENDERMODE_INVISIBLE = 3;
inline constexpr int FPDF_FONT_TRUETYPE = 2;
// Page content: path fill modes.
inline constexpr int FPDF_FILLMODE_NONE = 0;

// Forms: field types, field flags and additional-action events.
inline constexpr int FPDF_FORMFIELD_PUSHBUTTON = 1;
inline constexpr int FPDF_FORMFIELD_CHECKBOX = 2;
inline constexpr int FPDF_FORMFIELD_RADIOBUTTON = 3;
inline constexpr int FPDF_FORMFIELD_COMBOBOX = 4;
inline constexpr int FPDF_FORMFIELD_LISTBOX = 5;
inline constexpr int FPDF_FORMFIELD_TEXTFIELD = 6;
// The lowest bit of the field flags. FPDFAnnot_SetFormFieldFlags writes the whole set, so read the
// flags first and change this bit alone.
inline constexpr int FPDF_FORMFLAG_READONLY = 1;
inline constexpr int FPDF_ANNOT_AACTION_KEY_STROKE = 12;
inline constexpr int FPDF_ANNOT_AACTION_FORMAT = 13;
inline constexpr int FPDF_ANNOT_AACTION_VALIDATE = 14;
inline constexpr int FPDF_ANNOT_AACTION_CALCULATE = 15;
// Annotations engine: moving and snap points: page-object and path-segment types.
inline constexpr int FPDF_PAGEOBJ_PATH = 2;
inline constexpr int FPDF_PAGEOBJ_FORM = 5;
inline constexpr int FPDF_SEGMENT_BEZIERTO = 1;
// Flattening: what is flattened, and how it went.
inline constexpr int FLAT_NORMALDISPLAY = 0;
inline constexpr int FLAT_PRINT = 1;
inline constexpr int FLATTEN_FAIL = 0;
inline constexpr int FLATTEN_SUCCESS = 1;
// Not a failure: the page simply had nothing to flatten. As FLATTEN_FAIL is 0, a plain truth test
// accepts both this and FLATTEN_SUCCESS.
inline constexpr int FLATTEN_NOTHINGTODO = 2;
