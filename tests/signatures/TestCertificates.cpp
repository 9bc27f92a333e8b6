/*
 * Makes test certificates, PKCS #12 and PEM data with OpenSSL, answers time-stamp requests over
 * HTTP on the local machine, and takes CMS signatures apart again. make() is the root of it: its
 * Issued objects feed pfx(), pem() and the time-stamp authority. The server class works in two
 * threads: its constructor prepares the authority, starts the thread and waits on a semaphore
 * until run() has a port or has failed to get one. The CMS functions parse their input afresh on
 * each call and hand back copies, so no OpenSSL object leaves them. Failures mostly show as empty
 * results rather than messages.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

namespace {

// Raised before use, so the first certificate gets serial 101 and later ones of the same process
// differ from it. It is a plain int without a lock, so make() belongs in one thread at a time.
int certificatesSerial = 100;

// Adds one extension written in OpenSSL's configuration syntax, where a leading "critical," sets
// the critical flag. No configuration database is attached, so value can't refer to sections of a
// configuration file.
bool certificatesExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    // X509_add_ext puts a copy at the end of the list (-1), so the extension made here still has
    // to be freed, added or not.
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// BIO_get_mem_data only points into the BIO's own buffer. The QByteArray copies the bytes, so the
// result outlives BIO_free().
QByteArray certificatesBio(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(length));
}

// A response from the authority for request (DER), or empty. named: the
// token names its authority, as most public authorities' tokens do.
QByteArray certificatesResponse(const TestCertificates::Issued& authority, const QByteArray& request,
                                bool named = false)
{
    TS_RESP_CTX* context = TS_RESP_CTX_new();
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.4146.2.3", 1);
    BIO* in = BIO_new_mem_buf(request.constData(), int(request.size()));
    TS_RESP* response = nullptr;
    // The signer certificate has to be set first and must be fit for time stamping, or OpenSSL
    // refuses it. SHA-256 is the one digest accepted for the request's imprint. A request that is
    // turned down still gives a response, with a rejection status, so a non-empty result need not
    // hold a token.
    if (context && policy && in && TS_RESP_CTX_set_signer_cert(context, authority.certificate.get()) == 1 &&
        TS_RESP_CTX_set_signer_key(context, authority.key.get()) == 1 &&
        TS_RESP_CTX_set_def_policy(context, policy) == 1 &&
        TS_RESP_CTX_set_signer_digest(context, EVP_sha256()) == 1 && TS_RESP_CTX_add_md(context, EVP_sha256()) == 1 &&
        TS_RESP_CTX_set_ess_cert_id_digest(context, EVP_sha256()) == 1) {
        if (named) {
            TS_RESP_CTX_add_flags(context, TS_TSA_NAME);
        }
        response = TS_RESP_create_response(context, in);
    }
    QByteArray der;
    unsigned char* data = nullptr;
    // With data null, i2d_TS_RESP allocates the buffer itself. It is left null when encoding
    // fails, which is why only a positive length leads to a copy and a free.
    const int length = response ? i2d_TS_RESP(response, &data) : -1;
    if (length > 0) {
        der = QByteArray(reinterpret_cast<const char*>(data), length);
        OPENSSL_free(data);
    }
    TS_RESP_free(response);
    BIO_free(in);
    ASN1_OBJECT_free(policy);
    TS_RESP_CTX_free(context);
    return der;
}

// A request for some other data, with its own nonce.
QByteArray certificatesOtherRequest()
{
    TS_REQ* request = TS_REQ_new();
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    unsigned char digest[32];
    // Random bytes stand in for a hash, so a response to this request matches the imprint of no
    // data that a test signs.
    RAND_bytes(digest, sizeof digest);
    ASN1_INTEGER* nonce = ASN1_INTEGER_new();
    ASN1_INTEGER_set(nonce, 4242);
    // The setters from here on copy what they are given into the request, so the nonce, algorithm
    // and imprint are still owned here and are freed one by one below.
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, sizeof digest);
    TS_REQ_set_version(request, 1);
    TS_REQ_set_msg_imprint(request, imprint);
    TS_REQ_set_nonce(request, nonce);
    // Asks for the authority's certificate to be included in the token.
    TS_REQ_set_cert_req(request, 1);
    unsigned char* data = nullptr;
    const int length = i2d_TS_REQ(request, &data);
    QByteArray der(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    ASN1_INTEGER_free(nonce);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    TS_REQ_free(request);
    return der;
}

// Lets a unique_ptr own a parsed message, so the early returns in the functions below need no
// cleanup of their own.
struct CertificatesCmsFree
{
    void operator()(CMS_ContentInfo* message) const { CMS_ContentInfo_free(message); }
};
using CertificatesCms = std::unique_ptr<CMS_ContentInfo, CertificatesCmsFree>;

// Null when der is no CMS structure. d2i_CMS_ContentInfo moves the pointer it is given, hence the
// local copy. It stops at the end of the structure, so bytes after it, such as zero padding, do no
// harm.
CertificatesCms certificatesParse(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return CertificatesCms(d2i_CMS_ContentInfo(nullptr, &data, long(der.size())));
}

// The signer belongs to message and is gone with it, so callers keep the message alive while they
// use the result. A null message gives null, which lets callers pass on a failed parse unchecked.
CMS_SignerInfo* certificatesSigner(CMS_ContentInfo* message)
{
    STACK_OF(CMS_SignerInfo)* signers = message ? CMS_get0_SignerInfos(message) : nullptr;
    return signers && sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

} // namespace

// Fills the certificate in a fixed order: key and dates, subject, issuer, extensions, signature.
// The issuer's key and certificate are only read, so one issuer can serve for many certificates.
TestCertificates::IssuedPtr TestCertificates::make(const QString& commonName, const Issued* issuer,
                                                  const Options& options)
{
    auto made = std::make_shared<Issued>();
    made->key.reset(options.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
    made->certificate.reset(X509_new());
    X509* certificate = made->certificate.get();
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++certificatesSerial);
    // Both dates are offsets in seconds from now. The defaults of -1 and 365 days give -86400 and
    // 31536000, so the certificate is valid from yesterday. A negative validToDays makes one that
    // has expired already.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long(options.validFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(options.validToDays) * 86400);
    X509_set_pubkey(certificate, made->key.get());
    // This is the certificate's own name object, not a copy, so the entries added below go
    // straight into the certificate. Length -1 makes OpenSSL measure the text up to its
    // terminating zero.
    X509_NAME* name = X509_get_subject_name(certificate);
    const QByteArray common = commonName.toUtf8();
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common.constData()), -1, -1, 0);
    if (!options.organization.isEmpty()) {
        const QByteArray organization = options.organization.toUtf8();
        X509_NAME_add_entry_by_NID(name, NID_organizationName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(organization.constData()), -1, -1, 0);
    }
    if (!options.email.isEmpty()) {
        const QByteArray email = options.email.toUtf8();
        X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(email.constData()), -1, -1, 0);
    }
    // A self-signed certificate takes its issuer name from its own subject, so the subject has to
    // be complete by now.
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    // A CA may sign certificates and revocation lists only. Other certificates may sign data and
    // get no basic constraints, so they can't pass as issuers.
    if (options.ca) {
        certificatesExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        certificatesExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        certificatesExtension(certificate, signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    }
    if (!options.extendedUsage.isEmpty()) {
        certificatesExtension(certificate, signer, NID_ext_key_usage, options.extendedUsage.toLatin1());
    }
    // The signature covers all fields set above, so it comes last: a change after this would make
    // it invalid. The DER is taken afterwards for the same reason, so that it includes the
    // signature.
    X509_sign(certificate, issuer ? issuer->key.get() : made->key.get(), EVP_sha256());
    made->der = WinCrypto::certificateDer(certificate);
    return made;
}

// Empty when the file couldn't be made. That can happen with legacy, as OpenSSL 3 keeps RC2 in its
// legacy provider, which may not be loaded.
QByteArray TestCertificates::pfx(const Issued& id, const QString& password, const QList<const Issued*>& others,
                                 bool legacy, bool withKey)
{
    STACK_OF(X509)* chain = sk_X509_new_null();
    for (const Issued* other : others) {
        // The stack takes over one reference to each certificate, and sk_X509_pop_free() below
        // gives it back. Without this the certificates would be freed while their Issued objects
        // still hold them.
        X509_up_ref(other->certificate.get());
        sk_X509_push(chain, other->certificate.get());
    }
    const QByteArray secret = password.toUtf8();
    const int certificateCipher = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    const int keyCipher = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    // OpenSSL takes the key's cipher before the certificates' one. The MAC iteration count of -1
    // leaves the MAC out, so that PKCS12_set_mac() can add one with the digest chosen here.
    PKCS12* file = PKCS12_create(secret.constData(), "Test ID", withKey ? id.key.get() : nullptr,
                                 id.certificate.get(), chain, keyCipher, certificateCipher, 2048, -1, 0);
    if (file) {
        PKCS12_set_mac(file, secret.constData(), int(secret.size()), nullptr, 0, 2048,
                       legacy ? EVP_sha1() : EVP_sha256());
    }
    unsigned char* data = nullptr;
    const int length = file ? i2d_PKCS12(file, &data) : -1;
    QByteArray der = length > 0 ? QByteArray(reinterpret_cast<const char*>(data), length) : QByteArray();
    OPENSSL_free(data);
    PKCS12_free(file);
    sk_X509_pop_free(chain, X509_free);
    // A failure is told by the empty result alone. Entries left in this thread's error queue could
    // be taken for errors of a later OpenSSL call.
    ERR_clear_error();
    return der;
}

QByteArray TestCertificates::pem(const QList<const Issued*>& certificates)
{
    BIO* out = BIO_new(BIO_s_mem());
    // The blocks follow one another in list order; an empty list gives empty text.
    for (const Issued* item : certificates) {
        PEM_write_bio_X509(out, item->certificate.get());
    }
    const QByteArray text = certificatesBio(out);
    BIO_free(out);
    return text;
}

bool TestCertificates::keep(const QString& folder, const QList<const Issued*>& certificates)
{
    // Counts over all folders, so two calls in one process never write the same file: kept-1.pem,
    // then kept-2.pem. A file of that name from an earlier process is overwritten.
    static int kept = 0;
    QFile file(WinCrypto::certStoreFolder(folder) + QStringLiteral("/kept-%1.pem").arg(++kept));
    const QByteArray text = pem(certificates);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TestCertificates::TimestampServer::TimestampServer(Answer answer, const Issued* issuer) : m_answer(answer)
{
    Options options;
    // OpenSSL takes a certificate as a time-stamp signer only with this extended usage, and it has
    // to be critical.
    options.extendedUsage = QStringLiteral("critical,timeStamping");
    m_authority = make(QStringLiteral("Test Time Authority"), issuer, options);
    if (m_answer == Answer::Replayed) {
        // Made before the thread starts, as respond() reads it there. The token is genuine but
        // answers a different request, so neither its imprint nor, in practice, its nonce fits
        // what the client sent.
        m_first = certificatesResponse(*m_authority, certificatesOtherRequest());
    }
    start();
    // Waits until run() has stored the port. run() releases the semaphore even when it couldn't
    // listen, so this doesn't hang; m_url then stays empty.
    m_ready.acquire();
    if (m_port > 0) {
        m_url = QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_port);
    }
}

// The thread uses this object's members, so it has to be finished before they are destroyed:
// quit() ends its event loop and wait() holds until run() has returned.
TestCertificates::TimestampServer::~TimestampServer()
{
    quit();
    wait();
}

int TestCertificates::TimestampServer::answered() const
{
    // Atomic because the server's thread counts while a test reads. Garbage and refused answers
    // count too, and a request is counted before its reply is written, so a client that has its
    // reply finds it included.
    return m_answered.load();
}

// Called in the server's thread. It gives just the body; the HTTP status that goes with Refused is
// chosen in run().
QByteArray TestCertificates::TimestampServer::respond(const QByteArray& request)
{
    switch (m_answer) {
    case Answer::Garbage:
        return QByteArrayLiteral("this is no time-stamp response");
    case Answer::Replayed:
        return m_first;
    case Answer::Named:
        return certificatesResponse(*m_authority, request, true);
    case Answer::Refused:
        return QByteArrayLiteral("the server is out of order");
    case Answer::Granted:
        break;
    }
    return certificatesResponse(*m_authority, request);
}

// The server lives on this thread's stack, so its sockets and the handlers below run in this
// thread's event loop and need no locks among themselves.
void TestCertificates::TimestampServer::run()
{
    QTcpServer server;
    // Port 0 lets the system pick a free one, so several servers can run side by side.
    if (server.listen(QHostAddress::LocalHost, 0)) {
        m_port = server.serverPort();
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // Collects one connection's bytes across readyRead signals. The disconnected handler
            // deletes it together with the socket.
            auto* received = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
                delete received;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                // A request may come in several pieces. The handler returns until the blank line
                // after the headers, and then the whole body, has arrived.
                received->append(socket->readAll());
                const qsizetype headerEnd = received->indexOf("\r\n\r\n");
                if (headerEnd < 0) {
                    return;
                }
                qsizetype length = 0;
                for (const QByteArray& line : received->left(headerEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:")) {
                        // 15 is the length of "content-length:". Splitting at the newline leaves a
                        // carriage return at the end, which trimmed() removes: "Content-Length:
                        // 59" gives 59. Without the header the length stays 0.
                        length = line.mid(15).trimmed().toLongLong();
                    }
                }
                // The 4 is the blank line's "\r\n\r\n". With headerEnd 120 and length 59, the body
                // starts at 124 and the request is complete at 183 bytes.
                if (received->size() < headerEnd + 4 + length) {
                    return;
                }
                const QByteArray body = respond(received->mid(headerEnd + 4, length));
                ++m_answered;
                // Garbage also goes out as 200 with the right content type, so a client can notice
                // it only from the body.
                const QByteArray status = m_answer == Answer::Refused ? "500 Internal Server Error" : "200 OK";
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes once the reply has been written out, which in turn fires the disconnected
                // handler. There is one request to a connection.
                socket->disconnectFromHost();
            });
        }
    });
    // The port is set and the handler connected by now. A client that connects before exec() runs
    // waits in the listening socket's queue.
    m_ready.release();
    if (m_port > 0) {
        exec();
    }
}

QString TestCertificates::deadUrl()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return QStringLiteral("http://127.0.0.1:9/");
    }
    // The port was free a moment ago and is closed again, so a connection to it should be refused
    // at once rather than time out.
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/tsa").arg(port);
}

QString TestCertificates::writeId(const QString& path, const Issued& id, const QString& password,
                                  const QList<const Issued*>& others)
{
    // Empty when the PKCS #12 file couldn't be built, which is reported like a failed write. The
    // reference doesn't carry the password; opening the ID needs it again.
    const QByteArray file = pfx(id, password, others);
    QFile out(path);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        return {};
    }
    return QStringLiteral("file:") + path;
}

QString TestCertificates::exampleSigner(QString* error)
{
    QString id;
    if (!WinCrypto::createDigitalId(QStringLiteral("Signer Example"), QStringLiteral("Example Ltd"),
                                    QStringLiteral("signer@example.org"), QStringLiteral("signing"), &id, error)) {
        return {};
    }
    return id;
}

QpdfTools::PreparedSignature TestCertificates::signPdf(const QByteArray& pdf, const QpdfTools::SignRequest& request,
                                                       const QString& reference, const QString& password,
                                                       const QString& timestampUrl,
                                                       WinCrypto::TimestampInfo* timestamp)
{
    QpdfTools::PreparedSignature prepared;
    QString error;
    // Preparing comes first because the signature is made over prepared.signedBytes() and then put
    // into that same prepared file.
    if (!QpdfTools::prepareSignature(pdf, request, &prepared, &error)) {
        qWarning() << "prepare:" << error;
        return {};
    }
    std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(reference, password, &error);
    // A signer that couldn't be opened leaves der empty, so it ends in the same warning as a
    // failed signature, with the reason in error.
    const QByteArray der =
        signer ? WinCrypto::sign(*signer, prepared.signedBytes(), timestampUrl, timestamp, &error) : QByteArray();
    if (der.isEmpty() || !prepared.insertSignature(der, &error)) {
        qWarning() << "sign:" << error;
        return {};
    }
    return prepared;
}

// exitCode means something only when ran is true: it is copied even after a crash or a timeout.
TestCertificates::Tool TestCertificates::runTool(const QString& program, const QStringList& arguments)
{
    Tool tool;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return tool;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    // False when the program didn't start, crashed, or took longer than 30 seconds. In the last
    // case QProcess kills it on destruction.
    tool.ran = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    tool.exitCode = process.exitCode();
    tool.output = process.readAll();
    return tool;
}

QMap<QString, QString> TestCertificates::pdfsigVerdicts(const QString& path, const QStringList& options)
{
    const Tool pdfsig = runTool(QStringLiteral("pdfsig"), options + QStringList{path});
    QMap<QString, QString> verdicts;
    QString field;
    // A verdict belongs to the field named last before it; one that comes before any field name is
    // dropped. Both labels are 23 characters long, so mid(23) leaves "Signature is Valid." of "-
    // Signature Validation: Signature is Valid.".
    for (const QByteArray& line : pdfsig.output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1String("- Signature Field Name:"))) {
            field = text.mid(23).trimmed();
        } else if (text.startsWith(QLatin1String("- Signature Validation:")) && !field.isEmpty()) {
            verdicts.insert(field, text.mid(23).trimmed());
        }
    }
    return verdicts;
}

QByteArray TestCertificates::signatureValue(const QByteArray& signature)
{
    CertificatesCms message = certificatesParse(signature);
    CMS_SignerInfo* signer = certificatesSigner(message.get());
    const ASN1_OCTET_STRING* value = signer ? CMS_SignerInfo_get0_signature(signer) : nullptr;
    // The value is part of message, which is freed on return, so its bytes are copied. Input that
    // can't be parsed gives an empty result.
    return value ? QByteArray(reinterpret_cast<const char*>(value->data), value->length) : QByteArray();
}

QByteArray TestCertificates::timestampToken(const QByteArray& signature)
{
    CertificatesCms message = certificatesParse(signature);
    CMS_SignerInfo* signer = certificatesSigner(message.get());
    const int index = signer ? CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1) : -1;
    if (index < 0) {
        return {};
    }
    // OpenSSL keeps a SEQUENCE value in its encoded form, tag and length included, so these bytes
    // are the token's complete DER.
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
    return QByteArray(reinterpret_cast<const char*>(value->value.sequence->data), value->value.sequence->length);
}

QByteArray TestCertificates::withTimestampToken(const QByteArray& signature, const QByteArray& token)
{
    CertificatesCms message = certificatesParse(signature);
    CMS_SignerInfo* signer = certificatesSigner(message.get());
    // The token is stored as it is, so it has to be a complete DER SEQUENCE, as timestampToken()
    // returns it. Unsigned attributes lie outside what the signer signed, so the signature value
    // stays valid whatever token is put in.
    if (!signer || CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                 token.constData(), int(token.size())) != 1) {
        return {};
    }
    unsigned char* data = nullptr;
    const int length = i2d_CMS_ContentInfo(message.get(), &data);
    const QByteArray der = length > 0 ? QByteArray(reinterpret_cast<const char*>(data), length) : QByteArray();
    OPENSSL_free(data);
    return der;
}
