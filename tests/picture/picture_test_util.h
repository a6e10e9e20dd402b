#pragma once

// Small helpers for the picture tests: byte-built Windows bitmaps and GIFs,
// temporary files, and the known colours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "picture/picture_raster.h"

namespace litho::test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
  uint32_t Colour() const { return MakeColour(r, g, b); }
};

inline constexpr Rgb kRgbBlack{0, 0, 0}, kRgbWhite{255, 255, 255}, kRgbRed{255, 0, 0}, kRgbGreen{0, 255, 0},
    kRgbBlue{0, 0, 255}, kRgbGrey{128, 128, 128};
inline constexpr uint32_t kBlack = MakeColour(0, 0, 0), kWhite = MakeColour(255, 255, 255),
                          kRed = MakeColour(255, 0, 0), kGreen = MakeColour(0, 255, 0),
                          kBlue = MakeColour(0, 0, 255), kGrey = MakeColour(128, 128, 128),
                          kYellow = MakeColour(255, 255, 0), kCyan = MakeColour(0, 255, 255),
                          kMagenta = MakeColour(255, 0, 255);

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// ---- Windows bitmaps ----

struct BmpLayout {
  uint32_t headerSize = 40;  // 12 (OS/2 core), 40, 52, 56, 108 (V4), 124 (V5)
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;    // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::vector<uint32_t> masks = {};  // red, green, blue: after a 40-byte header, inside a longer one
  std::vector<Rgb> palette = {};
  uint32_t colorsUsed = 0;
  Bytes pixels = {};  // exactly as stored in the file
};

// Rows as stored, each padded with zeros to a multiple of 4 bytes.
inline Bytes PadRows(std::initializer_list<Bytes> rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

inline Bytes BuildBmp(const BmpLayout& s) {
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

// ---- GIF ----

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<Rgb> palette = {};  // local colour table; empty: none
  Bytes indices = {};  // width * height, rows from the top
};

struct GifLayout {
  int width = 0, height = 0;  // logical screen
  std::vector<Rgb> palette = {};  // global colour table; empty: none
  int background = 0;
  Bytes extensions = {};  // raw blocks written before the first image
  std::vector<GifImage> images = {};
};

// A colour table padded with black to a power of two; returns its size field.
inline int AppendColourTable(Bytes& out, const std::vector<Rgb>& palette) {
  int bits = 1;
  while ((size_t(1) << bits) < palette.size()) ++bits;
  for (size_t i = 0; i < (size_t(1) << bits); ++i) {
    const Rgb c = i < palette.size() ? palette[i] : kRgbBlack;
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return bits - 1;
}

// LZW data with 8-bit literals only: a clear code every 250 literals keeps
// the code width at 9 bits, so no compression table is needed.
inline Bytes LzwLiterals(const Bytes& indices) {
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

inline Bytes BuildGif(const GifLayout& s) {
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

// ---- files and checks ----

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A fresh folder for this test program's files.
inline std::filesystem::path TempFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p =
        std::filesystem::path(::testing::TempDir()) / ("litho_picture_" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

inline std::string WriteTempFile(const std::string& relativeName, const Bytes& content) {
  const std::filesystem::path p = TempFolder() / relativeName;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
  return p.string();
}

inline Bytes ReadFixture(const std::string& relativeName) {
  std::ifstream f(std::string(LITHO_TEST_SOURCE_DIR) + "/picture/fixtures/" + relativeName, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void ExpectPicture(const PictureRaster& r, int width, int height, const std::vector<uint32_t>& rowsFromTop) {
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

}  // namespace litho::test
