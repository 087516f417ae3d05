#include "tools/klavox/outputs/video_writer.h"

#include "tools/klavox/outputs/yuv_conversion.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// What each container holds.
struct ContainerCodecs {
    VideoContainer container;
    std::string_view extension;
    const char* muxer;
    const char* videoEncoder;
    AVPixelFormat pixelFormat;
    const char* soundEncoder;
    int soundRate;
    int64_t soundBitRate;  // 0: not a compressing codec
    CrfRange crf;
    int crfForQuality[3];  // low, medium, high
    // Whether the container keeps how long each picture is shown. Matroska keeps when each
    // begins: a picture lasts until the next, and the last one a frame period.
    bool keepsDurations;
};

constexpr ContainerCodecs kContainers[] = {
    {VideoContainer::Mp4,
     ".mp4",
     "mp4",
     "libx264",
     AV_PIX_FMT_YUV420P,
     "aac",
     kVideoSampleRate,
     192000,
     {0, 51},
     {27, 23, 19},
     true},
    {VideoContainer::WebM,
     ".webm",
     "webm",
     "libvpx-vp9",
     AV_PIX_FMT_YUV420P,
     "libopus",
     48000,
     128000,
     {0, 63},
     {40, 33, 24},
     false},
    {VideoContainer::Matroska,
     ".mkv",
     "matroska",
     "ffv1",
     AV_PIX_FMT_0RGB32,
     "pcm_s16le",
     kVideoSampleRate,
     0,
     {0, 0},
     {0, 0, 0},
     false},
};

const ContainerCodecs& CodecsOf(VideoContainer container) {
    for (const ContainerCodecs& c : kContainers) {
        if (c.container == container)
            return c;
    }
    return kContainers[0];
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// yuv420p halves the chroma both ways, so its sides must be even.
bool NeedsEvenSides(VideoContainer container) {
    return CodecsOf(container).pixelFormat == AV_PIX_FMT_YUV420P;
}

// Pixels compared at once when looking for the first or last difference of two rows.
constexpr int32_t kCompareRun = 16;

// The first x where rows a and b of n pixels differ; n when they are the same.
int32_t FirstDifference(const uint32_t* a, const uint32_t* b, int32_t n) {
    int32_t x = 0;
    while (x + kCompareRun <= n && std::memcmp(a + x, b + x, kCompareRun * sizeof(uint32_t)) == 0)
        x += kCompareRun;
    while (x < n && a[x] == b[x])
        ++x;
    return x;
}

// The last x where rows a and b of n pixels differ, for rows that differ.
int32_t LastDifference(const uint32_t* a, const uint32_t* b, int32_t n) {
    int32_t x = n;
    while (x - kCompareRun >= 0 && std::memcmp(a + x - kCompareRun, b + x - kCompareRun,
                                               kCompareRun * sizeof(uint32_t)) == 0) {
        x -= kCompareRun;
    }
    while (a[x - 1] == b[x - 1])
        --x;
    return x - 1;
}

}  // namespace

std::optional<VideoContainer> VideoContainerForPath(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string extension(path.substr(dot));
    for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const ContainerCodecs& c : kContainers) {
        if (c.extension == extension)
            return c.container;
    }
    return std::nullopt;
}

std::string_view VideoContainerExtension(VideoContainer container) {
    return CodecsOf(container).extension;
}

CrfRange VideoCrfRange(VideoContainer container) {
    return CodecsOf(container).crf;
}

int VideoCrfFor(VideoContainer container, VideoQuality quality) {
    return CodecsOf(container).crfForQuality[static_cast<int>(quality)];
}

std::string_view VideoEncoderName(VideoContainer container) {
    return CodecsOf(container).videoEncoder;
}

std::vector<VideoEncoderOption> VideoEncoderOptions(VideoContainer container, int crf,
                                                    int32_t framesPerSecond) {
    const std::string keyframes = std::to_string(5 * framesPerSecond);
    std::vector<VideoEncoderOption> o = {
        {"threads", std::to_string(kVideoEncoderThreads)},
        {"flags", "+bitexact"},
    };
    switch (container) {
        case VideoContainer::Mp4:
            // Drawn pictures move by whole pixels and have flat colours with sharp edges:
            // motion is searched to the whole pixel only (subme 0) and edges are not smoothed
            // by the deblocking filter, which takes a third of the encoder's work off for
            // files a little larger at the same rate factor (the qualities' rate factors are
            // chosen for that).
            o.insert(o.end(), {{"g", keyframes},
                               {"preset", "veryfast"},
                               {"tune", "animation"},
                               {"bf", "0"},
                               {"weightp", "none"},
                               {"rc-lookahead", "5"},
                               {"x264-params", "subme=0:no-deblock=1"},
                               {"crf", std::to_string(crf)}});
            break;
        case VideoContainer::WebM:
            o.insert(o.end(), {{"g", keyframes},
                               {"b", "0"},  // constant quality
                               {"crf", std::to_string(crf)},
                               {"deadline", "realtime"},
                               {"cpu-used", "6"},
                               {"row-mt", "1"},
                               {"tile-columns", "1"}});
            break;
        case VideoContainer::Matroska:
            // Every frame stands alone, as archives want; slices let the threads share a frame,
            // and twelve of them share it evenly however the picture's detail lies (with four,
            // one thread waited for the other a fifth of the time), for 0.4 % more bytes.
            o.insert(o.end(), {{"g", "1"}, {"level", "3"}, {"slicecrc", "1"}, {"slices", "12"}});
            break;
    }
    return o;
}

int32_t VideoEncodedSide(VideoContainer container, int32_t side, int32_t scale) {
    const int32_t scaled = side * scale;
    return NeedsEvenSides(container) ? scaled + (scaled & 1) : scaled;
}

struct VideoWriter::State {
    VideoSettings settings;
    const ContainerCodecs* codecs = nullptr;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;
    RgbToYuv420 toYuv;  // for yuv420p codecs
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    int32_t encodedWidth = 0;
    int32_t encodedHeight = 0;
    // The frame enlarged and padded, as 0x00RRGGBB pixels of the encoded size.
    std::vector<uint32_t> canvas;
    // The frame before, as it came: only its changed rows are enlarged and converted again.
    std::vector<uint32_t> previous;
    int64_t framesAdded = 0;
    int64_t samplesSent = 0;  // at the codec's rate
    // The picture in `picture` waits for the next frame that differs from it, so that it is
    // sent once, shown for as many frame periods as it stayed the same.
    bool pending = false;
    int64_t pendingPts = 0;
    int64_t pendingPeriods = 0;
    // Each picture sent and not yet out of the encoder, by its pts: the periods it is shown.
    std::map<int64_t, int64_t> periodsByPts;

    // The sound is encoded on a thread of its own, one block behind the caller: AddSound hands
    // its samples over and writes the packets of the block before, so that the sound encoder
    // works while the pictures are converted and encoded, and every packet reaches the file at
    // the same point of the calls on every run. Only the caller's thread writes the file.
    std::thread soundThread;
    std::mutex soundLock;
    std::condition_variable soundChanged;
    std::vector<int16_t> soundBlock;  // handed over, under the lock
    std::vector<int16_t> soundWork;   // the sound thread's, being encoded
    bool soundBusy = false;           // a block handed over and not yet encoded
    bool soundStop = false;
    std::string soundError;           // why the sound thread failed; empty while it has not
    std::vector<AVPacket*> soundOut;  // encoded, not yet written, under the lock
    AVPacket* soundPacket = nullptr;  // what the sound encoder gives out

    ~State() {
        StopSoundThread();
        for (AVPacket*& p : soundOut)
            av_packet_free(&p);
        av_packet_free(&soundPacket);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        av_frame_free(&picture);
        av_frame_free(&samples);
        av_packet_free(&packet);
        swr_free(&resampler);
        if (fifo != nullptr)
            av_audio_fifo_free(fifo);
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool Fail(const std::string& what, int code, std::string& error) {
        error = code != 0 ? what + ": " + AvError(code) : what;
        return false;
    }

    // Sends `frame` (nullptr: the end) to `codec` and writes every packet that comes out; the
    // sound's are kept in soundOut for the caller's thread to write.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
        AVPacket* packet = codec == sound ? soundPacket : this->packet;
        int r = avcodec_send_frame(codec, frame);
        if (r < 0)
            return Fail(std::string("the ") + codec->codec->name + " encoder refused a frame", r,
                        error);
        for (;;) {
            r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return Fail(std::string("the ") + codec->codec->name + " encoder failed", r, error);
            if (codec == sound) {
                AVPacket* kept = av_packet_alloc();
                if (kept == nullptr)
                    return Fail("out of memory", 0, error);
                av_packet_move_ref(kept, packet);
                av_packet_rescale_ts(kept, codec->time_base, stream->time_base);
                kept->stream_index = stream->index;
                const std::lock_guard lock(soundLock);
                soundOut.push_back(kept);
                continue;
            }
            if (codec == video) {
                const auto shown = periodsByPts.find(packet->pts);
                if (shown != periodsByPts.end()) {
                    packet->duration = shown->second;
                    periodsByPts.erase(shown);
                } else if (packet->duration == 0) {
                    packet->duration = 1;
                }
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);
            if (r < 0)
                return Fail("cannot write", r, error);
        }
    }

    // Sends the waiting picture, if any, to the video encoder.
    bool SendPending(std::string& error) {
        if (!pending)
            return true;
        pending = false;
        picture->pts = pendingPts;
        periodsByPts[pendingPts] = pendingPeriods;
        return Encode(video, videoStream, picture, error);
    }

    bool OpenVideo(std::string& error) {
        const AVCodec* codec = avcodec_find_encoder_by_name(codecs->videoEncoder);
        if (codec == nullptr)
            return Fail(std::string("this ffmpeg has no ") + codecs->videoEncoder + " encoder", 0,
                        error);
        video = avcodec_alloc_context3(codec);
        if (video == nullptr)
            return Fail("out of memory", 0, error);
        const int fps = settings.framesPerSecond;
        video->width = encodedWidth;
        video->height = encodedHeight;
        video->time_base = AVRational{1, fps};
        video->framerate = AVRational{fps, 1};
        video->sample_aspect_ratio = AVRational{1, 1};
        video->pix_fmt = codecs->pixelFormat;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        for (const VideoEncoderOption& o :
             VideoEncoderOptions(settings.container, settings.crf, fps)) {
            av_dict_set(&options, o.name.c_str(), o.value.c_str(), 0);
        }
        if (codecs->pixelFormat == AV_PIX_FMT_YUV420P) {
            // RGB turned into limited-range BT.601 YUV, from sRGB pixels.
            video->color_range = AVCOL_RANGE_MPEG;
            video->colorspace = AVCOL_SPC_SMPTE170M;
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_IEC61966_2_1;
        }
        const int r = avcodec_open2(video, codec, &options);
        av_dict_free(&options);
        if (r < 0)
            return Fail(std::string("cannot start the ") + codecs->videoEncoder + " encoder", r,
                        error);
        videoStream = avformat_new_stream(format, nullptr);
        if (videoStream == nullptr)
            return Fail("out of memory", 0, error);
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        videoStream->r_frame_rate = video->framerate;
        videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
        if (avcodec_parameters_from_context(videoStream->codecpar, video) < 0)
            return Fail("out of memory", 0, error);

        picture = av_frame_alloc();
        if (picture == nullptr)
            return Fail("out of memory", 0, error);
        picture->format = video->pix_fmt;
        picture->width = encodedWidth;
        picture->height = encodedHeight;
        if (const int got = av_frame_get_buffer(picture, 0); got < 0)
            return Fail("out of memory", got, error);
        if (codecs->pixelFormat == AV_PIX_FMT_YUV420P &&
            !toYuv.Open(encodedWidth, encodedHeight, error)) {
            return false;
        }
        return true;
    }

    bool OpenSound(std::string& error) {
        const AVCodec* codec = avcodec_find_encoder_by_name(codecs->soundEncoder);
        if (codec == nullptr)
            return Fail(std::string("this ffmpeg has no ") + codecs->soundEncoder + " encoder", 0,
                        error);
        sound = avcodec_alloc_context3(codec);
        if (sound == nullptr)
            return Fail("out of memory", 0, error);
        const AVSampleFormat sampleFormat =
            settings.container == VideoContainer::Mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        sound->sample_fmt = sampleFormat;
        sound->sample_rate = codecs->soundRate;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->bit_rate = codecs->soundBitRate;
        sound->time_base = AVRational{1, codecs->soundRate};
        sound->thread_count = 1;
        sound->flags |= AV_CODEC_FLAG_BITEXACT;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(sound, codec, nullptr);
        if (r < 0)
            return Fail(std::string("cannot start the ") + codecs->soundEncoder + " encoder", r,
                        error);
        soundStream = avformat_new_stream(format, nullptr);
        if (soundStream == nullptr)
            return Fail("out of memory", 0, error);
        soundStream->time_base = sound->time_base;
        if (avcodec_parameters_from_context(soundStream->codecpar, sound) < 0)
            return Fail("out of memory", 0, error);

        AVChannelLayout stereo{};
        av_channel_layout_default(&stereo, 2);
        r = swr_alloc_set_opts2(&resampler, &sound->ch_layout, sampleFormat, sound->sample_rate,
                                &stereo, AV_SAMPLE_FMT_S16, kVideoSampleRate, 0, nullptr);
        av_channel_layout_uninit(&stereo);
        if (r < 0 || swr_init(resampler) < 0)
            return Fail("cannot convert the sound for the encoder", r, error);
        fifo = av_audio_fifo_alloc(sampleFormat, 2, 8192);
        samples = av_frame_alloc();
        if (fifo == nullptr || samples == nullptr)
            return Fail("out of memory", 0, error);
        return true;
    }

    // The sound thread: encodes each block handed over until told to stop.
    void SoundLoop() {
        std::unique_lock lock(soundLock);
        for (;;) {
            soundChanged.wait(lock, [&] { return soundBusy || soundStop; });
            if (soundStop)
                return;
            soundWork.swap(soundBlock);
            lock.unlock();
            std::string error;
            const size_t frames = soundWork.size() / 2;
            for (size_t at = 0; at < frames && error.empty();) {
                const int n = static_cast<int>(std::min<size_t>(frames - at, 1 << 16));
                if (Resample(soundWork.data() + at * 2, n, error))
                    EncodeQueuedSound(false, error);
                at += static_cast<size_t>(n);
            }
            lock.lock();
            if (soundError.empty())
                soundError = error;
            soundBusy = false;
            soundChanged.notify_all();
        }
    }

    bool StartSoundThread(std::string& error) {
        soundPacket = av_packet_alloc();
        if (soundPacket == nullptr)
            return Fail("out of memory", 0, error);
        try {
            soundThread = std::thread([this] { SoundLoop(); });
        } catch (const std::system_error&) {
            return Fail("cannot start a thread for the sound", 0, error);
        }
        return true;
    }

    // Ends the sound thread; a block handed over and not yet begun is left.
    void StopSoundThread() {
        if (!soundThread.joinable())
            return;
        {
            const std::lock_guard lock(soundLock);
            soundStop = true;
        }
        soundChanged.notify_all();
        soundThread.join();
    }

    // Writes the sound packets encoded so far, in their order.
    bool WriteSoundPackets(std::string& error) {
        std::vector<AVPacket*> out;
        {
            const std::lock_guard lock(soundLock);
            out.swap(soundOut);
        }
        int r = 0;
        for (AVPacket*& p : out) {
            if (r >= 0)
                r = av_interleaved_write_frame(format, p);
            av_packet_free(&p);
        }
        return r >= 0 || Fail("cannot write", r, error);
    }

    // Waits until the sound thread has encoded what it was given and writes its packets.
    bool WaitForSound(std::string& error) {
        {
            std::unique_lock lock(soundLock);
            soundChanged.wait(lock, [&] { return !soundBusy; });
            if (!soundError.empty()) {
                error = soundError;
                return false;
            }
        }
        return WriteSoundPackets(error);
    }

    // Samples per frame given to the sound encoder; PCM takes any number.
    int SoundChunk() const { return sound->frame_size > 0 ? sound->frame_size : 1024; }

    // Encodes whole chunks from the queue; with `end`, the rest as a shorter last one.
    bool EncodeQueuedSound(bool end, std::string& error) {
        const int chunk = SoundChunk();
        while (av_audio_fifo_size(fifo) >= chunk || (end && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(chunk, av_audio_fifo_size(fifo));
            av_frame_unref(samples);
            samples->format = sound->sample_fmt;
            samples->sample_rate = sound->sample_rate;
            samples->nb_samples = n;
            if (av_channel_layout_copy(&samples->ch_layout, &sound->ch_layout) < 0 ||
                av_frame_get_buffer(samples, 0) < 0) {
                return Fail("out of memory", 0, error);
            }
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(samples->data), n) != n)
                return Fail("the sound queue lost samples", 0, error);
            samples->pts = samplesSent;
            samplesSent += n;
            if (!Encode(sound, soundStream, samples, error))
                return false;
        }
        return true;
    }

    // Converts `count` input frames (nullptr: what the resampler still holds) into the queue.
    bool Resample(const int16_t* input, int count, std::string& error) {
        const int room = swr_get_out_samples(resampler, count);
        if (room < 0)
            return Fail("cannot convert the sound", room, error);
        if (room == 0)
            return true;
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, 2, room, sound->sample_fmt, 0) <
            0) {
            return Fail("out of memory", 0, error);
        }
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input)};
        const int got = swr_convert(resampler, planes, room, input != nullptr ? in : nullptr,
                                    input != nullptr ? count : 0);
        const bool queued =
            got >= 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got) == got;
        av_freep(&planes[0]);
        av_freep(&planes);
        if (got < 0)
            return Fail("cannot convert the sound", got, error);
        if (!queued)
            return Fail("out of memory", 0, error);
        return true;
    }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(const std::string& path, const VideoSettings& settings, std::string& error) {
    // ffmpeg's own chatter (encoder statistics, banners) stays off the user's terminal; what
    // fails reaches the user through `error`.
    av_log_set_level(AV_LOG_ERROR);
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.settings = settings;
    s.codecs = &CodecsOf(settings.container);
    if (settings.width < 1 || settings.height < 1 || settings.scale < 1 ||
        settings.framesPerSecond < 1) {
        return s.Fail("the picture has no size", 0, error);
    }
    s.encodedWidth = VideoEncodedSide(settings.container, settings.width, settings.scale);
    s.encodedHeight = VideoEncodedSide(settings.container, settings.height, settings.scale);
    if (s.encodedWidth > kMaxVideoSide || s.encodedHeight > kMaxVideoSide)
        return s.Fail("the picture is larger than " + std::to_string(kMaxVideoSide) + " pixels", 0,
                      error);
    s.canvas.assign(static_cast<size_t>(s.encodedWidth) * s.encodedHeight,
                    settings.padColour & 0xFFFFFF);

    int r = avformat_alloc_output_context2(&s.format, nullptr, s.codecs->muxer, path.c_str());
    if (r < 0 || s.format == nullptr)
        return s.Fail(std::string("cannot write ") + s.codecs->muxer + " files", r, error);
    s.format->flags |= AVFMT_FLAG_BITEXACT;
    s.packet = av_packet_alloc();
    if (s.packet == nullptr)
        return s.Fail("out of memory", 0, error);
    if (!s.OpenVideo(error) ||
        (settings.sound && (!s.OpenSound(error) || !s.StartSoundThread(error)))) {
        return false;
    }

    r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        error = AvError(r);
        return false;
    }
    AVDictionary* options = nullptr;
    if (settings.container == VideoContainer::Mp4)
        av_dict_set(&options, "movflags", "+faststart", 0);  // playable while it downloads
    r = avformat_write_header(s.format, &options);
    av_dict_free(&options);
    if (r < 0)
        return s.Fail("cannot write the header", r, error);
    s.headerWritten = true;
    return true;
}

bool VideoWriter::AddFrame(std::span<const uint32_t> rgb, std::string& error) {
    if (!state_ || !state_->headerWritten)
        return (error = "the video is not open"), false;
    State& s = *state_;
    const int32_t w = s.settings.width, h = s.settings.height, scale = s.settings.scale;
    if (rgb.size() != static_cast<size_t>(w) * h)
        return s.Fail("a frame of the wrong size", 0, error);
    const bool first = s.previous.empty();
    if (first)
        s.previous.assign(rgb.size(), 0);
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(uint32_t);
    int32_t y = 0;
    while (!first && y < h &&
           std::memcmp(rgb.data() + static_cast<size_t>(y) * w,
                       s.previous.data() + static_cast<size_t>(y) * w, rowBytes) == 0) {
        ++y;
    }
    ++s.framesAdded;
    if (y == h) {
        // The same picture again: the one waiting is shown a period longer.
        ++s.pendingPeriods;
        return true;
    }
    if (!s.SendPending(error))
        return false;
    int r = av_frame_make_writable(s.picture);
    if (r < 0)
        return s.Fail("out of memory", r, error);
    const bool yuv = s.codecs->pixelFormat == AV_PIX_FMT_YUV420P;
    // Only the pixels that changed, from the first to the last of each row, are enlarged into
    // the top-left corner of the canvas and handed on; the padding keeps its colour.
    for (; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * w;
        const uint32_t* from = rgb.data() + at;
        uint32_t* before = s.previous.data() + at;
        int32_t left = 0, right = w;
        if (!first) {
            left = FirstDifference(from, before, w);
            if (left == w)
                continue;
            right = LastDifference(from, before, w) + 1;
        }
        const auto n = static_cast<size_t>(right - left);
        std::memcpy(before + left, from + left, n * sizeof(uint32_t));
        const int32_t top = y * scale;
        uint32_t* row = s.canvas.data() + static_cast<size_t>(top) * s.encodedWidth;
        const int32_t x0 = left * scale, x1 = right * scale;
        if (scale == 1) {
            std::memcpy(row + left, from + left, n * sizeof(uint32_t));
        } else {
            for (int32_t x = left; x < right; ++x)
                std::fill_n(row + static_cast<size_t>(x) * scale, scale, from[x]);
            for (int32_t copy = 1; copy < scale; ++copy)
                std::copy_n(row + x0, x1 - x0,
                            row + static_cast<size_t>(copy) * s.encodedWidth + x0);
        }
        if (yuv) {
            s.toYuv.MarkChanged(top, top + scale, x0, x1);
            continue;
        }
        for (int32_t copy = 0; copy < scale; ++copy) {
            std::copy_n(row + static_cast<size_t>(copy) * s.encodedWidth + x0, x1 - x0,
                        reinterpret_cast<uint32_t*>(s.picture->data[0] +
                                                    static_cast<ptrdiff_t>(top + copy) *
                                                        s.picture->linesize[0]) +
                            x0);
        }
    }
    if (yuv && !s.toYuv.Convert(s.canvas.data(), s.encodedWidth, s.picture->data,
                                s.picture->linesize, error)) {
        return false;
    }
    s.pending = true;
    s.pendingPts = s.settings.firstPicturePeriod + s.framesAdded - 1;
    s.pendingPeriods = 1;
    if (s.format->pb->error < 0)
        return s.Fail("cannot write", s.format->pb->error, error);
    return true;
}

bool VideoWriter::AddSound(std::span<const int16_t> stereo, std::string& error) {
    if (!state_ || !state_->headerWritten || state_->sound == nullptr)
        return (error = "the video has no sound track"), false;
    State& s = *state_;
    if (!s.WaitForSound(error))
        return false;
    {
        const std::lock_guard lock(s.soundLock);
        s.soundBlock.assign(stereo.begin(), stereo.end());
        s.soundBusy = true;
    }
    s.soundChanged.notify_all();
    if (s.format->pb->error < 0)
        return s.Fail("cannot write", s.format->pb->error, error);
    return true;
}

bool VideoWriter::Close(std::string& error) {
    if (!state_ || !state_->headerWritten)
        return (error = "the video is not open"), false;
    State& s = *state_;
    if (s.framesAdded == 0)
        return s.Fail("no frame to write", 0, error);
    if (s.sound != nullptr) {
        // The rest of the sound on this thread, once the sound thread is done.
        if (!s.WaitForSound(error))
            return false;
        s.StopSoundThread();
        if (!s.Resample(nullptr, 0, error) || !s.EncodeQueuedSound(true, error) ||
            !s.Encode(s.sound, s.soundStream, nullptr, error) || !s.WriteSoundPackets(error)) {
            return false;
        }
    }
    if (s.pending && s.pendingPeriods > 1 && !s.codecs->keepsDurations) {
        // The last picture again at its last period, so that the video ends where it does.
        const int64_t last = s.pendingPts + s.pendingPeriods - 1;
        --s.pendingPeriods;
        if (!s.SendPending(error))
            return false;
        s.pending = true;
        s.pendingPts = last;
        s.pendingPeriods = 1;
    }
    if (!s.SendPending(error) || !s.Encode(s.video, s.videoStream, nullptr, error))
        return false;
    int r = av_write_trailer(s.format);
    if (r < 0)
        return s.Fail("cannot end the file", r, error);
    s.headerWritten = false;
    r = avio_closep(&s.format->pb);
    if (r < 0)
        return s.Fail("cannot write", r, error);
    return true;
}
