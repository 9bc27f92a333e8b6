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

extern "C" {

// Scalars
typedef int FPDF_BOOL;
typedef int FPDF_RESULT;
typedef unsigned long FPDF_DWORD;
typedef unsigned short FPDF_WCHAR;
typedef const char* FPDF_BYTESTRING;
typedef const char* FPDF_STRING;
typedef const unsigned short* FPDF_WIDESTRING;

// Handles
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_bookmark_t__* FPDF_BOOKMARK;
typedef struct fpdf_dest_t__* FPDF_DEST;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_schhandle_t__* FPDF_SCHHANDLE;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;

// Reading a document block by block through our own reader.
struct FPDF_FILEACCESS {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
    void* m_Param;
};

// Library
void FPDF_InitLibrary();
void FPDF_DestroyLibrary();
unsigned long FPDF_GetLastError();

// Documents
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* access, FPDF_BYTESTRING password);
FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, unsigned long size, FPDF_BYTESTRING password);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT document, int* version);

} // extern "C"

// Values of FPDF_GetLastError.
inline constexpr unsigned long FPDF_ERR_SUCCESS = 0;
inline constexpr unsigned long FPDF_ERR_UNKNOWN = 1;
inline constexpr unsigned long FPDF_ERR_FILE = 2;
inline constexpr unsigned long FPDF_ERR_FORMAT = 3;
inline constexpr unsigned long FPDF_ERR_PASSWORD = 4;
inline constexpr unsigned long FPDF_ERR_SECURITY = 5;
inline constexpr unsigned long FPDF_ERR_PAGE = 6;
