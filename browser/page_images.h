// The images of a page: its background image and its IMG elements (the first kMaxImagesPerPage
// of them), fetched and decoded within one budget for the whole page (ImageBudget): past it an
// image is not fetched, and shows as a broken image. The event log hears why of every image that
// shows broken ("image-failed URL: why") or in part ("image-partial URL: what is missing").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/html_page.h"
#include "browser/image_decode.h"

namespace browser {

constexpr size_t kMaxImagesPerPage = 64;

struct ImageFile {
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string error;  // why not
};

// Where a page's images come from: `resolve` gives an image's URL from its src as written (empty
// when it is not a URL), `fetch` the file at a URL; `log` takes the event log's lines.
struct ImageSource {
    std::function<std::string(const std::string& src)> resolve;
    std::function<ImageFile(const std::string& url)> fetch;
    std::function<void(const std::string& line)> log;
};

struct PageImages {
    std::optional<DecodedImage> background;
    std::map<int32_t, DecodedImage> items;  // by index into PageDocument::items
};

// Fetches and decodes the page's background image, then its images in page order, with
// transparent pixels on `backdrop`, all of them within `budget`.
PageImages LoadPageImages(const PageDocument& doc, COLORREF backdrop, const ImageBudget& budget,
                          const ImageSource& source);

struct ImageExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// The box an image item takes: its width and height attributes where given, else the size of
// its image (`image`; null when it shows as a broken image), else a broken image's.
ImageExtent ImageBoxSize(const FlowItem& item, const ImageExtent* image);

}  // namespace browser
