// QpdfTools: the files attached to a document through its /EmbeddedFiles name tree.
#include "attachments/QpdfToolsAttachments.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

// Attached files are read without inflating them: a small document can name
// one long text for thousands of files, or attach a stream that inflates to
// gigabytes. Names and descriptions are capped as bookmark titles are, the
// listing as a whole has a budget, a size is what the document declares, and
// contents are inflated as a stream that stops at the caller's limit.

namespace {

// The name tree is read to this depth, as PDFium reads it.
constexpr int attachmentsMaxDepth = 32;
// Tree nodes visited at most; with the cycle check this bounds the walk of a
// tree whose /Kids arrays are long or shared.
constexpr int attachmentsMaxNodes = 100000;
// A name or description of more UTF-16 code units comes back empty, as a
// bookmark title does; its bytes in the file are looked at only when they can
// hold at most this many (a byte-order mark aside).
constexpr qsizetype attachmentsMaxTextUnits = 2047;
constexpr std::size_t attachmentsMaxTextBytes = 2 * attachmentsMaxTextUnits + 3;
// Code units of names and descriptions one listing keeps in all; past it the
// texts of later files come back empty. Some 32 MiB.
constexpr qint64 attachmentsListTextBudget = 16 * 1024 * 1024;

// Calls visit with each value of the name tree in order until it returns
// false. A node with /Names is a leaf (its /Kids are not read), as in PDFium.
class AttachmentsWalk
{
public:
    // visit(key, file specification) is called for each entry in the tree's
    // order until it returns false.
    explicit AttachmentsWalk(std::function<bool(QPDFObjectHandle, QPDFObjectHandle)> visit)
        : m_visit(std::move(visit))
    {
    }

    void run(QPDF& qpdf)
    {
        QPDFObjectHandle names = qpdf.getRoot().getKey("/Names");
        if (names.isDictionary()) {
            node(names.getKey("/EmbeddedFiles"), 0);
        }
    }

private:
    void node(QPDFObjectHandle dict, int depth)
    {
        if (m_stopped || depth > attachmentsMaxDepth || !dict.isDictionary() || ++m_nodes > attachmentsMaxNodes) {
            return;
        }
        if (dict.isIndirect() && !m_seen.insert(dict.getObjGen()).second) {
            return;
        }
        QPDFObjectHandle names = dict.getKey("/Names");
        if (names.isArray()) {
            const int count = names.getArrayNItems();
            for (int i = 1; i < count && !m_stopped; i += 2) {
                m_stopped = !m_visit(names.getArrayItem(i - 1), names.getArrayItem(i));
            }
            return;
        }
        QPDFObjectHandle kids = dict.getKey("/Kids");
        if (kids.isArray()) {
            const int count = kids.getArrayNItems();
            for (int i = 0; i < count && !m_stopped && m_nodes <= attachmentsMaxNodes; ++i) {
                node(kids.getArrayItem(i), depth + 1);
            }
        }
    }

    std::function<bool(QPDFObjectHandle, QPDFObjectHandle)> m_visit;
    std::set<QPDFObjGen> m_seen;
    int m_nodes = 0;
    bool m_stopped = false;
};

// The texts of one listing: capped one by one and in all. A text object that
// many files share is decoded once.
class AttachmentsTexts
{
public:
    QString read(QPDFObjectHandle object)
    {
        if (!object.isString()) {
            return {};
        }
        const bool shared = object.isIndirect();
        if (shared) {
            const auto it = m_decoded.find(object.getObjGen());
            if (it != m_decoded.end()) {
                return charge(it->second);
            }
        }
        QString text;
        const std::string raw = object.getStringValue();
        if (raw.size() <= attachmentsMaxTextBytes) {
            text = QpdfTools::decodeText(QByteArray::fromStdString(raw));
            if (text.size() > attachmentsMaxTextUnits) {
                text.clear();
            }
        }
        if (shared) {
            m_decoded.emplace(object.getObjGen(), text);
        }
        return charge(text);
    }

private:
    QString charge(const QString& text)
    {
        if (text.isEmpty() || m_units + text.size() > attachmentsListTextBudget) {
            return {};
        }
        m_units += text.size();
        return text;
    }

    std::map<QPDFObjGen, QString> m_decoded;
    qint64 m_units = 0;
};

// The embedded file stream of a /Filespec dictionary, or a null handle.
QPDFObjectHandle attachmentsFileStream(QPDFObjectHandle spec)
{
    if (!spec.isDictionary()) {
        return QPDFObjectHandle();
    }
    QPDFObjectHandle files = spec.getKey("/EF");
    if (!files.isDictionary()) {
        return QPDFObjectHandle();
    }
    for (const char* key : {"/F", "/UF", "/DOS", "/Mac", "/Unix"}) {
        QPDFObjectHandle stream = files.getKey(key);
        if (stream.isStream()) {
            return stream;
        }
    }
    return QPDFObjectHandle();
}

// The non-negative integer under key, or -1.
qint64 attachmentsCount(QPDFObjectHandle dict, const char* key)
{
    if (!dict.isDictionary()) {
        return -1;
    }
    QPDFObjectHandle value = dict.getKey(key);
    long long number = 0;
    if (!value.isInteger() || !value.getValueAsInt(number) || number < 0) {
        return -1;
    }
    return qint64(number);
}

// The key and file specification object an entry is found again by.
void attachmentsIdentify(QPDFObjectHandle key, QPDFObjectHandle spec, AttachmentInfo* info)
{
    if (key.isString()) {
        const std::string bytes = key.getStringValue();
        info->key = QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    if (spec.isIndirect()) {
        info->object = spec.getObjectID();
        info->generation = spec.getGeneration();
    }
}

// Counts what flows through it, keeps it in *out when given, and stops the
// stream by throwing once more than the limit came.
class AttachmentsSink : public Pipeline
{
public:
    AttachmentsSink(qint64 maxBytes, QByteArray* out, const JobWatch& watch)
        : Pipeline("attachment", nullptr)
        , m_max(maxBytes)
        , m_out(out)
        , m_watch(watch)
    {
    }

    void write(unsigned char const* data, size_t len) override
    {
        // Thrown, like the limit below, to end the inflating at once.
        if (m_watch.stopped()) {
            m_stopped = true;
            throw std::runtime_error("stopped");
        }
        if (qint64(len) > m_max - m_total) {
            m_tooLarge = true;
            throw std::length_error("the attached file is larger than the limit");
        }
        m_total += qint64(len);
        if (m_out) {
            m_out->append(reinterpret_cast<const char*>(data), qsizetype(len));
        }
    }
    void finish() override {}

    qint64 total() const { return m_total; }
    bool isTooLarge() const { return m_tooLarge; }
    bool isStopped() const { return m_stopped; }

private:
    qint64 m_max;
    QByteArray* m_out;
    const JobWatch& m_watch;
    qint64 m_total = 0;
    bool m_tooLarge = false;
    bool m_stopped = false;
};

} // namespace

QList<AttachmentInfo> QpdfTools::listAttachments(QPDF& qpdf, int maxCount)
{
    QList<AttachmentInfo> list;
    AttachmentsTexts texts;
    AttachmentsWalk walk([&](QPDFObjectHandle key, QPDFObjectHandle spec) {
        if (list.size() >= maxCount) {
            return false;
        }
        AttachmentInfo info;
        attachmentsIdentify(key, spec, &info);
        if (spec.isString()) {
            info.name = texts.read(spec);
        } else if (spec.isDictionary()) {
            for (const char* key : {"/UF", "/F", "/Unix", "/Mac", "/DOS"}) {
                QPDFObjectHandle name = spec.getKey(key);
                if (name.isString()) {
                    info.name = texts.read(name);
                    break;
                }
            }
            info.description = texts.read(spec.getKey("/Desc"));
            QPDFObjectHandle stream = attachmentsFileStream(spec);
            if (stream.isStream()) {
                QPDFObjectHandle dict = stream.getDict();
                info.size = attachmentsCount(dict.getKey("/Params"), "/Size");
                if (info.size < 0) {
                    info.size = attachmentsCount(dict, "/Length");
                }
            }
        }
        list.append(std::move(info));
        return true;
    });
    walk.run(qpdf);
    return list;
}

QpdfTools::AttachmentRead QpdfTools::readAttachment(QPDF& qpdf, const AttachmentInfo& which, qint64 maxBytes,
                                                    QByteArray* out, const JobWatch& watch)
{
    out->clear();
    QPDFObjectHandle stream;
    AttachmentsWalk walk([&](QPDFObjectHandle key, QPDFObjectHandle spec) {
        AttachmentInfo entry;
        attachmentsIdentify(key, spec, &entry);
        if (entry.key != which.key || entry.object != which.object || entry.generation != which.generation) {
            return true;
        }
        stream = attachmentsFileStream(spec);
        return false;
    });
    walk.run(qpdf);
    return readFileStream(stream, maxBytes, out, watch);
}

QpdfTools::AttachmentRead QpdfTools::readFileSpec(QPDFObjectHandle fileSpec, qint64 maxBytes, QByteArray* out,
                                                  const JobWatch& watch)
{
    return readFileStream(attachmentsFileStream(fileSpec), maxBytes, out, watch);
}

QpdfTools::AttachmentRead QpdfTools::readFileStream(QPDFObjectHandle stream, qint64 maxBytes, QByteArray* out,
                                                    const JobWatch& watch)
{
    out->clear();
    if (!stream.isStream()) {
        return AttachmentRead::None;
    }
    if (maxBytes < 0) {
        return AttachmentRead::TooLarge;
    }
    // A first pass only counts, so that what is kept is allocated once and a
    // stream past the limit is never held.
    AttachmentsSink counter(maxBytes, nullptr, watch);
    const bool counted = stream.pipeStreamData(&counter, 0, qpdf_dl_specialized, true);
    if (counter.isStopped()) {
        return AttachmentRead::Stopped;
    }
    if (counter.isTooLarge()) {
        return AttachmentRead::TooLarge;
    }
    if (!counted) {
        return AttachmentRead::Unreadable;
    }
    if (counter.total() == 0) {
        return AttachmentRead::None;
    }
    out->reserve(qsizetype(counter.total()));
    AttachmentsSink keeper(counter.total(), out, watch);
    if (!stream.pipeStreamData(&keeper, 0, qpdf_dl_specialized, true) || keeper.total() != counter.total()) {
        out->clear();
        return keeper.isStopped() ? AttachmentRead::Stopped : AttachmentRead::Unreadable;
    }
    return AttachmentRead::Ok;
}
