#pragma once

// Byte-built PNG files for the picture tests: the samples are written exactly
// as given, in stored (uncompressed) deflate blocks, so every colour type, bit
// depth and interlacing can be made without an encoder.

#include <cstdint>
#include <string>
#include <vector>

#include "pictures.h"

namespace litho::testing {

struct PngLayout {
  int width = 0, height = 0;
  int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<Rgb> palette = {};
  Bytes transparency = {};  // the tRNS chunk's content; empty: none
  std::vector<uint16_t> samples = {};  // width * height * channels, rows from the top
};

inline int PngChannels(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

inline void PutBig32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

inline uint32_t PngCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline void AppendChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBig32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, PngCrc(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks.
inline Bytes ZlibStored(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    out.push_back(pos + n == raw.size() ? 1 : 0);
    Put16(out, uint32_t(n));
    Put16(out, uint32_t(~n & 0xFFFF));
    out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(out, (b << 16) | a);
  return out;
}

// The filtered rows (filter type 0) of the pixels at x = x0, x0 + dx, ... and
// y = y0, y0 + dy, ...: the whole picture, or one pass of an interlaced one.
inline void AppendRows(Bytes& raw, const PngLayout& s, int x0, int y0, int dx, int dy) {
  const int channels = PngChannels(s.colourType);
  if (x0 >= s.width || y0 >= s.height) return;  // an empty pass has no rows at all
  for (int y = y0; y < s.height; y += dy) {
    raw.push_back(0);
    uint32_t acc = 0;
    int bits = 0;
    for (int x = x0; x < s.width; x += dx) {
      for (int c = 0; c < channels; ++c) {
        const uint16_t v = s.samples[(size_t(y) * s.width + x) * channels + c];
        if (s.bitDepth == 16) {
          raw.push_back(uint8_t(v >> 8));
          raw.push_back(uint8_t(v));
          continue;
        }
        acc = (acc << s.bitDepth) | v;
        bits += s.bitDepth;
        if (bits == 8) {
          raw.push_back(uint8_t(acc));
          acc = 0;
          bits = 0;
        }
      }
    }
    if (bits > 0) raw.push_back(uint8_t(acc << (8 - bits)));
  }
}

// The image data before compression.
inline Bytes PngRawRows(const PngLayout& s) {
  Bytes raw;
  if (!s.interlaced) {
    AppendRows(raw, s, 0, 0, 1, 1);
    return raw;
  }
  static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 0; pass < 7; ++pass) AppendRows(raw, s, kX0[pass], kY0[pass], kDx[pass], kDy[pass]);
  return raw;
}

inline Bytes PngHeader(uint32_t width, uint32_t height, int bitDepth, int colourType, bool interlaced) {
  Bytes ihdr;
  PutBig32(ihdr, width);
  PutBig32(ihdr, height);
  ihdr.insert(ihdr.end(), {uint8_t(bitDepth), uint8_t(colourType), 0, 0, uint8_t(interlaced ? 1 : 0)});
  return ihdr;
}

inline const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline Bytes BuildPng(const PngLayout& s) {
  Bytes out = kPngSignature;
  AppendChunk(out, "IHDR", PngHeader(uint32_t(s.width), uint32_t(s.height), s.bitDepth, s.colourType, s.interlaced));
  if (!s.palette.empty()) {
    Bytes plte;
    for (const Rgb& c : s.palette) plte.insert(plte.end(), {c.r, c.g, c.b});
    AppendChunk(out, "PLTE", plte);
  }
  if (!s.transparency.empty()) AppendChunk(out, "tRNS", s.transparency);
  AppendChunk(out, "IDAT", ZlibStored(PngRawRows(s)));
  AppendChunk(out, "IEND", {});
  return out;
}

}  // namespace litho::testing
