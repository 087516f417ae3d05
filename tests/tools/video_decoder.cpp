/*
 * Decodes the best video and sound streams of a file into memory in one pass, then answers
 * questions about the result by time. DecodeVideo opens the container and codecs, feeds each
 * packet to the codec of its stream, and finally flushes both codecs; each frame that comes out is
 * appended to the DecodedVideo as RGB pixels or float samples. FramesEachPeriod and SoundLevel
 * work on that filled structure alone and need no FFmpeg state.
 */
#include "tests/tools/video_decoder.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace klavox_test {

namespace {

// Owns the FFmpeg objects of one DecodeVideo call, so that every early return there releases them.
// `packet` and `frame` are reused throughout and must be unreferenced after each use.
struct Decoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    int videoIndex = -1;
    int soundIndex = -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* toRgb = nullptr;
    SwrContext* toFloat = nullptr;

    // Works at whatever stage opening stopped, because these FFmpeg functions accept pointers that
    // are still null.
    ~Decoding() {
        sws_freeContext(toRgb);
        swr_free(&toFloat);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
    }

    bool OpenCodec(int index, AVCodecContext*& codec) {
        const AVCodecParameters* p = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
        if (decoder == nullptr)
            return false;
        // Stored in the member before the steps that can fail, so the destructor frees a codec
        // that was only half opened.
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr)
            return false;
        codec->thread_count = 1;
        // The stream's parameters have to be in the context before it is opened, since decoders
        // read their setup data from there.
        return avcodec_parameters_to_context(codec, p) >= 0 &&
               avcodec_open2(codec, decoder, nullptr) >= 0;
    }

    bool TakePicture(DecodedVideo& out) {
        const AVRational timeBase = format->streams[videoIndex]->time_base;
        out.frameStarts.push_back(static_cast<double>(frame->best_effort_timestamp) *
                                  av_q2d(timeBase));
        out.frameDurations.push_back(static_cast<double>(frame->pkt_duration) * av_q2d(timeBase));
        Frame f{frame->width, frame->height,
                std::vector<uint32_t>(static_cast<size_t>(frame->width) * frame->height)};
        // These formats already hold a pixel as one native 32-bit value, so only the top byte is
        // masked off. Rows are stepped by linesize, which may include padding beyond the width.
        if (frame->format == AV_PIX_FMT_0RGB32 || frame->format == AV_PIX_FMT_RGB32) {
            for (int y = 0; y < frame->height; ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(frame->data[0] + y * frame->linesize[0]);
                for (int x = 0; x < frame->width; ++x)
                    f.rgb[static_cast<size_t>(y) * frame->width + x] = row[x] & 0xFFFFFF;
            }
        } else {
            toRgb = sws_getCachedContext(
                toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                frame->width, frame->height, AV_PIX_FMT_0RGB32,
                SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            if (toRgb == nullptr)
                return false;
            // Source values are read as limited-range BT.601 and written as full range, whatever
            // the frame's own colour tags say. Contrast and saturation are 16.16 fixed point, so 1
            // << 16 means 1.0.
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(toRgb, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
            uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(f.rgb.data())};
            const int strides[1] = {frame->width * 4};
            sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
            for (uint32_t& p : f.rgb)
                p &= 0xFFFFFF;
        }
        out.frames.push_back(std::move(f));
        return true;
    }

    bool TakeSound(DecodedVideo& out) {
        const int channels = frame->ch_layout.nb_channels;
        // This format is interleaved, so data[0] holds all channels and the samples can be copied
        // unconverted.
        if (frame->format == AV_SAMPLE_FMT_S16) {
            const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
            out.pcm.insert(out.pcm.end(), s, s + static_cast<size_t>(frame->nb_samples) * channels);
        }
        // Made once from the first sound frame and kept for later ones. Input and output share
        // rate and layout; only the sample format changes.
        if (toFloat == nullptr &&
            (swr_alloc_set_opts2(&toFloat, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                 &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                 frame->sample_rate, 0, nullptr) < 0 ||
             swr_init(toFloat) < 0)) {
            return false;
        }
        const size_t at = out.samples.size();
        out.samples.resize(at + static_cast<size_t>(frame->nb_samples) * channels);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.samples.data() + at)};
        const int got =
            swr_convert(toFloat, planes, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got < 0)
            return false;
        // Room was made for the whole frame, 2048 floats for 1024 stereo samples; this drops what
        // the converter did not fill.
        out.samples.resize(at + static_cast<size_t>(got) * channels);
        return true;
    }

    // Sends `packet` (nullptr: the end) to `codec` and takes what it gives back.
    bool Decode(AVCodecContext* codec, const AVPacket* p, DecodedVideo& out) {
        if (avcodec_send_packet(codec, p) < 0)
            return false;
        // One packet may yield no frame or several. Emptying the codec until it asks for more
        // input, or reports its end, leaves it ready for the next send.
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            const bool taken = codec == video ? TakePicture(out) : TakeSound(out);
            av_frame_unref(frame);
            if (!taken)
                return false;
        }
    }
};

}  // namespace

bool DecodeVideo(const std::string& path, DecodedVideo& out, std::string& error) {
    out = DecodedVideo{};
    Decoding d;
    int r = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    if (r < 0 || avformat_find_stream_info(d.format, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    d.videoIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    d.soundIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (d.videoIndex < 0 || !d.OpenCodec(d.videoIndex, d.video)) {
        error = "no video stream that decodes";
        return false;
    }
    // A missing sound stream is accepted: the index stays negative, no packet matches it and
    // `sound` stays null. One that exists must open.
    if (d.soundIndex >= 0 && !d.OpenCodec(d.soundIndex, d.sound)) {
        error = "a sound stream that does not decode";
        return false;
    }
    const AVStream* v = d.format->streams[d.videoIndex];
    out.videoCodec = d.video->codec->name;
    out.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(v->codecpar->format));
    out.width = v->codecpar->width;
    out.height = v->codecpar->height;
    out.framesPerSecondNum = v->r_frame_rate.num;
    out.framesPerSecondDen = v->r_frame_rate.den;
    out.seconds = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    if (d.sound != nullptr) {
        out.soundCodec = d.sound->codec->name;
        out.sampleRate = d.sound->sample_rate;
        out.channels = d.sound->ch_layout.nb_channels;
    }
    while ((r = av_read_frame(d.format, d.packet)) >= 0) {
        bool ok = true;
        if (d.packet->stream_index == d.videoIndex)
            ok = d.Decode(d.video, d.packet, out);
        else if (d.packet->stream_index == d.soundIndex)
            ok = d.Decode(d.sound, d.packet, out);
        av_packet_unref(d.packet);
        if (!ok) {
            error = "a packet does not decode";
            return false;
        }
    }
    // Codecs can hold frames back, for instance to reorder pictures, so without this flush the
    // last ones would be lost.
    if (!d.Decode(d.video, nullptr, out) ||
        (d.sound != nullptr && !d.Decode(d.sound, nullptr, out))) {
        error = "the end does not decode";
        return false;
    }
    return true;
}

std::vector<Frame> FramesEachPeriod(const DecodedVideo& video, int framesPerSecond) {
    std::vector<Frame> shown;
    if (video.frames.empty() || framesPerSecond < 1)
        return shown;
    const double period = 1.0 / framesPerSecond;
    const double first = video.frameStarts.front();
    const double end = video.frameStarts.back() + video.frameDurations.back();
    // Rounded, so that small errors in the timestamps neither add nor lose a period.
    const auto periods = static_cast<size_t>(std::lround((end - first) / period));
    size_t picture = 0;
    for (size_t k = 0; k < periods; ++k) {
        // Looks a quarter period past each start to tolerate rounded timestamps. At 30 frames per
        // second the third picture is due at 66.7 ms; stored as 67 ms, it is still found at 75 ms.
        const double at = first + static_cast<double>(k) * period + period / 4;
        // Steps over several pictures when they come faster than the periods, and stays put when
        // one lasts longer, which repeats it.
        while (picture + 1 < video.frames.size() && video.frameStarts[picture + 1] <= at)
            ++picture;
        shown.push_back(video.frames[picture]);
    }
    return shown;
}

double SoundLevel(const DecodedVideo& video, double from, double to) {
    if (video.channels < 1 || video.sampleRate < 1)
        return 0;
    const size_t frames = video.samples.size() / static_cast<size_t>(video.channels);
    const auto first = static_cast<size_t>(std::max(0.0, from) * video.sampleRate);
    const auto last = std::min(frames, static_cast<size_t>(to * video.sampleRate));
    if (first >= last)
        return 0;
    double sum = 0;
    // Times count sample frames, indices single samples: 0.5 to 1 s of stereo at 48000 Hz is
    // frames 24000 to 48000, so indices 48000 to 95999.
    for (size_t i = first * video.channels; i < last * video.channels; ++i)
        sum += double{video.samples[i]} * video.samples[i];
    return std::sqrt(sum / static_cast<double>((last - first) * video.channels));
}

}  // namespace klavox_test
