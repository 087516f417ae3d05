/*
 * Turns what a run wrote into the texts its case is compared by, and finds the first line where
 * two texts part. NormaliseEvents swaps given strings for fixed ones. DescribeFrames decodes the
 * numbered PNGs one at a time, feeding the pixels of each to a digest of the whole run and those
 * of a chosen frame to a digest of its own as well.
 */
#include "tests/cases/runner/case_expectations.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/win16/gdi.h"

namespace klxcases {

namespace {

// SHA-256 over pixels fed to it frame after frame.
class PixelDigest {
public:
    PixelDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
    }

    // Each pixel gives its three low bytes, highest first, whatever the machine's byte order:
    // 0x00FF8001 goes in as FF 80 01.
    void Add(const std::vector<uint32_t>& rgb) {
        std::vector<unsigned char> bytes;
        bytes.reserve(rgb.size() * 3);
        for (const uint32_t pixel : rgb) {
            bytes.push_back(static_cast<unsigned char>(pixel >> 16));
            bytes.push_back(static_cast<unsigned char>(pixel >> 8));
            bytes.push_back(static_cast<unsigned char>(pixel));
        }
        EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
    }

    // Ends the digest, so it is called once and no Add may follow.
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &size);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < size; ++i) {
            hex += kHex[digest[i] >> 4];
            hex += kHex[digest[i] & 15];
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

std::string NormaliseEvents(std::string log,
                            const std::vector<std::pair<std::string, std::string>>& replacements) {
    // Each pair works on the text the pairs before it left, so a string that contains another one
    // has to come ahead of it.
    for (const auto& [from, to] : replacements) {
        // An empty string is found at every position, so the loop below would not end.
        if (from.empty())
            continue;
        for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at)) {
            log.replace(at, from.size(), to);
            // Goes on behind the new text, so that a replacement containing `from` is not replaced
            // again without end.
            at += to.size();
        }
    }
    return log;
}

std::string FrameName(int32_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(k));
    return name;
}

bool DescribeFrames(const std::string& folder, const std::vector<int32_t>& chosen,
                    std::string* text, std::string* error) {
    PixelDigest all;
    std::string chosenLines;
    // The first chosen frame not met yet. It only moves forward, so `chosen` must be ascending
    // with no number twice: a repeated one would stay here and be reported as not written.
    auto next = chosen.begin();
    int32_t count = 0;
    std::string size;
    bool mixed = false;
    for (;; ++count) {
        const std::string path = folder + "/" + FrameName(count);
        // The first missing number ends the run's frames, so files after a gap are not counted.
        if (!std::filesystem::exists(path))
            break;
        int32_t width = 0, height = 0;
        std::vector<uint32_t> rgb;
        if (!win16::LoadPngRgb(path.c_str(), &width, &height, &rgb)) {
            *error = "cannot read " + path;
            return false;
        }
        const std::string frameSize = SizeText(width, height);
        // Comparing with the frame before is enough: if no frame differs from its predecessor, all
        // have one size.
        mixed = mixed || (count > 0 && frameSize != size);
        size = frameSize;
        all.Add(rgb);
        if (next != chosen.end() && *next == count) {
            PixelDigest one;
            one.Add(rgb);
            chosenLines +=
                "frame " + std::to_string(count) + " " + frameSize + " " + one.Hex() + "\n";
            ++next;
        }
    }
    if (next != chosen.end()) {
        *error = "frame " + std::to_string(*next) + " is to be checked, but the run wrote " +
                 std::to_string(count) + " frames";
        return false;
    }
    *text =
        "# SHA-256 of each frame's pixels: its R, G, B bytes, left to right, top to bottom\n"
        "frames " +
        std::to_string(count) + " of " + (mixed ? "mixed sizes" : size) + "\n" + chosenLines +
        "all " + all.Hex() + "\n";
    return true;
}

std::optional<Difference> FirstDifference(const std::string& expected, const std::string& got) {
    const std::vector<std::string> a = Lines(expected);
    const std::vector<std::string> b = Lines(got);
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string end = "(end of file)";
        const std::string& x = i < a.size() ? a[i] : end;
        const std::string& y = i < b.size() ? b[i] : end;
        if (x != y)
            return Difference{i + 1, x, y};
    }
    return std::nullopt;
}

}  // namespace klxcases
