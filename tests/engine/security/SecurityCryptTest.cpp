/*
 * Checks the encryption behind certificate-secured PDFs from small pieces up to whole files: the
 * renaming of the trailer key, AES on single buffers, keys per object, then complete documents
 * encrypted and decrypted in memory. The document tests build a sample with one object for each
 * special case, send it through Security and compare the result with the plain sample as a list of
 * facts. OpenSSL and qpdf's own encryption act as outside references, so a mistake made alike in
 * both directions still shows. The key lives in a PubSecState, and both directions need the same
 * one.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "security/Security.h"

#include <QRegularExpression>
#include <QTest>

#include <openssl/evp.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// These three texts are searched for byte by byte in encrypted output, so they must be distinctive
// and must not occur elsewhere in the sample document.
const QByteArray cryptTestXmp = QByteArrayLiteral("<x:xmpmeta>plain metadata words</x:xmpmeta>");
const QByteArray cryptTestIdentity = QByteArrayLiteral("identity crypt filter data");
const QByteArray cryptTestSignature = QByteArrayLiteral("signature bytes that stay");

// Makes a state with a new random file key at each call. Two calls therefore give states that
// can't read each other's output, and a test that encrypts and decrypts has to keep one state for
// both.
Security::PubSecState cryptTestState(bool aes256 = true, bool encryptMetadata = true)
{
    Security::PubSecState state;
    // The key length has to agree with the aes256 flag set below: 32 bytes for AES-256, 16 for
    // AES-128.
    state.fileKey = Security::randomBytes(aes256 ? 32 : 16);
    // This text is written into the file as it stands and doesn't change with aes256. The tests
    // hand decryptAll the state directly, so the entries here needn't describe the cipher.
    state.encryptDictionary = "<< /Filter /Adobe.PubSec /V 5 >>";
    state.aes256 = aes256;
    state.encryptMetadata = encryptMetadata;
    return state;
}

QByteArray cryptTestWrite(QPDF& qpdf, bool objectStreams = false)
{
    QPDFWriter writer(qpdf);
    writer.setStaticID(true);
    // Streams are kept as they are stored. Left to its defaults, qpdf would compress them, and the
    // raw searches for page words and metadata would find nothing even in a plain document.
    writer.setStreamDataMode(qpdf_s_preserve);
    // With object streams on, objects that aren't streams are packed into compressed containers,
    // which gives the decryption a different file structure to cope with.
    writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
    return Security::writeToMemory(writer);
}

// Two pages of text with a title, a comment, an empty string, a signature
// dictionary, an XMP metadata stream and a stream behind the /Identity crypt
// filter.
QByteArray cryptTestDocument(bool objectStreams = false)
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{{612, 792}, {QStringLiteral("First page words")}},
                      TestPdf::Page{{612, 792}, {QStringLiteral("Second page words")}}};
    // The note's /Contents is a string inside an annotation, so it is reached through a page and
    // not through the document information like the title.
    document.pages[0].annots.append(
        TestPdf::Annot{QStringLiteral("Text"), QRectF(50, 50, 20, 20), 4, QStringLiteral("/Contents (A note)")});
    document.info.insert(QStringLiteral("Title"), QStringLiteral("A titled document"));
    // Stored plain, so that a raw search finds the words of a plain document.
    document.compressStreams = false;
    const QByteArray plain = TestPdf::build(document);

    QPDF qpdf;
    QpdfTools::openPdf(qpdf, plain, {});
    QPDFObjectHandle root = qpdf.getRoot();
    // The metadata stream is marked by /Type /Metadata. The encryptMetadata flag of the state
    // decides whether its bytes stay readable, which the round trip checks in both settings.
    QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&qpdf, cryptTestXmp.toStdString());
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);
    QPDFObjectHandle identity = QPDFObjectHandle::newStream(&qpdf, cryptTestIdentity.toStdString());
    // qpdf's writer drops a /Crypt filter: a stand-in of the same length is
    // renamed in the written bytes.
    identity.getDict().replaceKey("/Filter", QPDFObjectHandle::parse("[/Cxxxx]"));
    // The /Name /Identity parameter belongs to the /Crypt filter and means that the stream's bytes
    // are stored without encryption.
    identity.getDict().replaceKey("/DecodeParms", QPDFObjectHandle::parse("[<< /Name /Identity >>]"));
    // A signature dictionary whose /Contents is written in hex. Those digits must come through
    // encryption unchanged, while /Name is an ordinary string next to them.
    QPDFObjectHandle signature = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Sig /ByteRange [0 1 2 3] /Name (Signer) /Contents <" + cryptTestSignature.toHex().toStdString() +
        "> >>"));
    // The array order matters: 0 is the identity stream, 1 the signature, 2 the empty string and 3
    // the indirect string. The empty string test picks item 2 by its index.
    root.replaceKey("/QvTest", QPDFObjectHandle::newArray({identity, signature, QPDFObjectHandle::newString(""),
                                                           qpdf.makeIndirectObject(QPDFObjectHandle::newString(
                                                               "An indirect string"))}));
    // Both names are six bytes long, so the replacement moves nothing and the offsets in the
    // cross-reference table stay right. The stream dictionary is in clear even with object streams
    // on, because a stream can't be stored inside one.
    return cryptTestWrite(qpdf, objectStreams).replace("/Cxxxx", "/Crypt");
}

// What a document says, independent of object numbers: every string and every
// decoded stream reachable from the catalog and the document information, in
// the order of a walk through sorted keys. The page count comes first.
void cryptTestWalk(QPDFObjectHandle object, QStringList* out, std::set<QPDFObjGen>* seen, int depth)
{
    // A limit on nesting, so that a very deep structure ends the walk instead of exhausting the
    // stack. What lies deeper adds no facts.
    if (depth > 50) {
        return;
    }
    if (object.isIndirect()) {
        // The insert fails for an object met before, which ends cycles such as a page pointing to
        // its parent. The word "seen" still goes into the list, so a lost reference changes the
        // facts.
        if (!seen->insert(object.getObjGen()).second) {
            out->append(QStringLiteral("seen"));
            return;
        }
    }
    if (object.isString()) {
        // Strings are listed in hex, so encrypted or binary bytes survive the conversion to
        // QString, and an empty string still leaves an entry of its own.
        out->append(QStringLiteral("string ") +
                    QString::fromLatin1(QByteArray::fromStdString(object.getStringValue()).toHex()));
    } else if (object.isStream()) {
        QPDFObjectHandle dict = object.getDict();
        const bool identity = Security::isIdentityCrypt(object);
        // The identity stream is read raw, as its /Crypt filter isn't one to decode here. Other
        // streams are decoded first, so a stream that was compressed during writing still equals
        // its plain counterpart.
        const std::shared_ptr<Buffer> data =
            identity ? object.getRawStreamData() : object.getStreamData(qpdf_dl_generalized);
        out->append(QStringLiteral("stream ") +
                    QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data->getBuffer()),
                                                   qsizetype(data->getSize()))
                                            .toHex()));
        for (const std::string& key : dict.getKeys()) {
            // These three keys describe how the bytes are stored, not what they say. A different
            // compression changes them although the decoded data is the same.
            if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") {
                out->append(QString::fromStdString(key));
                cryptTestWalk(dict.getKey(key), out, seen, depth + 1);
            }
        }
    } else if (object.isDictionary()) {
        for (const std::string& key : object.getKeys()) {
            // qpdf's password security adds the extension level of AES-256.
            if (key == "/Extensions") {
                continue;
            }
            out->append(QString::fromStdString(key));
            cryptTestWalk(object.getKey(key), out, seen, depth + 1);
        }
    } else if (object.isArray()) {
        for (QPDFObjectHandle item : object.getArrayAsVector()) {
            cryptTestWalk(item, out, seen, depth + 1);
        }
    } else {
        out->append(QString::fromStdString(object.unparse()));
    }
}

QStringList cryptTestFacts(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    // The count starts the list. Two documents with a different number of pages thus differ in the
    // very first entry of a failed comparison.
    QStringList facts{QString::number(qpdf.getAllPages().size())};
    // Both walks share this set, so an object reachable from the catalog and from the document
    // information is written out once and then marked as seen.
    std::set<QPDFObjGen> seen;
    cryptTestWalk(qpdf.getRoot(), &facts, &seen, 0);
    cryptTestWalk(qpdf.getTrailer().getKey("/Info"), &facts, &seen, 0);
    return facts;
}

// An AES-CBC decryption by OpenSSL of iv + ciphertext, padding removed.
QByteArray cryptTestOpenSsl(const QByteArray& key, const QByteArray& data)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The key length alone picks the cipher: 32 bytes mean AES-256, and other lengths are taken as
    // AES-128. The first 16 bytes of data are the initialization vector.
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    EVP_DecryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(data.constData()));
    // The buffer is as long as vector and ciphertext together, 16 bytes more than the ciphertext.
    // OpenSSL may need up to one block of extra room while decrypting.
    QByteArray plain(data.size(), '\0');
    int length = 0;
    int last = 0;
    // Decryption starts behind the vector. For 48 bytes of data, 32 are ciphertext: this call
    // gives out the first 16 and holds the last block back, because it may contain padding.
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                      reinterpret_cast<const unsigned char*>(data.constData()) + 16, int(data.size() - 16));
    // The last block is checked and its padding removed here, so the text length is the sum of
    // both calls. On bad padding the caller gets a fixed text, which fails its comparison.
    const bool ok = EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? plain.left(length + last) : QByteArray("bad padding");
}

// The document encrypted with state, then count plain strings that are no
// ciphertext put into the catalog before the dictionary is appended.
QByteArray cryptTestWithBadStrings(const QByteArray& plain, const Security::PubSecState& state, int count)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, plain, {});
    QString error;
    // The true asks for encryption. It runs before the bad strings are added, so those are the
    // parts that never went through the cipher.
    Security::cryptAll(qpdf, state, true, QPDFObjGen(), {}, &error);
    QPDFObjectHandle bad = QPDFObjectHandle::newArray();
    for (int i = 0; i < count; ++i) {
        // "not ciphertext 0" has 16 bytes and "not ciphertext 10" has 17. Both are shorter than
        // the 32 bytes that a vector and one block need, so none of them can pass as ciphertext.
        bad.appendItem(QPDFObjectHandle::newString("not ciphertext " + std::to_string(i)));
    }
    qpdf.getRoot().replaceKey("/QvBad", bad);
    // The dictionary is added while writing and after the encryption. Its text therefore lands in
    // the file in clear.
    return Security::writeWithEncryptDictionary(qpdf, state.encryptDictionary, &error);
}

} // namespace

class SecurityCryptTest : public QObject
{
    Q_OBJECT

private slots:
    void maskRenamesOnlyTheEncryptKey_data()
    {
        // The old and the new name both have eight bytes, so masking keeps every offset in the
        // file valid. qpdf can then open the result as a document without encryption.
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("masked");
        QTest::newRow("reference") << QByteArray("/Encrypt 12 0 R") << QByteArray("/QvCrypt 12 0 R");
        QTest::newRow("digit directly") << QByteArray("/Encrypt12 0 R") << QByteArray("/QvCrypt12 0 R");
        QTest::newRow("direct dictionary") << QByteArray("/Encrypt<</V 5>>") << QByteArray("/QvCrypt<</V 5>>");
        QTest::newRow("line end") << QByteArray("/Encrypt\r\n3 0 R") << QByteArray("/QvCrypt\r\n3 0 R");
        QTest::newRow("at the very end") << QByteArray("x /Encrypt") << QByteArray("x /QvCrypt");
        // A letter after the name means a longer key. /EncryptMetadata has to keep its name, while
        // the real /Encrypt later in the same bytes is renamed.
        QTest::newRow("metadata key stays")
            << QByteArray("/EncryptMetadata false /Encrypt 4 0 R") << QByteArray("/EncryptMetadata false /QvCrypt 4 0 R");
        // A slash directly after it starts another name, so here /Encrypt is followed by no
        // reference, number or dictionary and is left alone.
        QTest::newRow("name followed by a slash stays") << QByteArray("/Encrypt/X") << QByteArray("/Encrypt/X");
        QTest::newRow("every occurrence")
            << QByteArray("/Encrypt 1 0 R ... /Encrypt 1 0 R") << QByteArray("/QvCrypt 1 0 R ... /QvCrypt 1 0 R");
    }

    void maskRenamesOnlyTheEncryptKey()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, masked);
        QCOMPARE(Security::maskEncryptKey(pdf), masked);
    }

    void aesIsStandardCbcWithFreshVectorAndPadding_data()
    {
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<int>("encryptedBytes");
        // The expected size is 16 bytes of vector plus the data padded to whole blocks, with at
        // least one padding byte. No data gives 16 + 16 = 32, 15 bytes give the same, 16 bytes
        // give 16 + 32 = 48, and 100 bytes give 16 + 112 = 128.
        QTest::newRow("AES-256, empty") << 32 << 0 << 32;
        QTest::newRow("AES-256, one short block") << 32 << 15 << 32;
        QTest::newRow("AES-256, a whole block gets a padding block") << 32 << 16 << 48;
        QTest::newRow("AES-128, several blocks") << 16 << 100 << 128;
    }

    void aesIsStandardCbcWithFreshVectorAndPadding()
    {
        QFETCH(int, keyBytes);
        QFETCH(int, dataBytes);
        QFETCH(int, encryptedBytes);
        const QByteArray key = Security::randomBytes(keyBytes);
        const QByteArray data = Security::randomBytes(dataBytes);
        const QByteArray first = Security::aesEncrypt(key, data);
        const QByteArray second = Security::aesEncrypt(key, data);
        QCOMPARE(first.size(), encryptedBytes);
        // The same key and data must still give different vectors. With a repeated vector, equal
        // strings in a document would show up as equal ciphertext.
        QVERIFY(first.left(16) != second.left(16));
        // OpenSSL reads the first result and aesDecrypt the second, so each direction is held
        // against the standard and not merely against its counterpart.
        QCOMPARE(cryptTestOpenSsl(key, first), data);
        bool ok = false;
        QCOMPARE(Security::aesDecrypt(key, second, &ok), data);
        QVERIFY(ok);
    }

    void aesDecryptRefusesWhatIsNoCiphertext_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The test function decrypts with this same key of 32 letters k. With another key the
        // padding rows would fail for the wrong reason.
        const QByteArray key(32, 'k');
        // 31 and 33 lie on either side of 32, the smallest possible size: one row breaks the
        // minimum length, the other the rule of whole blocks.
        QTest::newRow("shorter than two blocks") << QByteArray(31, 'x');
        QTest::newRow("not whole blocks") << QByteArray(33, 'x');
        // A block of zero padding bytes, and one whose bytes disagree.
        const QByteArray iv(16, '\1');
        auto encrypted = [&](const QByteArray& block) {
            EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.constData()),
                               reinterpret_cast<const unsigned char*>(iv.constData()));
            // With padding switched off, the block goes in exactly as given and comes out as 16
            // bytes. That makes it possible to encrypt endings that regular padding never
            // produces.
            EVP_CIPHER_CTX_set_padding(context, 0);
            QByteArray out(16, '\0');
            int length = 0;
            EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                              reinterpret_cast<const unsigned char*>(block.constData()), 16);
            EVP_CIPHER_CTX_free(context);
            return iv + out;
        };
        QTest::newRow("pad length 0") << encrypted(QByteArray(16, '\0'));
        // A padding length is 1 to 16, so 17 would reach beyond the block. In the next row the
        // last byte says 3, but the third byte from the end is 2, so the three bytes don't agree.
        QTest::newRow("pad length 17") << encrypted(QByteArray(15, 'a') + char(17));
        QTest::newRow("pad bytes differ") << encrypted(QByteArray(13, 'a') + "\x02\x03\x03");
    }

    void aesDecryptRefusesWhatIsNoCiphertext()
    {
        QFETCH(QByteArray, data);
        // Starts as true, so the check below proves that aesDecrypt itself set it to false.
        bool ok = true;
        QVERIFY(Security::aesDecrypt(QByteArray(32, 'k'), data, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void objectKeysFollowTheStandardRule()
    {
        Security::PubSecState state;
        state.fileKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        state.aes256 = false;
        // For AES-128 the hash covers 16 key bytes, the low three bytes of the object number and
        // the low two of the generation, both lowest byte first, and the four letters: 25 bytes.
        // 0x123456 becomes 56 34 12, and 0x102 becomes 02 01.
        const QByteArray material =
            state.fileKey + QByteArray::fromHex("563412") + QByteArray::fromHex("0201") + "sAlT";
        QCOMPARE(Security::objectKey(state, QPDFObjGen(0x123456, 0x102)), Security::md5(material));
        state.aes256 = true;
        state.fileKey = QByteArray(32, 'k');
        // With AES-256 the object number plays no part: the file key is used for every object as
        // it is.
        QCOMPARE(Security::objectKey(state, QPDFObjGen(7, 0)), state.fileKey);
    }

    void roundTripGivesTheSameDocument_data()
    {
        QTest::addColumn<bool>("aes256");
        QTest::addColumn<bool>("encryptMetadata");
        QTest::newRow("AES-256") << true << true;
        QTest::newRow("AES-128, metadata plain") << false << false;
    }

    void roundTripGivesTheSameDocument()
    {
        QFETCH(bool, aes256);
        QFETCH(bool, encryptMetadata);
        const QByteArray plain = cryptTestDocument();
        const Security::PubSecState state = cryptTestState(aes256, encryptMetadata);
        QString error;
        const QByteArray encrypted = Security::encryptAll(plain, state, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));
        for (const char* word : {"First page words", "A titled document", "A note", "An indirect string"}) {
            // Finding the word in the plain file first shows that the search works. Otherwise its
            // absence from the encrypted file would prove nothing.
            QVERIFY2(plain.contains(word), word);
            QVERIFY2(!encrypted.contains(word), word);
        }
        // Never encrypted: signature contents, the identity filter, and the
        // metadata when it stays plain.
        QVERIFY(encrypted.contains("<" + cryptTestSignature.toHex() + ">"));
        QVERIFY(encrypted.contains(cryptTestIdentity));
        // The identity stream must keep its /Crypt filter through the writing, as a reader would
        // otherwise try to decrypt bytes that never were encrypted. The spaces are those qpdf puts
        // into an array.
        QVERIFY(encrypted.contains("/Filter [ /Crypt ]"));
        QCOMPARE(encrypted.contains(cryptTestXmp), !encryptMetadata);

        const QByteArray decrypted = Security::decryptAll(encrypted, state, &error);
        QVERIFY2(!decrypted.isEmpty(), qPrintable(error));
        QCOMPARE(cryptTestFacts(decrypted), cryptTestFacts(plain));
        // The masking name is a help for reading and must not reach a finished file, nor may a
        // decrypted file still claim to be encrypted.
        QVERIFY(!decrypted.contains("/QvCrypt"));
        QVERIFY(!decrypted.contains("/Encrypt"));
    }

    void emptyStringBecomesTwoBlocksAndComesBackEmpty()
    {
        const Security::PubSecState state = cryptTestState();
        QPDF qpdf;
        const QByteArray plain = cryptTestDocument();
        QpdfTools::openPdf(qpdf, plain, {});
        QString error;
        QVERIFY(Security::cryptAll(qpdf, state, true, QPDFObjGen(), {}, &error));
        // Item 2 is the empty string. It has no bytes of its own, but its encrypted form holds 16
        // bytes of vector and 16 of padding.
        QCOMPARE(qpdf.getRoot().getKey("/QvTest").getArrayItem(2).getStringValue().size(), size_t(32));
    }

    void appendedDictionaryIsTheLastObject()
    {
        const QByteArray plain = cryptTestDocument();
        QPDF original;
        QpdfTools::openPdf(original, plain, {});
        const Security::PubSecState state = cryptTestState();
        QString error;
        const QByteArray encrypted = Security::encryptAll(plain, state, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));

        // The table qpdf wrote ends at the old /Size; the dictionary is the
        // object of that number, listed at its first byte, and the trailer
        // names it with /Size one more.
        static const QRegularExpression table(QStringLiteral("xref\\n0 (\\d+)\\n"));
        // Latin-1 turns each byte into one character, so a position in the match is also a
        // position in the bytes. UTF-8 would shift it as soon as binary data comes first.
        const QRegularExpressionMatch match = table.match(QString::fromLatin1(encrypted));
        QVERIFY(match.hasMatch());
        const int size = match.captured(1).toInt();
        const int number = size - 1;
        const QByteArray header = QByteArray::number(number) + " 0 obj\n" + state.encryptDictionary + "\nendobj\n";
        const qsizetype at = encrypted.indexOf(header);
        QVERIFY(at > 0);
        // A table entry is exactly 20 bytes. With a size of 12, the table takes 240 bytes and the
        // last 20 belong to object 11, the dictionary. Its offset is filled up to ten digits with
        // zeros.
        const QByteArray entries = encrypted.mid(match.capturedEnd(0), 20 * size);
        QCOMPARE(entries.right(20), QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n");
        const QByteArray tail = encrypted.mid(encrypted.lastIndexOf("trailer"));
        QVERIFY(tail.contains("/Encrypt " + QByteArray::number(number) + " 0 R"));
        QVERIFY(tail.contains("/Size " + QByteArray::number(size)));
        // The new table begins right behind the dictionary's endobj, so startxref has to be the
        // dictionary's offset plus its length.
        QVERIFY(tail.endsWith("startxref\n" + QByteArray::number(at + header.size()) + "\n%%EOF\n"));

        QPDF masked;
        const QByteArray maskedBytes = Security::maskEncryptKey(encrypted);
        QpdfTools::openPdf(masked, maskedBytes, {});
        QPDFObjGen id;
        const QPDFObjectHandle dict = Security::findEncryptDictionary(masked, &id);
        QCOMPARE(id, QPDFObjGen(number, 0));
        QCOMPARE(QString::fromStdString(const_cast<QPDFObjectHandle&>(dict).getKey("/Filter").getName()),
                 QStringLiteral("/Adobe.PubSec"));
        // qpdf records a warning when it has to repair a file. An empty list means that the
        // offsets, the table and the trailer agree.
        QVERIFY(masked.getWarnings().empty());
    }

    void decryptingToleratesTwentyBadParts_data()
    {
        QTest::addColumn<int>("bad");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("twenty stay as they were") << 20 << QString();
        // Twenty parts that fail are accepted and left unchanged. One more rejects the whole
        // document, and the message gives the number of failures.
        QTest::newRow("twenty-one fail")
            << 21 << QStringLiteral("The document didn't decrypt (21 parts didn't). The key may be wrong.");
    }

    void decryptingToleratesTwentyBadParts()
    {
        QFETCH(int, bad);
        QFETCH(QString, error);
        const Security::PubSecState state = cryptTestState();
        const QByteArray encrypted = cryptTestWithBadStrings(cryptTestDocument(), state, bad);
        QString got;
        const QByteArray decrypted = Security::decryptAll(encrypted, state, &got);
        QCOMPARE(got, error);
        QCOMPARE(decrypted.isEmpty(), !error.isEmpty());
        if (bad > 0 && error.isEmpty()) {
            // The bad strings are numbered from 0, so 19 is the last of twenty. Finding it shows
            // that strings which didn't decrypt are kept and not emptied.
            QVERIFY(decrypted.contains("not ciphertext 19"));
        }
    }

    void decryptingFailsWhenNothingDecrypts()
    {
        // A plain document read as if it were encrypted: far fewer than 21
        // parts, none of them ciphertext.
        const QByteArray plain = TestPdf::pages(1);
        QString error;
        // The tolerance for single bad parts doesn't help here: when not one part decrypts, the
        // key is taken to be wrong however few parts there are.
        QVERIFY(Security::decryptAll(plain, cryptTestState(), &error).isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("The document didn't decrypt (")), qPrintable(error));
    }

    void encryptingRefusesAnEncryptedDocument()
    {
        QString error;
        const QByteArray secured = TestPdf::encrypt(TestPdf::pages(1), QString(), QStringLiteral("owner"));
        QVERIFY(Security::encryptAll(secured, cryptTestState(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The document is still encrypted."));
        QVERIFY(Security::encryptAll("not a pdf", cryptTestState(), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // qpdf's own password security encrypts every object with the file key
    // (AES-256) or with keys per object (AES-128) exactly as certificate
    // security does: given that key, its files decrypt here, object streams
    // included.
    void decryptsQpdfFilesGivenTheirKey_data()
    {
        QTest::addColumn<bool>("aes256");
        QTest::addColumn<bool>("objectStreams");
        QTest::newRow("AES-256, object streams") << true << true;
        QTest::newRow("AES-128, object streams") << false << true;
        QTest::newRow("AES-256, plain objects") << true << false;
    }

    void decryptsQpdfFilesGivenTheirKey()
    {
        QFETCH(bool, aes256);
        QFETCH(bool, objectStreams);
        const QByteArray plain = cryptTestDocument(objectStreams);
        QPDF in;
        QpdfTools::openPdf(in, plain, {});
        QPDFWriter writer(in);
        writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
        if (aes256) {
            // The first password is empty and the second is the owner's. In the AES-128 call
            // below, the last true selects AES; without it qpdf would encrypt with RC4.
            writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        } else {
            writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true,
                                                     qpdf_r3p_full, true, true);
        }
        const QByteArray secured = Security::writeToMemory(writer);

        QPDF reader;
        QpdfTools::openPdf(reader, secured, "owner");
        Security::PubSecState state;
        // qpdf works the file key out of the password while it opens the file. Only that key is
        // handed on, so decryptAll gets no password and has to read the secured bytes by itself.
        state.fileKey = QByteArray::fromStdString(reader.getEncryptionKey());
        state.aes256 = aes256;
        QString error;
        const QByteArray decrypted = Security::decryptAll(secured, state, &error);
        QVERIFY2(!decrypted.isEmpty(), qPrintable(error));
        QCOMPARE(cryptTestFacts(decrypted), cryptTestFacts(plain));
    }

    void objectStreamWithTheWrongKeyFails()
    {
        // An object stream that is not ciphertext at all: its stored length
        // is no whole number of blocks.
        const QByteArray plain = cryptTestDocument(true);
        QString error;
        QVERIFY(Security::decryptAll(plain, cryptTestState(), &error).isEmpty());
        // A failed object stream isn't counted among the tolerated parts, since all the objects
        // packed into it would be lost. It ends the decryption with a message of its own.
        QCOMPARE(error, QStringLiteral("An object stream didn't decrypt: the key isn't right."));
    }
};

QUORVALE_TEST(SecurityCryptTest)
#include "SecurityCryptTest.moc"
