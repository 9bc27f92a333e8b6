#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <set>

class QIODevice;
class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;
class QPDFWriter;

// Password and certificate security of documents: free functions over
// document bytes (or a qpdf document opened from them) that keep no state.
// They run on the calling thread, which is the engine thread inside engine
// jobs. Every cipher, digest and random byte comes from qpdf's crypto
// provider, except SHA-1, which Qt gives.
//
// Words used here: the open password is PDF's user password, the permissions
// password its owner password, and the permission bits are the 32-bit /P
// value, bit n being the value 2^(n-1).
namespace Security {

// What a document allows. Full rights: print 2, changes 4, copy and screen
// readers.
struct Permissions
{
    int print = 2;   // 0 not allowed, 1 low resolution, 2 high resolution
    int changes = 4; // 0 none; 1 pages; 2 forms and signing; 3 also comments; 4 any but extracting pages
    bool copy = true;
    bool screenReaders = true;

    // Four lines: printing, changes, copying, screen readers. Levels out of
    // range read as the nearest one.
    QStringList describe() const;
    // The levels that bits grant; the first changes bit found (0x8, 0x20,
    // 0x100, 0x400) decides the changes level.
    static Permissions fromBits(quint32 bits);
    // The bits certificate security writes for these levels: every bit the
    // standard requires set (all but 1-6 and 9-12), then one per right.
    quint32 toBits() const;
    bool isFull() const;
    bool operator==(const Permissions&) const = default;
};

// What the password-security dialog hands over. The permission levels count
// only together with a permissions password.
struct PasswordOptions
{
    QByteArray openPassword;
    QByteArray permissionsPassword;
    Permissions permissions;
    bool encryptMetadata = true;
};

// The security report of a document.
struct Info
{
    bool encrypted = false;
    bool certificate = false;
    QString method;          // "AES-256", "AES-128", "RC4 n-bit", "none", "certificate" or empty
    int revision = 0;        // /R of the standard security handler
    bool ownerRights = true; // open with every right
    Permissions permissions;
    bool openPassword = false; // reading the document needs a password
    int recipients = 0;        // certificate security: the number of envelopes
    QString error;             // why the document could not be read
};

// One person to encrypt for.
struct Recipient
{
    QByteArray certificate; // DER
    Permissions permissions;
    QString name; // for display; the encryption does not use it
};

// What an open document carries of certificate (public-key) security. In
// force when both fileKey and encryptDictionary are non-empty; then the
// engine holds the document decrypted and encrypts every file it writes of it
// again. Fill it field by field: other parts of the program list its fields in
// another order.
struct PubSecState
{
    QByteArray fileKey;            // 32 bytes for AES-256, 16 for AES-128; empty when not certificate-secured
    QByteArray encryptDictionary;  // the /Encrypt dictionary written into every saved file, self-contained
    bool encryptMetadata = true;
    bool aes256 = true;            // AES-256 with the file key itself; else AES-128 with a key per object
    qint32 permissions = -1;       // bits the opened envelope granted; -1 when applied while open
    QString certificateName;       // display name of the digital ID that opened it

    bool isActive() const { return !fileKey.isEmpty() && !encryptDictionary.isEmpty(); }
};

// What checkPubSecDictionary reads of a certificate-security dictionary.
struct PubSecDictionary
{
    bool valid = false;
    bool aes256 = true;
    bool encryptMetadata = true;
    QList<QByteArray> recipients; // the raw bytes of each /Recipients string, in file order
    QString error;                // the sentence when not valid
};

// The envelope functions of certificate security (CMS enveloped data), which
// the signing component supplies. The maker encrypts content for every one of
// the DER certificates (AES-256-CBC) and returns the DER of the envelope, or
// empty bytes with a sentence in *error. The opener decrypts one envelope with
// one of the user's digital IDs: it returns the content and sets *idName, or
// returns empty bytes and sets *passwordIdRef when a matching digital ID needs
// its password (none given, or a wrong one), and *error for other failures.
using EnvelopeMaker = QByteArray (*)(const QList<QByteArray>& certificates, const QByteArray& content,
                                     QString* error);
using EnvelopeOpener = QByteArray (*)(const QByteArray& envelope, const QString& idPassword, QString* idName,
                                      QString* passwordIdRef, QString* error);
struct EnvelopeFunctions
{
    EnvelopeMaker maker = nullptr;
    EnvelopeOpener opener = nullptr;
};

// Stores both envelope functions together; process-wide. Set before the
// engine thread uses them (the engine's constructor, or a test's set-up).
void setEnvelopeFunctions(const EnvelopeFunctions& functions);
EnvelopeFunctions envelopeFunctions();

// Stores both functions unless a pair is registered already; whether it did.
bool setEnvelopeFunctionsIfNone(const EnvelopeFunctions& functions);

// Password security and the security report.

// The report of pdf opened with password. Never fails as a whole: what it
// could not read keeps its start value and error says why (qpdf's own text for
// a wrong password). Certificate security is recognised by the trailer's
// /Encrypt /Filter and reported without reading further.
Info readInfo(const QByteArray& pdf, const QByteArray& password);
// Whether password opens pdf with every right: the owner password, any
// password of an unencrypted document, or any password that opens a document
// that already allows everything.
bool isPermissionsPassword(const QByteArray& pdf, const QByteArray& password);
// pdf (opened with password, the document's current one) with password
// security of revision 6 (AES-256) as options ask. A document that is already
// encrypted needs its permissions password. Empty, and the sentence in *error,
// on failure.
QByteArray applyPassword(const QByteArray& pdf, const QByteArray& password, const PasswordOptions& options,
                         QString* error);
// pdf without encryption; an encrypted document needs its permissions
// password. Empty, and the sentence in *error, on failure.
QByteArray removePassword(const QByteArray& pdf, const QByteArray& password, QString* error);

// Certificate security.

// pdf encrypted for the recipients, one envelope per distinct set of
// permissions (ascending bits), AES-256. A password-secured document loses its
// password security first, which needs its permissions password. On success
// *state (when given) gets the state in force; it is untouched on failure.
QByteArray applyCertificate(const QByteArray& pdf, const QByteArray& password, const QList<Recipient>& recipients,
                            PubSecState* state, QString* error);
// The certificate-secured pdf decrypted with the first envelope that one of
// the user's digital IDs opens. On failure the sentence is "password" when a
// digital ID that is a recipient needs its password (the first such ID's
// reference goes to *passwordIdRef), else the last envelope sentence, else
// that none of the IDs is a recipient. *state (when given) is written only on
// success.
QByteArray openCertificate(const QByteArray& pdf, const QString& idPassword, PubSecState* state,
                           QString* passwordIdRef, QString* error);
// Reads an /Encrypt dictionary of the public-key handler: only
// adbe.pkcs7.s5 from version 4 on, with an AES crypt filter.
PubSecDictionary checkPubSecDictionary(QPDFObjectHandle dict);
// The dictionary in the trailer of pdf, read through the masked key; a
// dictionary with error set when there is none or pdf does not parse.
// *isPubSec, when given, tells whether the trailer's /Encrypt names the
// filter /Adobe.PubSec. Never throws.
PubSecDictionary readPubSecDictionary(const QByteArray& pdf, bool* isPubSec = nullptr);
// The file key of the public-key handler: SHA-256 (aes256) or the first 16
// bytes of SHA-1 over the first 20 bytes of seed, every recipient string in
// order, and FF FF FF FF when metadata stays plain.
QByteArray pubSecFileKey(const QByteArray& seed, const QList<QByteArray>& recipients, bool encryptMetadata,
                         bool aes256);
// The report of a certificate-secured document from its state.
Info certificateSecurityInfo(const PubSecState& state);

// True when the raw bytes hold both "/Adobe.PubSec" and "/Encrypt" anywhere:
// a plain byte search, no parsing. Asked when the library reports a security
// handler it does not support.
bool isCertificateSecured(const QByteArray& pdf);
// The same search over what is left to read of device, chunk by chunk, so that
// a file of any size is never held in memory at once. Consecutive chunks
// overlap by the longest token less one byte, so a token across a chunk border
// is found. A read error ends the search with what was found so far.
bool isCertificateSecured(QIODevice& device, qint64 chunkBytes = 1 << 20);

// Whole-document encryption with a known key. qpdf reads no public-key
// handler: the trailer's /Encrypt key is renamed to the private "/QvCrypt"
// (same length, so every offset stays valid), qpdf reads the file as plain,
// and every string and stream is decrypted or encrypted here with AES-CBC, a
// fresh initialisation vector each. The private name never reaches a file.

// The plain document of pdf, which is encrypted with state's key. Fails when
// more than 20 strings and streams, or every one tried, do not decrypt.
// Catches qpdf's exceptions; empty with the sentence in *error on failure.
QByteArray decryptAll(const QByteArray& pdf, const PubSecState& state, QString* error);
// The plain document plainPdf encrypted with state's key and written with
// state's /Encrypt dictionary appended as its last object. Catches qpdf's
// exceptions; empty with the sentence in *error on failure.
QByteArray encryptAll(const QByteArray& plainPdf, const PubSecState& state, QString* error);
// decryptAll's steps for a document already opened from masked bytes.
QByteArray decryptLoaded(QPDF& pdf, const PubSecState& state, QString* error);
// Encrypts or decrypts every string and stream of pdf in place, leaving the
// object skip and the strings of the compressed objects (their object streams
// were decrypted whole). Never: cross-reference and object streams, metadata
// when state leaves it plain, /Identity crypt filters, signature /Contents.
bool cryptAll(QPDF& pdf, const PubSecState& state, bool encrypt, const QPDFObjGen& skip,
              const std::set<QPDFObjGen>& compressed, QString* error);
// Decrypts the data of every object stream in place, each under its own key.
bool decryptObjectStreams(QPDF& pdf, const PubSecState& state, QString* error);
// The objects that the cross-reference places inside object streams.
std::set<QPDFObjGen> compressedObjects(QPDF& pdf);
// pdf with every "/Encrypt" followed by white space, a digit, "<" or the end
// renamed "/QvCrypt" ("/EncryptMetadata" stays).
QByteArray maskEncryptKey(const QByteArray& pdf);
// The trailer's "/QvCrypt" value (null when absent); *id gets its object id,
// or 0 0 when it is direct.
QPDFObjectHandle findEncryptDictionary(QPDF& pdf, QPDFObjGen* id);
// The AES key of one object: the file key itself with AES-256, else the MD5
// of the file key, three bytes of the object number and two of the
// generation (low first) and "sAlT".
QByteArray objectKey(const PubSecState& state, const QPDFObjGen& id);
// A fresh 16-byte initialisation vector, then AES-CBC of data padded as PKCS #7
// asks (1 to 16 bytes). The key's length (16 or 32) chooses AES-128 or -256.
QByteArray aesEncrypt(const QByteArray& key, const QByteArray& data);
// The reverse; *ok false and empty bytes for data that is too short, not whole
// blocks, or badly padded.
QByteArray aesDecrypt(const QByteArray& key, const QByteArray& data, bool* ok);
// Runs closure over the direct strings inside object (arrays and dictionaries,
// keys in byte order, at most 200 deep), replacing each with its result; a
// signature dictionary's /Contents stays. Indirect values are not followed.
void cryptStrings(QPDFObjectHandle object, const std::function<QByteArray(const QByteArray&)>& closure,
                  int depth);
bool isMetadataStream(QPDFObjectHandle stream);
bool isIdentityCrypt(QPDFObjectHandle stream);
bool isSignatureDictionary(QPDFObjectHandle dict);
// pdf written with a classic cross-reference table and its streams as stored,
// then dict appended as object old-/Size with the table and the trailer
// rewritten to list it. Empty with the sentence in *error when qpdf's output
// is not laid out as expected.
QByteArray writeWithEncryptDictionary(QPDF& pdf, const QByteArray& dict, QString* error);

// What writer, set up by the caller, writes of its document, written to
// memory. Throws what qpdf throws.
QByteArray writeToMemory(QPDFWriter& writer);

// n bytes from qpdf's crypto provider's random source.
QByteArray randomBytes(int n);
QByteArray sha256(const QByteArray& bytes);
QByteArray md5(const QByteArray& bytes);
// The user's sentence for a library failure ("..., so nothing was
// changed."); the library's own text goes to "protect.log".
QString failureSentence(const std::exception& e);

} // namespace Security
