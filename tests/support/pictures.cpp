#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "temp_folder.h"

namespace litho::testing {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

PictureRaster Picture(const std::vector<std::vector<uint32_t>>& rows) {
  PictureRaster p;
  p.height = static_cast<int>(rows.size());
  p.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const auto& r : rows) p.pixels.insert(p.pixels.end(), r.begin(), r.end());
  return p;
}

// ---- Windows bitmaps ----

Bytes PadRows(std::initializer_list<Bytes> rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

Bytes BuildBmp(const BmpLayout& s) {
  Bytes info;
  Put32(info, s.headerSize);
  if (s.headerSize == 12) {
    Put16(info, uint32_t(s.width));
    Put16(info, uint32_t(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
  } else {
    Put32(info, uint32_t(s.width));
    Put32(info, uint32_t(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
    Put32(info, s.compression);
    Put32(info, uint32_t(s.pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, s.colorsUsed);
    Put32(info, 0);
    if (s.headerSize > 40) {
      for (size_t i = 0; i < 4; ++i) Put32(info, i < s.masks.size() ? s.masks[i] : 0);
      info.resize(s.headerSize, 0);  // colour space fields, all zero
    } else {
      for (uint32_t m : s.masks) Put32(info, m);
    }
  }
  for (const Rgb& c : s.palette) {
    info.push_back(c.b);
    info.push_back(c.g);
    info.push_back(c.r);
    if (s.headerSize != 12) info.push_back(0);
  }
  const uint32_t offset = 14 + uint32_t(info.size());
  Bytes file = {'B', 'M'};
  Put32(file, offset + uint32_t(s.pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

Bytes Bitmap24(const PictureRaster& picture) {
  BmpLayout layout{.width = picture.width, .height = picture.height, .bitCount = 24};
  const size_t stride = (size_t(picture.width) * 3 + 3) / 4 * 4;
  for (int y = picture.height; y-- > 0;) {
    Bytes row;
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      row.insert(row.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});  // blue, green, red
    }
    row.resize(stride, 0);
    layout.pixels.insert(layout.pixels.end(), row.begin(), row.end());
  }
  return BuildBmp(layout);
}

// ---- GIF ----

namespace {

// A colour table padded with black to a power of two; returns its size field.
int AppendColourTable(Bytes& out, const std::vector<Rgb>& palette) {
  int bits = 1;
  while ((size_t(1) << bits) < palette.size()) ++bits;
  for (size_t i = 0; i < (size_t(1) << bits); ++i) {
    const Rgb c = i < palette.size() ? palette[i] : colours::kRgbBlack;
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return bits - 1;
}

}  // namespace

Bytes LzwLiterals(const Bytes& indices) {
  std::vector<uint32_t> codes = {256};
  int sinceClear = 0;
  for (uint8_t v : indices) {
    if (sinceClear == 250) {
      codes.push_back(256);
      sinceClear = 0;
    }
    codes.push_back(v);
    ++sinceClear;
  }
  codes.push_back(257);
  Bytes packed;
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t c : codes) {
    acc |= c << bits;
    bits += 9;
    while (bits >= 8) {
      packed.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) packed.push_back(uint8_t(acc));
  Bytes out = {8};  // minimum code size
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + i, packed.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

Bytes BuildGif(const GifLayout& s) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, uint32_t(s.width));
  Put16(out, uint32_t(s.height));
  Bytes table;
  uint8_t flags = 0;
  if (!s.palette.empty()) flags = uint8_t(0x80 | 0x70 | AppendColourTable(table, s.palette));
  out.insert(out.end(), {flags, uint8_t(s.background), 0});
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), s.extensions.begin(), s.extensions.end());
  for (const GifImage& im : s.images) {
    out.push_back(0x2C);
    Put16(out, uint32_t(im.left));
    Put16(out, uint32_t(im.top));
    Put16(out, uint32_t(im.width));
    Put16(out, uint32_t(im.height));
    Bytes local;
    uint8_t imageFlags = 0;
    if (!im.palette.empty()) imageFlags = uint8_t(0x80 | AppendColourTable(local, im.palette));
    out.push_back(imageFlags);
    out.insert(out.end(), local.begin(), local.end());
    const Bytes lzw = LzwLiterals(im.indices);
    out.insert(out.end(), lzw.begin(), lzw.end());
  }
  out.push_back(0x3B);
  return out;
}

// ---- Enhanced metafiles ----

EmfBuilder& EmfBuilder::Font(uint32_t handle, int32_t height, const std::string& face) {
  Bytes font;
  Put32(font, handle);
  for (uint32_t v : {static_cast<uint32_t>(height), 0u, 0u, 0u, 400u}) Put32(font, v);
  font.resize(font.size() + 8, 0);  // italic to pitch and family
  for (char c : face) {
    font.push_back(static_cast<uint8_t>(c));
    font.push_back(0);
  }
  font.resize(4 + 92, 0);
  return RawRecord(kEmrExtCreateFontIndirectW, font).Record(kEmrSelectObject, {handle});
}

EmfBuilder& EmfBuilder::Label(int32_t x, int32_t y, const std::string& text, uint32_t advance) {
  const auto count = static_cast<uint32_t>(text.size());
  const uint32_t stringOffset = 76;  // from the record's start
  const uint32_t stringBytes = (2 * count + 3) / 4 * 4;
  Bytes payload;
  for (uint32_t v : {0u, 0u, 0u, 0u, 1u}) Put32(payload, v);         // bounds, GM_COMPATIBLE
  for (uint32_t v : {0x3F800000u, 0x3F800000u}) Put32(payload, v);  // scales 1.0
  for (uint32_t v : {static_cast<uint32_t>(x), static_cast<uint32_t>(y), count, stringOffset, 0u, 0u, 0u, 0u, 0u,
                     stringOffset + stringBytes}) {
    Put32(payload, v);
  }
  for (char c : text) {
    payload.push_back(static_cast<uint8_t>(c));
    payload.push_back(0);
  }
  payload.resize(stringOffset - 8 + stringBytes, 0);
  for (uint32_t i = 0; i < count; ++i) Put32(payload, advance);
  return RawRecord(kEmrExtTextOutW, payload);
}

EmfBuilder& EmfBuilder::Frame(EmfRect frame) {
  frame_ = frame;
  return *this;
}

EmfBuilder& EmfBuilder::Device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY) {
  device_ = {pixelsX, pixelsY};
  millimetres_ = {millimetresX, millimetresY};
  return *this;
}

EmfBuilder& EmfBuilder::Record(uint32_t type, std::initializer_list<uint32_t> words) {
  Put32(records_, type);
  Put32(records_, static_cast<uint32_t>(8 + 4 * words.size()));
  for (uint32_t w : words) Put32(records_, w);
  return *this;
}

EmfBuilder& EmfBuilder::RawRecord(uint32_t type, const Bytes& payload) {
  Put32(records_, type);
  Put32(records_, static_cast<uint32_t>(8 + payload.size()));
  records_.insert(records_.end(), payload.begin(), payload.end());
  return *this;
}

EmfBuilder& EmfBuilder::SolidBrush(uint32_t handle, uint32_t colour) {
  return Record(kEmrCreateBrushIndirect, {handle, 0, colour, 0}).Record(kEmrSelectObject, {handle});
}

EmfBuilder& EmfBuilder::Rectangle(EmfRect r) {
  return Record(kEmrRectangle, {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)});
}

EmfBuilder& EmfBuilder::WithoutEndRecord() {
  withEof_ = false;
  return *this;
}

size_t EmfBuilder::RecordCount() const {
  size_t n = 0;
  for (size_t pos = 0; pos + 8 <= records_.size(); ++n) {
    pos += records_[pos + 4] | (records_[pos + 5] << 8) | (records_[pos + 6] << 16) | (records_[pos + 7] << 24);
  }
  return n;
}

Bytes EmfBuilder::Build() const {
  Bytes records = records_;
  uint32_t count = 1 + static_cast<uint32_t>(RecordCount());
  if (withEof_) {
    Put32(records, kEmrEof);
    Put32(records, 20);
    Put32(records, 0);
    Put32(records, 16);
    Put32(records, 20);
    ++count;
  }
  Bytes b;
  Put32(b, 1);                                           // EMR_HEADER
  Put32(b, 88);                                          // header size
  for (int32_t v : {0, 0, 0, 0}) Put32(b, uint32_t(v));  // bounds: left empty, as some writers do
  for (int32_t v : {frame_.left, frame_.top, frame_.right, frame_.bottom}) Put32(b, uint32_t(v));
  Put32(b, 0x464D4520);  // " EMF"
  Put32(b, 0x10000);
  Put32(b, static_cast<uint32_t>(88 + records.size()));
  Put32(b, count);
  Put32(b, 4);  // handles (16 bits) and reserved
  Put32(b, 0);  // description
  Put32(b, 0);
  Put32(b, 0);  // palette entries
  for (int32_t v : {device_[0], device_[1], millimetres_[0], millimetres_[1]}) Put32(b, uint32_t(v));
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

// ---- files ----

Bytes ReadFixture(const std::string& relativeName) {
  return ReadBytes(std::string(LITHO_TESTS_DIR) + "/picture/fixtures/" + relativeName);
}

// ---- checks ----

void ExpectPicture(const PictureRaster& r, int width, int height, const std::vector<uint32_t>& rowsFromTop) {
  ASSERT_EQ(r.width, width);
  ASSERT_EQ(r.height, height);
  ASSERT_EQ(r.pixels.size(), rowsFromTop.size());
  for (size_t i = 0; i < rowsFromTop.size(); ++i) {
    if (r.pixels[i] != rowsFromTop[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%06X, expected 0x%06X", int(i % width), int(i / width),
                    r.pixels[i], rowsFromTop[i]);
      ADD_FAILURE() << text;
      return;
    }
  }
}

}  // namespace litho::testing
