#pragma once

// The previews' own player of a result's sound and pictures.
//
// Why not Qt Multimedia's player: on Linux, Qt 6.4 plays through GStreamer, and its setSource
// starts the new pipeline and seeks it at once from the main thread while the pipeline's
// streaming thread, still starting, calls back into the player for a lock the main thread
// holds. That deadlock froze the window when results were switched quickly, and a fresh player
// per file would only make it rarer: the very first setSource of every player does the same,
// and so may its teardown. So nothing of that back end is used. The file is decoded with
// FFmpeg (platform/media_playback.h) on a worker thread, one small batch at a time, and each
// batch comes back as plain values through a finished future; the sound goes to a QAudioSink
// and the pictures to a PreviewPicture. The main thread never waits for the worker, and a
// player torn down in any state only tells its last batch to stop and lets it go.
//
// Without a sound output (no device, or one that fails) the player still plays: a clock takes
// the place of the sound, and `silent` says so.

#include <QtQml/qqmlregistration.h>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;
template <typename T>
class QFutureWatcher;

namespace qivo {

struct PlayerJob;
struct PlayerBatch;

class PreviewPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The file to play (a path). Set once; a player is made for every file.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // Pictures are decoded (a video); otherwise only sound.
    Q_PROPERTY(bool pictures READ pictures WRITE setPictures NOTIFY sourceChanged)
    // The file is open: duration known, controls can be shown.
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    // Why the file cannot be played (one sentence), or empty.
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY stateChanged)
    // Plays without sound: there is no sound output.
    Q_PROPERTY(bool silent READ silent NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Seconds from the start of the file.
    Q_PROPERTY(double position READ position NOTIFY positionChanged)

public:
    explicit PreviewPlayer(QObject* parent = nullptr);
    ~PreviewPlayer() override;

    QString source() const { return m_source; }
    void setSource(const QString& source);
    bool pictures() const { return m_pictures; }
    void setPictures(bool pictures);
    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }
    double duration() const { return m_duration; }
    bool hasPicture() const { return m_hasPicture; }
    bool silent() const { return m_silent; }
    bool playing() const { return m_playing; }
    double position() const { return m_position; }

    // The picture due now (null before the first).
    QImage picture() const { return m_picture; }

    // At the end of the file, play starts again from the beginning.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(double seconds);

Q_SIGNALS:
    void sourceChanged();
    void stateChanged();
    void playingChanged();
    void positionChanged();
    void pictureChanged();

private:
    struct Picture {
        double time;
        QImage image;
    };

    void open();
    void request();
    void take(const PlayerBatch& batch);
    void tick();
    void feed();
    bool wantsMore() const;
    double clock() const;
    void setPosition(double seconds);
    void setPlaying(bool playing);
    void showDue(double time);
    void startSink();
    void dropSink();
    void goSilent();
    void close();

    QString m_source;
    bool m_pictures = false;
    bool m_ready = false;
    QString m_failure;
    double m_duration = 0;
    bool m_hasPicture = false;
    bool m_hasSound = false;
    bool m_silent = false;
    bool m_playing = false;
    double m_position = 0;
    QImage m_picture;

    // The decoder and the batch it works on; a new generation makes older batches stale.
    std::shared_ptr<PlayerJob> m_job;
    QFutureWatcher<PlayerBatch>* m_watcher = nullptr;
    quint64 m_generation = 0;
    std::optional<double> m_seekTo;
    bool m_decoded = false;   // the decoder reached the end of the file
    bool m_atEnd = false;     // played to the end
    bool m_showNext = false;  // the next picture decoded is shown at once (after a seek)

    // What is decoded and not yet played.
    QByteArray m_sound;
    qsizetype m_soundRead = 0;
    std::deque<Picture> m_queue;

    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_sinkInput = nullptr;
    double m_sinkStart = 0;  // where the sink's first sample lies in the file

    // The clock without sound.
    QElapsedTimer m_clock;
    double m_clockStart = 0;

    // Runs only while playing.
    QTimer m_ticks;
};

}  // namespace qivo
