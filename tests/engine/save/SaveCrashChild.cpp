// The child process of the save crash test: opens the document named by the
// first argument (one that reads only by repairs, so that it is written
// whole), turns its first page and saves it over itself. It counts the save's steps
// (every block written, every file checked, moved or reopened) and at the
// step numbered by the second argument says so on standard output and waits
// there until the parent kills it. 0 runs the save to its end.
//
// Output lines: "step <n> <name>" for every step but a block, "moving
// <sha-256>" with the contents of each file about to be moved over another,
// "stop <n> <name>" where it waits, "done <steps> ok|failed <message>".

#include "PdfEngine.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<long> childSteps{0};
long childStopAt = 0;

void childSay(const QByteArray& text)
{
    const QByteArray line = text + '\n';
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written <= 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

void childStep(const char* step, const QString& path)
{
    const bool block = std::strcmp(step, "block") == 0;
    if (std::strcmp(step, "replacing") == 0) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly)) {
            hash.addData(&file);
        }
        childSay("moving " + hash.result().toHex());
    }
    const long n = ++childSteps;
    if (!block) {
        childSay("step " + QByteArray::number(n) + ' ' + step);
    }
    if (n == childStopAt) {
        childSay("stop " + QByteArray::number(n) + ' ' + step);
        // Waits for the kill; a parent that goes away without killing closes
        // the pipe, and the child ends without finishing the save.
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        ::_exit(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    childStopAt = std::atol(argv[2]);
    PdfEngine::setSaveStepHook(&childStep);
    PdfEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        childSay("done 0 failed " + info.error.toUtf8());
        return 2;
    }
    // The file reads only by repairs: it is written whole.
    if (!engine.rotatePages(info.docId, {0}, 1).ok) {
        childSay("done 0 failed edit");
        return 2;
    }
    const PdfEngine::EditResult result = engine.save(info.docId, path, false);
    childSay("done " + QByteArray::number(childSteps.load()) + (result.ok ? " ok " : " failed ") +
             result.message.toUtf8());
    return result.ok ? 0 : 1;
}
