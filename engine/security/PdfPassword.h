#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The bytes of a password for AES-256 security (the standard security
// handler, revisions 5 and 6). A reader compares bytes, so a password typed
// one way must give the bytes a password typed another way gives:
//
// 1. SASLprep (RFC 4013, the stringprep profile of RFC 3454): non-ASCII
//    spaces become a plain space; the characters stringprep maps to nothing
//    (soft hyphen, zero-width joiners, variation selectors, BOM) go; then
//    NFKC, so a decomposed "é" and a composed one agree.
// 2. Refused: the characters the profile prohibits (controls, private use,
//    non-characters, surrogates, the characters unfit for plain text or for
//    canonical representation, the ones that change the display, tags), and
//    a string that breaks its bidirectional rule (with any right-to-left
//    letter, no left-to-right one, and a right-to-left letter first and last).
//    Code points unassigned in Qt's Unicode tables are let through, as the
//    profile does for queries: both sides of a comparison keep them as typed.
// 3. UTF-8, cut to its first 127 bytes: what PDF keeps. The cut may fall
//    inside a character; readers cut the same way.
//
// qpdf cuts at 127 bytes on reading but not on writing, and neither qpdf nor
// PDFium applies SASLprep: every password that reaches them goes through
// here, so that the writer, the reader and the user agree. Pure functions,
// any thread.
namespace PdfPassword {

// What PDF keeps of a password, in bytes.
constexpr int keptBytes = 127;

// The bytes of typed as PDF keeps them, or empty with a sentence in *refusal
// (when given) when the profile refuses it. An empty password gives empty
// bytes and no refusal; a password of nothing but characters the profile
// drops is refused (it would otherwise read as no password at all).
QByteArray prepare(const QString& typed, QString* refusal = nullptr);

// How many characters of typed PDF keeps whole when it keeps only its first
// 127 bytes, counted after preparation; -1 when nothing is cut or the
// password is refused.
int keptCharacters(const QString& typed);

// The passwords worth trying for what the user typed (UTF-8), in order: the
// prepared bytes, then the bytes as typed when they differ (files written
// without preparation, or by a writer that did not cut). Bytes that are no
// valid UTF-8 or that the profile refuses are tried as they are. Never empty.
QList<QByteArray> tries(const QByteArray& typed);

// Calls accepted with each of tries(typed) in turn until one answers true
// (the password worked, or failed for a reason a password can't mend) and
// gives back those bytes, or the last ones tried.
template <typename Accepted>
QByteArray firstAccepted(const QByteArray& typed, Accepted&& accepted)
{
    const QList<QByteArray> candidates = tries(typed);
    for (const QByteArray& candidate : candidates) {
        if (accepted(candidate)) {
            return candidate;
        }
    }
    return candidates.last();
}

} // namespace PdfPassword
