#pragma once

#include "marks/PageMarksDraw.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The picture file of a watermark or background, read beside its caller: the
// file read through the checked reader, decoded and scaled down to
// PageMarks::maxPictureSide, its channels compressed. What the page marks
// need first, the picture's size and whether it has an alpha mask, comes
// once it is decoded; the compressed channels, which take the longest, come
// later, so that the caller can draw the pages meanwhile. The picture read
// last is kept, known by its file's bytes: the same picture again is neither
// decoded nor compressed again.
//
// Read on a thread of its own, or at once in the constructor when no thread
// can be had. The destructor lets the reading go: work not started is
// dropped, work under way (a compression) is waited for.
class PictureReading
{
public:
    explicit PictureReading(const QString& path);
    ~PictureReading();
    PictureReading(const PictureReading&) = delete;
    PictureReading& operator=(const PictureReading&) = delete;

    // Waits until the picture is decoded: its size in *size and whether it
    // has an alpha mask in *masked; false with the sentence in *error when it
    // cannot be read, is no picture or is empty.
    bool decoded(QSize* size, bool* masked, QString* error);
    // Waits until the picture is ready to embed; false with the sentence in
    // *error when it cannot be read or compressed.
    bool finished(PageMarks::Picture* out, QString* error);

private:
    enum class Stage { Reading, Decoded, Finished };

    void read();
    // Reads the picture into the members; empty, or the sentence.
    QString readPicture();
    void reach(Stage stage);
    bool waitFor(Stage stage, QString* error);

    QString m_path;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Stage m_stage = Stage::Reading; // under m_lock
    QString m_error;                // under m_lock; set before Finished
    QSize m_size;                   // set before Decoded
    bool m_masked = false;          // set before Decoded
    PageMarks::Picture m_picture;   // set before Finished
    std::atomic<bool> m_dropped{false};
    std::jthread m_thread; // last: joined before the rest goes
};
