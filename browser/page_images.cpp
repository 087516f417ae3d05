/*
 * Loads a page's images one after another, carrying what is left of the budget from each to the
 * next. LoadPageImages asks a Loader for the background first and then for the items in order, so
 * earlier images can use up what later ones need. A failed image is logged and left out of the
 * result, and the rest are still tried.
 */
#include "browser/page_images.h"

#include "browser/page_layout.h"

namespace browser {

namespace {

class Loader {
public:
    Loader(COLORREF backdrop, const ImageBudget& budget, const ImageSource& source)
        : backdrop_(backdrop), whole_(budget), left_(budget), source_(source) {}

    // One image within what is left of the page's budget; nullopt when it shows broken.
    std::optional<DecodedImage> Load(const std::string& src) {
        const std::string url = source_.resolve(src);
        if (url.empty()) {
            Log("image-failed " + src + ": not a URL");
            return std::nullopt;
        }
        // Checked before the fetch, so that a spent budget costs no further transfer; either count
        // at zero is enough.
        if (left_.pixels <= 0 || left_.work <= 0) {
            Log("image-failed " + url + ": the page's images have used their budget (" +
                std::to_string(whole_.pixels) + " pixels, " + std::to_string(whole_.work) +
                " work)");
            return std::nullopt;
        }
        const ImageFile file = source_.fetch(url);
        if (!file.ok) {
            Log("image-failed " + url + ": " + file.error);
            return std::nullopt;
        }
        DecodedImage image;
        const bool decoded = DecodeImage(file.bytes, backdrop_, &image, left_);
        // Work is charged before the result is looked at, as a failed decode takes time too;
        // pixels are charged only for an image that is kept.
        left_.work -= image.work;
        if (!decoded) {
            Log("image-failed " + url + ": " + image.problem);
            return std::nullopt;
        }
        left_.pixels -= int64_t{image.width} * image.height;
        if (!image.problem.empty())
            Log("image-partial " + url + ": " + image.problem);
        return image;
    }

    void Log(const std::string& line) const {
        if (source_.log)
            source_.log(line);
    }

private:
    COLORREF backdrop_;
    ImageBudget whole_;
    ImageBudget left_;
    const ImageSource& source_;
};

}  // namespace

PageImages LoadPageImages(const PageDocument& doc, COLORREF backdrop, const ImageBudget& budget,
                          const ImageSource& source) {
    Loader loader(backdrop, budget, source);
    PageImages images;
    if (!doc.backgroundImage.empty())
        images.background = loader.Load(doc.backgroundImage);
    size_t asked = 0;
    for (size_t i = 0; i < doc.items.size(); ++i) {
        const FlowItem& item = doc.items[i];
        if (item.kind != FlowKind::Image || item.src.empty())
            continue;
        // Images 1 to 64 see `asked` at 0 to 63; the 65th sees 64, logs one line for itself and
        // all after it, and ends the loop.
        if (asked++ == kMaxImagesPerPage) {
            const std::string url = source.resolve(item.src);
            loader.Log("image-failed " + (url.empty() ? item.src : url) +
                       ": the page's images past the " + std::to_string(kMaxImagesPerPage) +
                       "th are not fetched");
            break;
        }
        if (std::optional<DecodedImage> image = loader.Load(item.src))
            images.items[static_cast<int32_t>(i)] = std::move(*image);
    }
    return images;
}

// Each side is settled by itself, without keeping proportions: a width of 100 and no height on a
// 50 x 20 image give 100 x 20.
ImageExtent ImageBoxSize(const FlowItem& item, const ImageExtent* image) {
    ImageExtent box;
    box.width = item.width >= 0 ? item.width : (image ? image->width : kBrokenImageSide);
    box.height = item.height >= 0 ? item.height : (image ? image->height : kBrokenImageSide);
    return box;
}

}  // namespace browser
