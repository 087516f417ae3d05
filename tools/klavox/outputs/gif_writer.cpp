#include "tools/klavox/outputs/gif_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr size_t kMaxColours = 256;

using Box = GifBox;

bool IsEmpty(const Box& b) {
    return b.right <= b.left || b.bottom <= b.top;
}

// The smallest box holding both.
Box Union(const Box& a, const Box& b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

// The smallest box that holds every pixel where `now` differs from `before`, looked for inside
// `within` only (a part of the picture, which holds every difference); the top-left pixel when
// nothing differs, so that the frame still takes its time. Equal rows are passed over whole.
Box ChangedBox(std::span<const uint32_t> now, const std::vector<uint32_t>& before, int32_t width,
               const Box& within) {
    Box box{width, within.bottom, 0, 0};
    const size_t w = static_cast<size_t>(width);
    const int32_t left = within.left;
    const int32_t right = within.right;
    const size_t span = static_cast<size_t>(right - left) * sizeof(uint32_t);
    for (int32_t y = within.top; y < within.bottom; ++y) {
        const uint32_t* a = now.data() + static_cast<size_t>(y) * w;
        const uint32_t* b = before.data() + static_cast<size_t>(y) * w;
        if (std::memcmp(a + left, b + left, span) == 0)
            continue;
        // Eight pixels at a time to the first and the last difference.
        int32_t first = left;
        while (first + 8 <= right && std::memcmp(a + first, b + first, 32) == 0)
            first += 8;
        while (a[first] == b[first])
            ++first;
        int32_t last = right - 1;
        while (last - 8 >= first && std::memcmp(a + last - 7, b + last - 7, 32) == 0)
            last -= 8;
        while (a[last] == b[last])
            --last;
        box.left = std::min(box.left, first);
        box.right = std::max(box.right, last + 1);
        box.top = std::min(box.top, y);
        box.bottom = y + 1;
    }
    if (box.right <= box.left)
        return Box{0, 0, 1, 1};
    return box;
}

// A hash table from colours (24 bits) to a number, open addressing, growing as needed.
class ColourTable {
public:
    ColourTable() { Reset(64); }

    // The number kept for `colour`, inserting 0 for a new one.
    uint32_t& operator[](uint32_t colour) {
        size_t i = Slot(colour);
        if (keys_[i] == colour)
            return values_[i];
        if (2 * (size_ + 1) > keys_.size()) {
            Grow();
            i = Slot(colour);
        }
        keys_[i] = colour;
        values_[i] = 0;
        ++size_;
        return values_[i];
    }
    // The number kept for `colour`, or null.
    const uint32_t* Find(uint32_t colour) const {
        const size_t i = Slot(colour);
        return keys_[i] == colour ? &values_[i] : nullptr;
    }
    // Every colour with its number, ascending by colour.
    std::vector<std::pair<uint32_t, uint32_t>> Sorted() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        out.reserve(size_);
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] != kEmpty)
                out.emplace_back(keys_[i], values_[i]);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has the top byte set

    void Reset(size_t capacity) {
        keys_.assign(capacity, kEmpty);
        values_.assign(capacity, 0);
        size_ = 0;
    }
    size_t Slot(uint32_t colour) const {
        const size_t mask = keys_.size() - 1;
        size_t i = (colour * 0x9E3779B1u) & mask;
        while (keys_[i] != kEmpty && keys_[i] != colour)
            i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        std::vector<uint32_t> keys = std::move(keys_), values = std::move(values_);
        Reset(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != kEmpty)
                (*this)[keys[i]] = values[i];
    }

    std::vector<uint32_t> keys_, values_;
    size_t size_ = 0;
};

// The distinct colours inside `box`, ascending, each with the number of its pixels.
std::vector<std::pair<uint32_t, uint32_t>> CountColours(std::span<const uint32_t> rgb,
                                                        int32_t width, const Box& box) {
    ColourTable counts;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const uint32_t* row = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t run = row[box.left];
        uint32_t length = 0;
        for (int32_t x = box.left; x < box.right; ++x) {
            if (row[x] != run) {
                counts[run] += length;
                run = row[x];
                length = 0;
            }
            ++length;
        }
        counts[run] += length;
    }
    return counts.Sorted();
}

// At most 256 colours for a picture with these colour counts, ascending: all of them, or the
// most frequent ones.
std::vector<uint32_t> ChooseColours(std::vector<std::pair<uint32_t, uint32_t>> counts) {
    if (counts.size() > kMaxColours) {
        std::stable_sort(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        counts.resize(kMaxColours);
    }
    std::vector<uint32_t> colours;
    for (const auto& [colour, count] : counts)
        colours.push_back(colour);
    std::sort(colours.begin(), colours.end());
    return colours;
}

int Channel(uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Index of `colour` in the ascending `colours`, or of the nearest one (the lowest among equals),
// through a table of the colours met so far.
class ColourIndex {
public:
    explicit ColourIndex(const std::vector<uint32_t>& colours) : colours_(colours) {
        for (size_t i = 0; i < colours.size(); ++i)
            table_[colours[i]] = static_cast<uint32_t>(i);
    }

    GifPixelType operator()(uint32_t colour) {
        if (const uint32_t* known = table_.Find(colour))
            return static_cast<GifPixelType>(*known);
        size_t best = 0;
        int bestDistance = -1;
        for (size_t i = 0; i < colours_.size(); ++i) {
            int distance = 0;
            for (const int shift : {16, 8, 0}) {
                const int d = Channel(colour, shift) - Channel(colours_[i], shift);
                distance += d * d;
            }
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        table_[colour] = static_cast<uint32_t>(best);
        exact_ = false;
        return static_cast<GifPixelType>(best);
    }
    // Whether every colour asked for so far was in the list itself.
    bool Exact() const { return exact_; }

private:
    bool exact_ = true;
    const std::vector<uint32_t>& colours_;
    ColourTable table_;
};

// The end of the run of `colour` that starts at `x` in `row`, at most `end`: eight pixels at a
// time while they all match.
int32_t RunEnd(const uint32_t* row, int32_t x, int32_t end, uint32_t colour) {
    uint32_t eight[8];
    std::fill_n(eight, 8, colour);
    while (x + 8 <= end && std::memcmp(row + x, eight, sizeof eight) == 0)
        x += 8;
    while (x < end && row[x] == colour)
        ++x;
    return x;
}

}  // namespace

// The box's colours in the order they first appear, when there are at most 256 of them, and
// its pixels as runs of one colour's number, row by row: one pass, each run looked up once.
class FirstSeenColours {
public:
    // False when the box holds more than 256 colours.
    bool Map(std::span<const uint32_t> rgb, int32_t width, const Box& box) {
        keys_.fill(kEmpty);
        colours_.clear();
        runs_.clear();
        for (int32_t y = box.top; y < box.bottom; ++y) {
            const uint32_t* row = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = box.left; x < box.right;) {
                const uint32_t colour = row[x];
                const int32_t end = RunEnd(row, x + 1, box.right, colour);
                size_t slot = (colour * 0x9E3779B1u) >> 22;
                while (keys_[slot] != kEmpty && keys_[slot] != colour)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys_[slot] == kEmpty) {
                    if (colours_.size() == kMaxColours)
                        return false;
                    keys_[slot] = colour;
                    numbers_[slot] = static_cast<GifPixelType>(colours_.size());
                    colours_.push_back(colour);
                }
                runs_.push_back(Run{static_cast<uint32_t>(end - x), numbers_[slot]});
                x = end;
            }
        }
        return true;
    }
    // The colours by their numbers.
    const std::vector<uint32_t>& Colours() const { return colours_; }
    // The box's pixels, row after row, each as `index[number]`, compressed.
    void Compress(const std::array<GifPixelType, kMaxColours>& index, GifLzwEncoder& lzw) const {
        for (const Run& r : runs_)
            lzw.AddRun(index[r.number], r.length);
    }

private:
    struct Run {
        uint32_t length;
        GifPixelType number;
    };
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has the top byte set
    static constexpr size_t kSlots = 1024;           // at most a quarter full
    std::array<uint32_t, kSlots> keys_;
    std::array<GifPixelType, kSlots> numbers_{};
    std::vector<uint32_t> colours_;
    std::vector<Run> runs_;
};

namespace {

// The box's pixels as indexes of the ascending `colours`, each colour missing from them as its
// nearest; whether none was missing.
bool MapToNearest(std::span<const uint32_t> rgb, int32_t width, const Box& box,
                  const std::vector<uint32_t>& colours, std::vector<GifPixelType>& out) {
    ColourIndex indexOf(colours);
    GifPixelType* to = out.data();
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const uint32_t* row = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t last = row[box.left];
        GifPixelType index = indexOf(last);
        for (int32_t x = box.left; x < box.right; ++x) {
            if (row[x] != last) {
                last = row[x];
                index = indexOf(last);
            }
            *to++ = index;
        }
    }
    return indexOf.Exact();
}

// A giflib colour map of the colours, padded with black to a power of two of at least 2.
ColorMapObject* MakeColourMap(const std::vector<uint32_t>& colours) {
    int size = 2;
    while (static_cast<size_t>(size) < colours.size())
        size *= 2;
    std::vector<GifColorType> entries(static_cast<size_t>(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i) {
        entries[i] = GifColorType{static_cast<GifByteType>(Channel(colours[i], 16)),
                                  static_cast<GifByteType>(Channel(colours[i], 8)),
                                  static_cast<GifByteType>(Channel(colours[i], 0))};
    }
    return GifMakeMapObject(size, entries.data());
}

struct ColourMapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMapPtr = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

}  // namespace

GifWriter::GifWriter() = default;

GifWriter::~GifWriter() {
    if (gif_ != nullptr)
        EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Fail(const std::string& what, std::string& error) {
    const int code = gif_ != nullptr ? gif_->Error : 0;
    const char* reason = GifErrorString(code);
    error = what + (reason != nullptr ? std::string(": ") + reason : std::string());
    return false;
}

bool GifWriter::Open(const std::string& path, int32_t width, int32_t height, std::string& error) {
    if (gif_ != nullptr) {
        error = "a GIF is already open";
        return false;
    }
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        error = "a GIF is 1 to 65,535 pixels wide and high";
        return false;
    }
    // Opened here rather than by giflib, so that the file gets the permissions the umask allows.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
        ::close(fd);
        const char* reason = GifErrorString(code);
        error = reason != nullptr ? reason : "giflib cannot write it";
        return false;
    }
    EGifSetGifVersion(gif_, true);
    width_ = width;
    height_ = height;
    shown_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    globalColours_.clear();
    inexact_ = Box{};
    frames_ = 0;
    return true;
}

bool GifWriter::AddFrame(std::span<const uint32_t> rgb, int delay, std::string& error,
                         const GifBox* changed) {
    if (gif_ == nullptr) {
        error = "no GIF is open";
        return false;
    }
    if (rgb.size() != shown_.size()) {
        error = "a frame of the wrong size";
        return false;
    }
    const Box whole{0, 0, width_, height_};
    Box box = whole;
    if (frames_ > 0) {
        // The frame differs from what is shown only where it changed, and where the frame before
        // was not shown exactly.
        Box within = whole;
        if (changed != nullptr) {
            within = Union(*changed, inexact_);
            within = Box{std::max(within.left, 0), std::max(within.top, 0),
                         std::min(within.right, width_), std::min(within.bottom, height_)};
        }
        box = IsEmpty(within) ? Box{0, 0, 1, 1} : ChangedBox(rgb, shown_, width_, within);
    }
    const size_t boxWidth = static_cast<size_t>(box.Width());
    // A box of at most 256 colours (nearly every one) is mapped in one pass and its colours are
    // all kept; only a box of more has its colours counted, to keep the most frequent.
    if (!seen_)
        seen_ = std::make_unique<FirstSeenColours>();
    FirstSeenColours* const seen = seen_.get();
    const bool few = seen->Map(rgb, width_, box);
    std::vector<uint32_t> wanted;
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    if (few) {
        wanted = seen->Colours();
        std::sort(wanted.begin(), wanted.end());
    } else {
        counts = CountColours(rgb, width_, box);
    }
    ColourMapPtr localMap;
    std::vector<uint32_t> localColours;
    const std::vector<uint32_t>* colours = &globalColours_;
    if (frames_ == 0) {
        globalColours_ = few ? wanted : ChooseColours(counts);
        const ColourMapPtr globalMap(MakeColourMap(globalColours_));
        if (!globalMap) {
            error = "out of memory for a colour map";
            return false;
        }
        if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, globalMap.get()) == GIF_ERROR)
            return Fail("cannot write the GIF header", error);
        // Loop forever.
        static const GifByteType kApplication[] = "NETSCAPE2.0";
        static const GifByteType kLoop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 11, kApplication) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
            return Fail("cannot write the GIF header", error);
        }
    } else if (!few || !std::includes(globalColours_.begin(), globalColours_.end(), wanted.begin(),
                                      wanted.end())) {
        localColours = few ? wanted : ChooseColours(counts);
        localMap.reset(MakeColourMap(localColours));
        if (!localMap) {
            error = "out of memory for a colour map";
            return false;
        }
        colours = &localColours;
    }
    bool exact = true;
    // The numbers in order of appearance become indexes of the map's ascending colours.
    std::array<GifPixelType, kMaxColours> index{};
    if (few) {
        const std::vector<uint32_t>& first = seen->Colours();
        for (size_t i = 0; i < first.size(); ++i)
            index[i] = static_cast<GifPixelType>(
                std::lower_bound(colours->begin(), colours->end(), first[i]) - colours->begin());
    } else {
        indexes_.resize(boxWidth * static_cast<size_t>(box.Height()));
        exact = MapToNearest(rgb, width_, box, *colours, indexes_);
    }

    // giflib forgets the previous frame's local colour map without freeing it when the next
    // frame has none; free it here.
    if (localMap == nullptr && gif_->Image.ColorMap != nullptr) {
        GifFreeMapObject(gif_->Image.ColorMap);
        gif_->Image.ColorMap = nullptr;
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = std::clamp(delay, 0, 65535);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t extensionSize = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize),
                         extension) == GIF_ERROR ||
        EGifPutImageDesc(gif_, box.left, box.top, box.Width(), box.Height(), false,
                         localMap.get()) == GIF_ERROR) {
        return Fail("cannot write a GIF frame", error);
    }
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
        // What a viewer now shows there: the row itself when every colour was in the map.
        if (exact) {
            std::memcpy(shown_.data() + row + box.left, rgb.data() + row + box.left,
                        boxWidth * sizeof(uint32_t));
        } else {
            const GifPixelType* line =
                indexes_.data() + static_cast<size_t>(y - box.top) * boxWidth;
            for (int32_t x = box.left; x < box.right; ++x)
                shown_[row + x] = (*colours)[line[x - box.left]];
        }
    }
    // The indexes compressed here, exactly as giflib would, and handed to giflib as its code
    // blocks, after the code size it wrote with the image's descriptor.
    const ColorMapObject* map = localMap != nullptr ? localMap.get() : gif_->SColorMap;
    lzw_.Begin(map->BitsPerPixel);
    if (few)
        seen->Compress(index, lzw_);
    else
        lzw_.Add(indexes_.data(), indexes_.size());
    const std::span<const uint8_t> blocks = lzw_.Finish();
    for (size_t at = 0; at < blocks.size(); at += blocks[at] + 1u) {
        if (EGifPutCodeNext(gif_, blocks.data() + at) == GIF_ERROR)
            return Fail("cannot write a GIF frame", error);
    }
    if (EGifPutCodeNext(gif_, nullptr) == GIF_ERROR)
        return Fail("cannot write a GIF frame", error);
    inexact_ = exact ? Box{} : box;
    ++frames_;
    return true;
}

bool GifWriter::Close(std::string& error) {
    if (gif_ == nullptr) {
        error = "no GIF is open";
        return false;
    }
    const size_t frames = frames_;
    int code = 0;
    const int result = EGifCloseFile(gif_, &code);
    gif_ = nullptr;
    if (frames == 0) {
        error = "a GIF needs at least one frame";
        return false;
    }
    if (result == GIF_ERROR) {
        const char* reason = GifErrorString(code);
        error = std::string("cannot finish the GIF") + (reason != nullptr ? ": " : "") +
                (reason != nullptr ? reason : "");
        return false;
    }
    return true;
}
