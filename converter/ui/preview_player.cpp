#include "converter/ui/preview_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>

#include "platform/media.h"
#include "platform/qt/preview_images.h"
#include "platform/qt/wording.h"

namespace qivo {

namespace {

// How far ahead the decoder works: this much sound, or this many pictures, per batch and
// waiting to be played. A paused player has them and decodes nothing more.
constexpr double soundAhead = 1.0;
constexpr size_t picturesAhead = 4;
// Pictures are never held beyond this many, whatever the sound needs.
constexpr size_t picturesMost = 12;
// Pictures no larger than this on their longest side.
constexpr int pictureSide = 1920;

}  // namespace

// The decoder of one file; only the batch in flight touches it.
struct PlayerJob {
    std::string path;
    platform::SoundSpec sound;
    int pictureSide = 0;
    std::atomic<bool> closed{false};
    std::unique_ptr<platform::PlaybackDecoder> decoder;
};

// What one batch brought: values only.
struct PlayerBatch {
    quint64 generation = 0;
    bool opened = false;
    double duration = 0;
    bool hasSound = false;
    bool hasPicture = false;
    QString failure;
    QByteArray sound;
    double soundTime = 0;  // where its first sample lies in the file
    std::vector<std::pair<double, QImage>> pictures;
    bool ended = false;
};

namespace {

PlayerBatch decodeBatch(const std::shared_ptr<PlayerJob>& job, quint64 generation,
                        std::optional<double> seekTo) {
    PlayerBatch batch;
    batch.generation = generation;
    try {
        if (!job->decoder) {
            PlayerJob* owner = job.get();
            job->decoder = platform::media().openPlaybackDecoder(
                job->path, job->sound, job->pictureSide, [owner] { return owner->closed.load(); });
            batch.opened = true;
            batch.duration = job->decoder->duration();
            batch.hasSound = job->decoder->hasSound();
            batch.hasPicture = job->decoder->hasPicture();
        }
        platform::PlaybackDecoder& decoder = *job->decoder;
        if (seekTo)
            decoder.seek(*seekTo);
        if (!decoder.hasSound() && !decoder.hasPicture()) {
            batch.ended = true;  // nothing to decode: a clock plays it
            return batch;
        }
        const double bytesPerSecond = job->sound.rate * job->sound.channels * sizeof(short);
        while (!job->closed) {
            if ((decoder.hasSound() && batch.sound.size() >= soundAhead * bytesPerSecond) ||
                batch.pictures.size() >= picturesAhead)
                break;
            std::optional<platform::PlaybackChunk> chunk = decoder.next();
            if (!chunk) {
                batch.ended = true;
                break;
            }
            if (chunk->kind == platform::PlaybackChunk::Kind::sound) {
                if (batch.sound.isEmpty())
                    batch.soundTime = chunk->time;
                batch.sound.append(reinterpret_cast<const char*>(chunk->samples.data()),
                                   static_cast<qsizetype>(chunk->samples.size() * sizeof(short)));
            } else {
                batch.pictures.emplace_back(chunk->time, platform::imageOf(chunk->picture));
            }
        }
    } catch (const std::exception& error) {
        batch.failure = shownText(error.what());
    }
    return batch;
}

}  // namespace

PreviewPlayer::PreviewPlayer(QObject* parent) : QObject(parent) {
    connect(&m_ticks, &QTimer::timeout, this, &PreviewPlayer::tick);
}

PreviewPlayer::~PreviewPlayer() {
    close();
}

void PreviewPlayer::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    open();
}

void PreviewPlayer::setPictures(bool pictures) {
    if (pictures == m_pictures)
        return;
    m_pictures = pictures;
    Q_EMIT sourceChanged();
    open();
}

void PreviewPlayer::close() {
    // The batch in flight, if any, stops at its next read and frees the decoder on its thread.
    if (m_job)
        m_job->closed = true;
    m_job.reset();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    dropSink();
    m_ticks.stop();
}

void PreviewPlayer::open() {
    close();
    ++m_generation;
    m_ready = false;
    m_failure.clear();
    m_duration = 0;
    m_hasPicture = m_hasSound = false;
    m_playing = false;
    m_position = 0;
    m_picture = QImage();
    m_sound.clear();
    m_soundRead = 0;
    m_queue.clear();
    m_seekTo.reset();
    m_decoded = m_atEnd = false;
    m_showNext = true;
    if (m_source.isEmpty()) {
        Q_EMIT stateChanged();
        return;
    }

    // Sound as the output takes it; none at all without an output.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    m_silent = device.isNull();
    platform::SoundSpec sound{0, 0};
    if (!m_silent) {
        m_format = device.preferredFormat();
        m_format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(m_format)) {
            m_format.setSampleRate(48000);
            m_format.setChannelCount(2);
        }
        sound = {m_format.sampleRate(), m_format.channelCount()};
    }

    m_job = std::make_shared<PlayerJob>();
    m_job->path = m_source.toStdString();
    m_job->sound = sound;
    m_job->pictureSide = m_pictures ? pictureSide : 0;
    Q_EMIT stateChanged();
    Q_EMIT playingChanged();
    Q_EMIT positionChanged();
    Q_EMIT pictureChanged();
    request();
}

void PreviewPlayer::request() {
    if (m_watcher || !m_job)
        return;
    auto* watcher = new QFutureWatcher<PlayerBatch>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcher<PlayerBatch>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_watcher = nullptr;
        take(watcher->result());
    });
    const std::optional<double> seekTo = std::exchange(m_seekTo, std::nullopt);
    watcher->setFuture(QtConcurrent::run(decodeBatch, m_job, m_generation, seekTo));
}

bool PreviewPlayer::wantsMore() const {
    if (!m_job || m_decoded || !m_ready)
        return false;
    if (m_queue.size() >= picturesMost)
        return false;
    const double bytesPerSecond = m_format.bytesForDuration(1'000'000);
    const bool soundLow =
        m_hasSound && !m_silent && (m_sound.size() - m_soundRead) < soundAhead * bytesPerSecond;
    const bool picturesLow = m_hasPicture && m_queue.size() < picturesAhead;
    return soundLow || picturesLow;
}

void PreviewPlayer::take(const PlayerBatch& batch) {
    if (batch.generation != m_generation) {
        // Decoded for a place the player has since left.
        if (m_seekTo || wantsMore())
            request();
        return;
    }
    if (!batch.failure.isEmpty()) {
        m_failure = batch.failure;
        m_ready = false;
        close();
        setPlaying(false);
        Q_EMIT stateChanged();
        return;
    }
    if (batch.opened) {
        m_ready = true;
        m_duration = std::max(0.0, batch.duration);
        m_hasSound = batch.hasSound;
        m_hasPicture = batch.hasPicture;
        Q_EMIT stateChanged();
    }
    if (!batch.sound.isEmpty() && !m_silent) {
        if (m_soundRead >= m_sound.size()) {
            m_sound.clear();
            m_soundRead = 0;
        }
        m_sound.append(batch.sound);
    }
    for (const auto& [time, image] : batch.pictures)
        m_queue.push_back({time, image});
    m_decoded = batch.ended;

    if (m_showNext && !m_queue.empty()) {
        // The picture of the place just opened or sought, shown also while paused.
        m_showNext = false;
        m_picture = m_queue.front().image;
        m_queue.pop_front();
        Q_EMIT pictureChanged();
    }
    if (m_playing)
        tick();
    if (wantsMore())
        request();
}

void PreviewPlayer::play() {
    if (!m_ready || m_playing)
        return;
    if (m_atEnd)
        seek(0);
    m_atEnd = false;
    if (m_sink)
        m_sink->resume();
    m_clockStart = m_position;
    m_clock.start();
    setPlaying(true);
    m_ticks.start(m_hasPicture ? 10 : 50);
    tick();
}

void PreviewPlayer::pause() {
    if (!m_playing)
        return;
    setPosition(clock());
    if (m_sink)
        m_sink->suspend();
    m_ticks.stop();
    setPlaying(false);
}

void PreviewPlayer::seek(double seconds) {
    if (!m_ready)
        return;
    seconds = std::clamp(seconds, 0.0, m_duration > 0 ? m_duration : std::max(0.0, seconds));
    ++m_generation;
    m_seekTo = seconds;
    m_sound.clear();
    m_soundRead = 0;
    m_queue.clear();
    m_decoded = m_atEnd = false;
    m_showNext = true;
    // The sink holds sound of the old place; a new one starts with the first sound of the new.
    dropSink();
    m_clockStart = seconds;
    m_clock.start();
    setPosition(seconds);
    request();
}

double PreviewPlayer::clock() const {
    if (!m_playing)
        return m_position;
    if (m_hasSound && !m_silent)
        return m_sink ? m_sinkStart + static_cast<double>(m_sink->processedUSecs()) / 1e6
                      : m_position;  // waits for the first sound
    return m_clockStart + static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

void PreviewPlayer::tick() {
    if (!m_playing)
        return;
    feed();
    if (m_sink && (m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError))
        goSilent();
    const double now = clock();
    setPosition(m_duration > 0 ? std::min(now, m_duration) : now);
    showDue(now);

    // The sound is done once the sink has played all it was given (or its clock says so, for
    // an output that never reports running dry).
    const bool soundDone =
        !m_hasSound || m_silent ||
        (m_soundRead >= m_sound.size() && (!m_sink || m_sink->state() == QAudio::IdleState ||
                                           m_sink->bytesFree() >= m_sink->bufferSize() ||
                                           (m_duration > 0 && now >= m_duration - 0.02)));
    const bool clockDone = (m_hasSound && !m_silent) || m_duration <= 0 || now >= m_duration;
    if (m_decoded && m_queue.empty() && soundDone && clockDone) {
        // Played to the end: the button turns back to Play, and Play starts again.
        m_ticks.stop();
        dropSink();
        if (m_duration > 0)
            setPosition(m_duration);
        m_atEnd = true;
        setPlaying(false);
        return;
    }
    if (wantsMore())
        request();
}

void PreviewPlayer::feed() {
    if (!m_hasSound || m_silent || m_soundRead >= m_sound.size())
        return;
    if (!m_sink)
        startSink();
    if (!m_sinkInput)
        return;
    const qsizetype free = std::min<qsizetype>(m_sink->bytesFree(), m_sound.size() - m_soundRead);
    if (free <= 0)
        return;
    const qint64 written = m_sinkInput->write(m_sound.constData() + m_soundRead, free);
    if (written > 0)
        m_soundRead += written;
}

void PreviewPlayer::startSink() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        goSilent();
        return;
    }
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    m_sinkInput = m_sink->start();
    if (!m_sinkInput || m_sink->error() != QAudio::NoError) {
        goSilent();
        return;
    }
    // The sound waiting to be played starts where the player stands.
    m_sinkStart = m_position;
}

void PreviewPlayer::dropSink() {
    m_sinkInput = nullptr;
    m_sink.reset();
}

void PreviewPlayer::goSilent() {
    // The output failed: the clock goes on from here, without sound.
    const double now = m_playing && m_sink ? clock() : m_position;
    dropSink();
    m_silent = true;
    m_sound.clear();
    m_soundRead = 0;
    m_clockStart = now;
    m_clock.start();
    Q_EMIT stateChanged();
}

void PreviewPlayer::setPosition(double seconds) {
    if (seconds == m_position)
        return;
    m_position = seconds;
    Q_EMIT positionChanged();
}

void PreviewPlayer::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void PreviewPlayer::showDue(double time) {
    bool changed = false;
    while (!m_queue.empty() && m_queue.front().time <= time) {
        m_picture = m_queue.front().image;
        m_queue.pop_front();
        changed = true;
    }
    if (changed)
        Q_EMIT pictureChanged();
}

}  // namespace qivo
