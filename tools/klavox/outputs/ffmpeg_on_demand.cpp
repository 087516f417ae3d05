// The functions of ffmpeg's libraries that the video writer calls, defined here so that the
// klavox program is not linked against those libraries: they, with the hundred and more
// libraries they depend on, are loaded at the first call, when a video is written, and every
// other run (a GIF, PNG frames, playing, serving) starts without them.
//
// A function the video writer starts to call must be added here (the program does not link
// without it). Each definition is checked by the compiler against ffmpeg's own header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/host/on_demand_library.h"

namespace {

// Each library's file is named by the major version of the header compiled against.
#define KLX_FFMPEG_LIBRARY(name, major) \
    host::OnDemandLibrary name("lib" #name ".so." AV_STRINGIFY(major), "writing a video")

// The file name is joined from string literals. AV_STRINGIFY expands its argument before quoting
// it, so a header whose major version is 61 gives libavcodec.so.61. ffmpeg raises the major when
// it breaks binary compatibility, so the signatures and structure layouts compiled in from the
// header hold for that file alone. The variable's name goes into the file name and is also the
// first argument of the KLX_ON_DEMAND lines below, so it cannot be changed freely.
KLX_FFMPEG_LIBRARY(avcodec, LIBAVCODEC_VERSION_MAJOR);
// ffmpeg counts the major version of each library separately, so each line needs the macro of its
// own library: with another's number the name could match no file, or one that does not fit the
// header. The container functions come from here, and so do avio_open and avio_closep, because
// avformat_free_context does not close a file that avio_open opened.
KLX_FFMPEG_LIBRARY(avformat, LIBAVFORMAT_VERSION_MAJOR);
// The other four libraries depend on libavutil themselves. As the name asked for here is the one
// they were linked with, the process holds a single copy, and a frame from av_frame_alloc can be
// passed to avcodec_send_frame in another library. This needs all five headers to come from the
// same ffmpeg build. The av_ prefix does not tell where a function lives: the av_packet functions
// are in libavcodec, so a new entry has to be placed by the header that declares it.
KLX_FFMPEG_LIBRARY(avutil, LIBAVUTIL_VERSION_MAJOR);
// sws_getCoefficients returns a pointer to a table inside this library, which the caller can pass
// on to sws_setColorspaceDetails, so the library has to stay loaded for as long as such a pointer
// is in use. A context from sws_getContext is likewise released by sws_freeContext of the same
// library, which is why both are listed under one name.
KLX_FFMPEG_LIBRARY(swscale, LIBSWSCALE_VERSION_MAJOR);
// Like the four above, this object exists in every run, also in one that writes no video, so its
// construction must stay cheap and leave the loading to the first call. The text "writing a video"
// is the same for all five, as they serve one purpose. swr_alloc_set_opts2 only allocates a
// context and sets its options; swr_init has to succeed before swr_convert can be used, so both
// are needed here.
KLX_FFMPEG_LIBRARY(swresample, LIBSWRESAMPLE_VERSION_MAJOR);

}  // namespace

// clang-format off
KLX_ON_DEMAND(avcodec, AVPacket*, av_packet_alloc, (void), ())
KLX_ON_DEMAND(avcodec, void, av_packet_free, (AVPacket** pkt), (pkt))
KLX_ON_DEMAND(avcodec, void, av_packet_move_ref, (AVPacket* dst, AVPacket* src), (dst, src))
KLX_ON_DEMAND(avcodec, void, av_packet_rescale_ts,
              (AVPacket* pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
KLX_ON_DEMAND(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
KLX_ON_DEMAND(avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
KLX_ON_DEMAND(avcodec, void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
KLX_ON_DEMAND(avcodec, int, avcodec_open2,
              (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options),
              (avctx, codec, options))
KLX_ON_DEMAND(avcodec, int, avcodec_parameters_from_context,
              (AVCodecParameters* par, const AVCodecContext* codec), (par, codec))
KLX_ON_DEMAND(avcodec, int, avcodec_receive_packet, (AVCodecContext* avctx, AVPacket* avpkt),
              (avctx, avpkt))
KLX_ON_DEMAND(avcodec, int, avcodec_send_frame, (AVCodecContext* avctx, const AVFrame* frame),
              (avctx, frame))

KLX_ON_DEMAND(avformat, int, av_interleaved_write_frame, (AVFormatContext* s, AVPacket* pkt),
              (s, pkt))
KLX_ON_DEMAND(avformat, int, av_write_trailer, (AVFormatContext* s), (s))
KLX_ON_DEMAND(avformat, int, avformat_alloc_output_context2,
              (AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
               const char* filename),
              (ctx, oformat, format_name, filename))
KLX_ON_DEMAND(avformat, void, avformat_free_context, (AVFormatContext* s), (s))
KLX_ON_DEMAND(avformat, AVStream*, avformat_new_stream, (AVFormatContext* s, const AVCodec* c),
              (s, c))
KLX_ON_DEMAND(avformat, int, avformat_write_header, (AVFormatContext* s, AVDictionary** options),
              (s, options))
KLX_ON_DEMAND(avformat, int, avio_closep, (AVIOContext** s), (s))
KLX_ON_DEMAND(avformat, int, avio_open, (AVIOContext** s, const char* url, int flags),
              (s, url, flags))

KLX_ON_DEMAND(avutil, AVAudioFifo*, av_audio_fifo_alloc,
              (enum AVSampleFormat sample_fmt, int channels, int nb_samples),
              (sample_fmt, channels, nb_samples))
KLX_ON_DEMAND(avutil, void, av_audio_fifo_free, (AVAudioFifo* af), (af))
KLX_ON_DEMAND(avutil, int, av_audio_fifo_read, (AVAudioFifo* af, void** data, int nb_samples),
              (af, data, nb_samples))
KLX_ON_DEMAND(avutil, int, av_audio_fifo_size, (AVAudioFifo* af), (af))
KLX_ON_DEMAND(avutil, int, av_audio_fifo_write, (AVAudioFifo* af, void** data, int nb_samples),
              (af, data, nb_samples))
KLX_ON_DEMAND(avutil, int, av_channel_layout_copy,
              (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
KLX_ON_DEMAND(avutil, void, av_channel_layout_default,
              (AVChannelLayout* ch_layout, int nb_channels), (ch_layout, nb_channels))
KLX_ON_DEMAND(avutil, void, av_channel_layout_uninit, (AVChannelLayout* channel_layout),
              (channel_layout))
KLX_ON_DEMAND(avutil, void, av_dict_free, (AVDictionary** m), (m))
KLX_ON_DEMAND(avutil, int, av_dict_set,
              (AVDictionary** pm, const char* key, const char* value, int flags),
              (pm, key, value, flags))
KLX_ON_DEMAND(avutil, AVFrame*, av_frame_alloc, (void), ())
KLX_ON_DEMAND(avutil, void, av_frame_free, (AVFrame** frame), (frame))
KLX_ON_DEMAND(avutil, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))
KLX_ON_DEMAND(avutil, int, av_frame_make_writable, (AVFrame* frame), (frame))
KLX_ON_DEMAND(avutil, void, av_frame_unref, (AVFrame* frame), (frame))
KLX_ON_DEMAND(avutil, void, av_freep, (void* ptr), (ptr))
KLX_ON_DEMAND(avutil, void, av_log_set_level, (int level), (level))
KLX_ON_DEMAND(avutil, int, av_samples_alloc_array_and_samples,
              (uint8_t*** audio_data, int* linesize, int nb_channels, int nb_samples,
               enum AVSampleFormat sample_fmt, int align),
              (audio_data, linesize, nb_channels, nb_samples, sample_fmt, align))
KLX_ON_DEMAND(avutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
              (errnum, errbuf, errbuf_size))

KLX_ON_DEMAND(swscale, void, sws_freeContext, (struct SwsContext* swsContext), (swsContext))
KLX_ON_DEMAND(swscale, const int*, sws_getCoefficients, (int colorspace), (colorspace))
KLX_ON_DEMAND(swscale, struct SwsContext*, sws_getContext,
              (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
               enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
               SwsFilter* dstFilter, const double* param),
              (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
KLX_ON_DEMAND(swscale, int, sws_scale,
              (struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[],
               int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]),
              (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
KLX_ON_DEMAND(swscale, int, sws_setColorspaceDetails,
              (struct SwsContext* c, const int inv_table[4], int srcRange, const int table[4],
               int dstRange, int brightness, int contrast, int saturation),
              (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))

KLX_ON_DEMAND(swresample, int, swr_alloc_set_opts2,
              (struct SwrContext** ps, AVChannelLayout* out_ch_layout,
               enum AVSampleFormat out_sample_fmt, int out_sample_rate,
               AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
               int in_sample_rate, int log_offset, void* log_ctx),
              (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
               in_sample_rate, log_offset, log_ctx))
KLX_ON_DEMAND(swresample, int, swr_convert,
              (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in,
               int in_count),
              (s, out, out_count, in, in_count))
KLX_ON_DEMAND(swresample, void, swr_free, (struct SwrContext** s), (s))
KLX_ON_DEMAND(swresample, int, swr_get_out_samples, (struct SwrContext* s, int in_samples),
              (s, in_samples))
KLX_ON_DEMAND(swresample, int, swr_init, (struct SwrContext* s), (s))
// clang-format on
