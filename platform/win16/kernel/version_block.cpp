// Version blocks: checking a whole block, and finding one value in it.

#include "platform/win16/kernel/version_block.h"

#include <cstring>
#include <string_view>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/ascii_case.h"
#include "platform/win16/little_endian.h"
#include "platform/win16/version_resource.h"

namespace win16 {

namespace {

using version_resource::Align4;
using version_resource::kBlockHeaderSize;

// One block, located inside the bytes [0, size) it was read from.
struct Block {
    // All offsets here count from the start of the data, not from the block's parent.
    size_t start = 0;
    size_t end = 0;  // start + its length
    // A view into the data without its NUL; it must not outlive the buffer.
    std::string_view key;
    size_t value = 0;  // start of the value
    size_t valueLength = 0;
    size_t children = 0;  // start of the first child; `end` when there is none
};

// Reads the block at `start` that must end by `limit`. Returns false when it does not fit.
bool ReadBlock(const uint8_t* data, size_t start, size_t limit, Block* out) {
    // `start` is compared first so that the subtraction cannot wrap below zero.
    if (start > limit || limit - start < kBlockHeaderSize)
        return false;
    size_t length = ReadLe16(data + start);
    size_t valueLength = ReadLe16(data + start + 2);
    // The extra byte is the NUL that even an empty key needs. A zero length therefore fails here,
    // which is why callers ask ChildrenEndAt first.
    if (length < kBlockHeaderSize + 1 || length > limit - start)
        return false;
    size_t end = start + length;
    const uint8_t* keyStart = data + start + kBlockHeaderSize;
    const void* nul = std::memchr(keyStart, 0, end - (start + kBlockHeaderSize));
    if (!nul)
        return false;
    size_t keyLength = static_cast<size_t>(static_cast<const uint8_t*>(nul) - keyStart);
    size_t value = start + version_resource::ValueOffset(keyLength);
    // Compared by what is left: with `end` at 100 and the value at 96, a length of 4 fits and 5
    // does not.
    if (value > end || valueLength > end - value)
        return false;
    out->start = start;
    out->end = end;
    out->key = std::string_view(reinterpret_cast<const char*>(keyStart), keyLength);
    out->value = value;
    out->valueLength = valueLength;
    // Alignment counts from the block's own start. Padding after a last value may lie past the
    // end, hence the clamp.
    size_t children = start + Align4(value - start + valueLength);
    out->children = children < end ? children : end;
    return true;
}

// Where the child after `child` starts inside `parent`; `parent.end` after the last one.
size_t NextChild(const Block& parent, const Block& child) {
    // Moves forward each time, since ReadBlock accepts no block without a header and a key's NUL;
    // this is what ends the loops over children.
    size_t next = child.start + Align4(child.end - child.start);
    return next < parent.end ? next : parent.end;
}

// A zero length where a child would start is padding: the children end there.
bool ChildrenEndAt(const uint8_t* data, const Block& parent, size_t at) {
    // Leftover bytes too few for a header do not count as an end, so ReadBlock then rejects them
    // as a damaged child.
    return at >= parent.end || (parent.end - at >= kBlockHeaderSize && ReadLe16(data + at) == 0);
}

// False for an empty value as well; Checker lets those pass by testing the length itself.
bool StringEndsInside(const uint8_t* data, const Block& b) {
    return b.valueLength > 0 && std::memchr(data + b.value, 0, b.valueLength) != nullptr;
}

struct Checker {
    const uint8_t* data;
    std::string* error;

    bool Fail(const char* what, size_t at) {
        if (error)
            *error = std::string(what) + " at byte " + std::to_string(at) + " of the version block";
        return false;
    }

    // Checks the children of `parent`, which sits `depth` levels deep (the root is 1);
    // `inStringFileInfo`: `parent` is StringFileInfo or lies inside it.
    bool Children(const Block& parent, int depth, bool inStringFileInfo) {
        size_t at = parent.children;
        while (!ChildrenEndAt(data, parent, at)) {
            Block child;
            // Bounded by the parent's end, not the buffer's, so a child cannot reach into its
            // parent's next sibling.
            if (!ReadBlock(data, at, parent.end, &child))
                return Fail("a block does not fit in its parent", at);
            // Tested before descending, which also bounds the recursion: a child at level 8
            // passes, one at level 9 is refused.
            if (depth + 1 > kMaxVersionBlockDepth)
                return Fail("blocks nest too deep", at);
            // The key counts only directly under the root; from there the flag is handed down to
            // every level below.
            bool childInStrings =
                inStringFileInfo ||
                (depth == 1 &&
                 SameIgnoringAsciiCase(child.key, version_resource::kStringFileInfoKey));
            // Levels run root 1, StringFileInfo 2, string table 3, entry 4, so a parent at level 3
            // or deeper holds the strings.
            if (childInStrings && depth >= 3 && child.valueLength > 0 &&
                !StringEndsInside(data, child))
                return Fail("a string has no terminating NUL", at);
            if (!Children(child, depth + 1, childInStrings))
                return false;
            at = NextChild(parent, child);
        }
        return true;
    }
};

}  // namespace

size_t CheckVersionBlock(const uint8_t* data, size_t size, std::string* error) {
    Checker checker{data, error};
    Block root;
    if (!data || !ReadBlock(data, 0, size, &root)) {
        checker.Fail("the root block does not fit", 0);
        return 0;
    }
    // Exact comparison, unlike the lookup of children, which ignores case.
    if (root.key != version_resource::kRootKey) {
        checker.Fail("the root key is not VS_VERSION_INFO", kBlockHeaderSize);
        return 0;
    }
    // Must precede the signature test, which reads the first four bytes of the fixed part.
    if (root.valueLength != 0 && root.valueLength != version_resource::kFixedInfoSize) {
        checker.Fail("the fixed part has the wrong size", 2);
        return 0;
    }
    if (root.valueLength != 0) {
        const uint8_t* p = data + root.value;
        DWORD signature = ReadLe32(p);
        if (signature != VS_FFI_SIGNATURE) {
            checker.Fail("the fixed part has no signature", root.value);
            return 0;
        }
    }
    if (!checker.Children(root, 1, false))
        return 0;
    // The root starts at 0, so its end is also its length.
    return root.end;
}

bool FindVersionValue(const uint8_t* data, size_t size, const char* path, const uint8_t** value,
                      size_t* length) {
    if (!data || !path)
        return false;
    Block node;
    if (!ReadBlock(data, 0, size, &node))
        return false;
    int depth = 1;
    bool inStringFileInfo = false;
    const char* p = path;
    for (;;) {
        // Skips runs of separators, so leading, doubled and trailing ones have no effect; "\"
        // alone leaves `node` at the root.
        while (*p == '\\')
            ++p;
        if (*p == '\0')
            break;
        const char* componentEnd = p;
        while (*componentEnd != '\0' && *componentEnd != '\\')
            ++componentEnd;
        std::string_view component(p, static_cast<size_t>(componentEnd - p));
        p = componentEnd;

        bool found = false;
        size_t at = node.children;
        while (!ChildrenEndAt(data, node, at)) {
            Block child;
            // A damaged sibling before the match ends the whole search, because the place of the
            // next one depends on its length.
            if (!ReadBlock(data, at, node.end, &child))
                return false;
            // The first match is taken for good; a later sibling with the same key is not tried if
            // the rest of the path fails.
            if (SameIgnoringAsciiCase(child.key, component)) {
                if (depth == 1)
                    inStringFileInfo =
                        SameIgnoringAsciiCase(child.key, version_resource::kStringFileInfoKey);
                node = child;
                found = true;
                break;
            }
            at = NextChild(node, child);
        }
        // `depth` becomes the level of the new `node`: seven components reach level 8, an eighth
        // is refused.
        if (!found || ++depth > kMaxVersionBlockDepth)
            return false;
    }
    // A block that exists but has an empty value is reported like a missing one.
    if (node.valueLength == 0)
        return false;
    // Here `depth` is the entry's own level, so 4 selects the same strings as Checker's test of 3
    // on the parent.
    if (inStringFileInfo && depth >= 4 && !StringEndsInside(data, node))
        return false;
    if (value)
        *value = data + node.value;
    if (length)
        *length = node.valueLength;
    return true;
}

}  // namespace win16
