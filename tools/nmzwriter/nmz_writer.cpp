/*
 * Turns a File description into the bytes of an .nmz file and writes them to disk. Build appends
 * the blocks in file order to one vector, using the Put helpers to fill each in; LayoutOf computes
 * the same block offsets without building anything, so the two must keep the same order and sizes.
 * Counts and lengths in the headers come from the actual contents unless the file's `damage` or an
 * override gives another number, which makes deliberately inconsistent files possible. Such a
 * number changes only the stored field, not the data written.
 */
#include "tools/nmzwriter/nmz_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "player/core/little_endian.h"

namespace nmzwriter {

namespace {

// Appends a zeroed block of `size` bytes and returns a view of it to fill in.
std::span<uint8_t> AppendBlock(std::vector<uint8_t>& out, size_t size) {
    // The returned view points into `out` and is lost if a later append moves the storage, so a
    // block must be filled in before the next one is appended.
    const size_t start = out.size();
    out.resize(start + size, 0);
    return std::span<uint8_t>(out).subspan(start, size);
}

void PutMagic(std::span<uint8_t> block, const Magic& magic) {
    std::copy(magic.begin(), magic.end(), block.begin());
}

void PutPoint(std::vector<uint8_t>& out, Point p) {
    std::span<uint8_t> e = AppendBlock(out, DrawElement::kSize);
    WriteI16(e, DrawElement::kXOffset, p.x);
    WriteI16(e, DrawElement::kYOffset, p.y);
}

// The header is completed before the first PutPoint, which may move the bytes `h` refers to. The
// stored point count leaves out the trailing point, and an override changes the number without
// adding or dropping points.
void PutDrawFunction(std::vector<uint8_t>& out, const DrawFunction& f) {
    using H = DrawFunctionHeader;
    std::span<uint8_t> h = AppendBlock(out, H::kSize);
    WriteI16(h, H::kLineColourOffset, f.lineColour);
    WriteI16(h, H::kLineWidthOffset, f.lineWidth);
    WriteU16(h, H::kLineWidthOffset + 2, f.reservedWord);
    WriteI16(h, H::kPointCountOffset,
             f.pointCountOverride.value_or(static_cast<int16_t>(f.points.size())));
    WriteI16(h, H::kOffsetXOffset, f.offsetX);
    WriteI16(h, H::kOffsetYOffset, f.offsetY);
    WriteI16(h, H::kScaleXOffset, f.scaleX);
    WriteI16(h, H::kScaleYOffset, f.scaleY);
    WriteI16(h, H::kAngleXOffset, f.angleX);
    WriteI16(h, H::kAngleYOffset, f.angleY);
    WriteU16(h, H::kDrawFlagsOffset, f.drawFlags);
    WriteI16(h, H::kFillColourOffset, f.fillColour);
    for (const Point& p : f.points)
        PutPoint(out, p);
    // Written even when there are no points. The overhead in ElementCount must cover this element
    // as well as the header, or the element ranges of later objects would drift.
    PutPoint(out, f.trailing);
}

void PutRecord(std::span<uint8_t> r, const Record& rec) {
    using A = AnimationRecord;
    WriteI16(r, A::kObjectFromOffset, rec.objectFrom);
    WriteI16(r, A::kObjectToOffset, rec.objectTo);
    // Both arrays must keep the same order, because position q decides the place in the file:
    // scale X, at q = 2, goes 4 bytes after the start of the from values and of the to values.
    const int16_t from[kTweenedCount] = {rec.angleXFrom, rec.angleYFrom,     rec.scaleXFrom,
                                         rec.scaleYFrom, rec.moveXFrom,      rec.moveYFrom,
                                         rec.widthFrom,  rec.colourShiftFrom};
    const int16_t to[kTweenedCount] = {rec.angleXTo, rec.angleYTo, rec.scaleXTo, rec.scaleYTo,
                                       rec.moveXTo,  rec.moveYTo,  rec.widthTo,  rec.colourShiftTo};
    for (size_t q = 0; q < kTweenedCount; ++q) {
        WriteI16(r, A::kFromValuesOffset + 2 * q, from[q]);
        WriteI16(r, A::kToValuesOffset + 2 * q, to[q]);
    }
    WriteI16(r, A::kStepsOffset, rec.steps);
    WriteU16(r, A::kRecordFlagsOffset, rec.recordFlags);
}

}  // namespace

// Counts in units of DrawElement, the unit of the object table's ranges. It uses the real number
// of points, so `pointCountOverride` has no effect here.
uint32_t ElementCount(const Object& object) {
    uint32_t n = 0;
    for (const DrawFunction& f : object.drawFunctions) {
        n += static_cast<uint32_t>(f.points.size()) + kDrawFunctionOverheadElements;
    }
    return n;
}

// Each offset is the previous one plus the real size of the block between them. The result
// describes the file before any cut and without trailing bytes, so `end` can differ from the
// length of what Build returns.
Layout LayoutOf(const File& file) {
    Layout l;
    l.fileHeader = 0;
    l.palette = l.fileHeader + FileHeader::kSize;
    l.objectHeader = l.palette + kPaletteSize;
    l.objectTable = l.objectHeader + ObjectHeader::kSize;
    l.drawFunctions = l.objectTable + file.objects.size() * ObjectRecord::kSize;
    uint64_t elements = 0;
    for (const Object& o : file.objects)
        elements += ElementCount(o);
    l.animationHeader = l.drawFunctions + static_cast<size_t>(elements) * DrawElement::kSize;
    l.animationRecords = l.animationHeader + AnimationHeader::kSize;
    l.end = l.animationRecords + file.records.size() * AnimationRecord::kSize;
    return l;
}

std::vector<uint8_t> Build(const File& file) {
    const Damage& d = file.damage;
    const Layout layout = LayoutOf(file);
    std::vector<uint8_t> out;
    out.reserve(layout.end + d.trailingBytes.size());

    std::span<uint8_t> fh = AppendBlock(out, FileHeader::kSize);
    PutMagic(fh, d.fileMagic.value_or(kFileMagic));
    WriteU16(fh, FileHeader::kColourCountOffset, d.colourCount.value_or(kColourCount));
    WriteI16(fh, FileHeader::kDesignWidthOffset, file.designWidth);
    WriteI16(fh, FileHeader::kDesignHeightOffset, file.designHeight);

    std::span<uint8_t> palette = AppendBlock(out, kPaletteSize);
    for (size_t i = 0; i < kColourCount; ++i) {
        const Colour& c = file.palette[i];
        const size_t at = i * PaletteEntry::kSize;
        palette[at + PaletteEntry::kBlueOffset] = c.blue;
        palette[at + PaletteEntry::kGreenOffset] = c.green;
        palette[at + PaletteEntry::kRedOffset] = c.red;
        palette[at + PaletteEntry::kReservedOffset] = c.reserved;
    }

    // Summed ahead of time because the object header, which stores the total, comes before the
    // draw functions themselves.
    uint32_t totalElements = 0;
    for (const Object& o : file.objects)
        totalElements += ElementCount(o);
    std::span<uint8_t> oh = AppendBlock(out, ObjectHeader::kSize);
    PutMagic(oh, d.objectMagic.value_or(kObjectMagic));
    // The field has 16 bits, so the cast keeps only the low 16 bits of a larger table size; the
    // table itself is still written whole.
    WriteU16(oh, ObjectHeader::kObjectTableBytesOffset,
             d.objectTableBytes.value_or(
                 static_cast<uint16_t>(file.objects.size() * ObjectRecord::kSize)));
    WriteU32(oh, ObjectHeader::kElementCountOffset, d.elementCount.value_or(totalElements));
    WriteI16(oh, ObjectHeader::kObjectCountOffset,
             d.objectCount.value_or(static_cast<int16_t>(file.objects.size())));

    uint32_t first = 0;
    for (const Object& o : file.objects) {
        std::span<uint8_t> r = AppendBlock(out, ObjectRecord::kSize);
        // The end is exclusive: objects of 10 and 7 elements get 0 to 10 and 10 to 17. `first`
        // moves on by the computed end, not the stored one, so an override in one object leaves
        // the ranges of the next ones alone.
        const uint32_t end = first + ElementCount(o);
        WriteU32(r, ObjectRecord::kFirstElementOffset, o.firstElementOverride.value_or(first));
        WriteU32(r, ObjectRecord::kEndElementOffset, o.endElementOverride.value_or(end));
        WriteI16(r, ObjectRecord::kCentreXOffset, o.storedCentreX);
        WriteI16(r, ObjectRecord::kCentreYOffset, o.storedCentreY);
        first = end;
    }
    // A second pass over the objects, because the draw functions follow the complete table. They
    // must go out in the table's order, since its ranges count elements from the start of this
    // array.
    for (const Object& o : file.objects) {
        for (const DrawFunction& f : o.drawFunctions)
            PutDrawFunction(out, f);
    }

    std::span<uint8_t> ah = AppendBlock(out, AnimationHeader::kSize);
    PutMagic(ah, d.animationMagic.value_or(kAnimationMagic));
    WriteU16(ah, AnimationHeader::kRecordBytesOffset,
             d.recordBytes.value_or(
                 static_cast<uint16_t>(file.records.size() * AnimationRecord::kSize)));
    WriteI16(ah, AnimationHeader::kRecordCountOffset,
             d.recordCount.value_or(static_cast<int16_t>(file.records.size())));
    for (const Record& rec : file.records) {
        PutRecord(AppendBlock(out, AnimationRecord::kSize), rec);
    }

    // The order matters: patches address the complete file, then the cut shortens it, then the
    // trailing bytes are added and are never patched. A file longer than 100 bytes, cut at 100
    // with 4 trailing bytes, ends up 104 long. A patch outside the file is ignored, and a cut at
    // or beyond its end does nothing.
    for (const auto& [offset, value] : d.bytePatches) {
        if (offset < out.size())
            out[offset] = value;
    }
    if (d.cutAt && *d.cutAt < out.size())
        out.resize(*d.cutAt);
    out.insert(out.end(), d.trailingBytes.begin(), d.trailingBytes.end());
    return out;
}

// Replaces an existing file. Empty `bytes` make an empty file, and `error` may be null. After a
// failed write the partial file stays on disk.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The result of closing counts too, because buffered bytes may be written only then and a full
    // disk can first show up here.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// A small valid starting point: one object with one triangle and one record, all else left at its
// defaults. With 10 steps, TicksForOnePass gives 2 + 11 + 1 = 14 if the cap allows.
File SmallestFile() {
    File file;
    file.designWidth = 320;
    file.designHeight = 240;
    // A grey ramp, so an entry's index is also its brightness: entry 0 is black and 255 white.
    for (size_t i = 0; i < kColourCount; ++i) {
        const auto v = static_cast<uint8_t>(i);
        file.palette[i] = Colour{v, v, v, 0};
    }
    DrawFunction triangle;
    triangle.lineColour = 255;
    triangle.lineWidth = 2;
    triangle.fillColour = 128;
    // All three corners lie inside the 320 x 240 design size; changing one means checking the
    // other.
    triangle.points = {{160, 40}, {260, 200}, {60, 200}};
    file.objects.push_back(Object{{triangle}});
    Record rec;
    rec.steps = 10;
    file.records.push_back(rec);
    return file;
}

}  // namespace nmzwriter
