// What the streaming tests share: a shown window with a receiver of the
// recording double opened, a folder for stream files, a catcher for modal
// boxes, and ways to act as the library does while a stop waits for its
// buffers.
#pragma once

#include "counter_bytes.h"
#include "kv_contract.h"
#include "window_fixture.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(kv::StreamDirection)

// The stream's two directions as the streaming tests' tables have them: a
// first column "direction", and each row named for its direction, "recording"
// or "playing", followed by what.
inline void addDirectionColumn() { QTest::addColumn<kv::StreamDirection>("direction"); }
inline QTestData &directionRow(kv::StreamDirection direction, const char *what = "")
{
    const QByteArray name = (direction == kv::StreamDirection::Record ? "recording" : "playing") + QByteArray(what);
    return QTest::newRow(name.constData()) << direction;
}

// The double every streaming test drives; the library is loaded, as the
// program loads it, before the first window exists.
TestDouble &streamDouble();

// count bytes that the seed decides.
QByteArray randomBytes(qsizetype count, quint32 seed);

QStringList repeated(const QString &line, int times);

// The part of a scope picture inside its bevels: what a trace replaces.
QImage scopeFace(const QImage &panel);
// The face that drawing bytes over panel gives.
QImage faceOfTrace(const QImage &panel, const QByteArray &bytes);

// Runs action once, inside the stop's wait, as soon as the window drains:
// the moment a library hands back the buffers it still holds.
class WhenDraining {
public:
    WhenDraining(const TMainForm &window, std::function<void()> action);
    bool done() const { return done_; }

private:
    QTimer poll_;
    bool done_ = false;
};

class StreamFixture {
public:
    static constexpr std::int32_t Handle = 7;

    // Resets the double, shows a window and opens radio Handle with a DSP.
    // The meter timer is stopped: its polls would mix with the stream's calls.
    StreamFixture();
    ~StreamFixture();
    StreamFixture(const StreamFixture &) = delete;
    StreamFixture &operator=(const StreamFixture &) = delete;

    QString path(const QString &name) const { return folder.filePath(name); }
    QByteArray fileContents(const QString &name) const;
    void writeFile(const QString &name, const QByteArray &content) const;

    // Names the stream file, makes the library give blockSize, and clicks
    // Record / Play; the calls made before the click are forgotten.
    void startRecording(std::int32_t blockSize, const QString &name = QStringLiteral("recording.raw"));
    void startPlaying(std::int32_t blockSize, const QByteArray &content,
                      const QString &name = QStringLiteral("playback.raw"));

    // Stops the stream, the library handing back all it holds while the stop
    // waits; recorded buffers come back with bytesRecorded.
    void stopReturningAll(std::int32_t bytesRecorded = 0);

    // Hands back batch buffers at a time until the end of the file has
    // stopped the playback; what is still out comes back while the stop
    // waits. False if the playback did not end.
    bool playToTheEnd(int batch = 1);

    // BufferLength of each dspOutWrite as the library saw it, in order.
    QList<int> lengthsHandedOverToPlay() const;

    // What the double was handed, oldest first.
    std::vector<DspBufferHeader *> heldHeaders() const;

    TestDouble &radio;
    QTemporaryDir folder;
    ModalBoxCatcher boxes;
    std::unique_ptr<TMainForm> window;
};
