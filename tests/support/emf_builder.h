#pragma once

// Enhanced metafiles built byte by byte, for the picture and command-line
// tests: a header from a frame and a reference device, any records, an end
// record; and two generated files, a legitimate drawing of many labels and a
// hostile one that would keep a renderer busy for minutes.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace litho::emftest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kNullPen = 0x80000008;  // stock object

// Record types.
inline constexpr uint32_t kEmrSetWindowExtEx = 9, kEmrSetViewportExtEx = 11, kEmrEof = 14, kEmrSetMapMode = 17,
                   kEmrSelectObject = 37, kEmrCreateBrushIndirect = 39, kEmrEllipse = 42, kEmrRectangle = 43,
                   kEmrComment = 70, kEmrExtCreateFontIndirectW = 82, kEmrExtTextOutW = 84;

inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Rect {
  int32_t left, top, right, bottom;
};

// An enhanced metafile: the header, the given records, an end record.
class EmfBuilder {
 public:
  EmfBuilder& Frame(Rect frame) {
    frame_ = frame;
    return *this;
  }
  EmfBuilder& Device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY) {
    device_ = std::array<int32_t, 2>{pixelsX, pixelsY};
    millimetres_ = std::array<int32_t, 2>{millimetresX, millimetresY};
    return *this;
  }
  // A record of 32-bit words.
  EmfBuilder& Record(uint32_t type, std::initializer_list<uint32_t> words) {
    Put32(records_, type);
    Put32(records_, static_cast<uint32_t>(8 + 4 * words.size()));
    for (uint32_t w : words) Put32(records_, w);
    return *this;
  }
  EmfBuilder& RawRecord(uint32_t type, const Bytes& payload) {
    Put32(records_, type);
    Put32(records_, static_cast<uint32_t>(8 + payload.size()));
    records_.insert(records_.end(), payload.begin(), payload.end());
    return *this;
  }
  EmfBuilder& SolidBrush(uint32_t handle, uint32_t colour) {
    return Record(kEmrCreateBrushIndirect, {handle, 0, colour, 0}).Record(kEmrSelectObject, {handle});
  }
  EmfBuilder& NoPen() { return Record(kEmrSelectObject, {kNullPen}); }
  EmfBuilder& Rectangle(Rect r) {
    return Record(kEmrRectangle, {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)});
  }
  // Creates font `handle` (a LOGFONTW: the height in logical units, normal
  // weight, the face name) and selects it.
  EmfBuilder& Font(uint32_t handle, int32_t height, const std::string& face) {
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
  // Text with its reference point at (x, y) and an advance for every
  // character, as drawing programs write their labels.
  EmfBuilder& Label(int32_t x, int32_t y, const std::string& text, uint32_t advance) {
    const auto count = static_cast<uint32_t>(text.size());
    const uint32_t stringOffset = 76;  // from the record's start
    const uint32_t stringBytes = (2 * count + 3) / 4 * 4;
    Bytes payload;
    for (uint32_t v : {0u, 0u, 0u, 0u, 1u}) Put32(payload, v);  // bounds, GM_COMPATIBLE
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
  EmfBuilder& WithoutEndRecord() {
    withEof_ = false;
    return *this;
  }

  Bytes Build() const {
    Bytes records = records_;
    uint32_t count = 1 + static_cast<uint32_t>(recordCount());
    if (withEof_) {
      Put32(records, kEmrEof);
      Put32(records, 20);
      Put32(records, 0);
      Put32(records, 16);
      Put32(records, 20);
      ++count;
    }
    Bytes b;
    Put32(b, 1);   // EMR_HEADER
    Put32(b, 88);  // header size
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

 private:
  size_t recordCount() const {
    size_t n = 0;
    for (size_t pos = 0; pos + 8 <= records_.size(); ++n) {
      pos += records_[pos + 4] | (records_[pos + 5] << 8) | (records_[pos + 6] << 16) | (records_[pos + 7] << 24);
    }
    return n;
  }

  Rect frame_{0, 0, 1600, 1200};
  std::array<int32_t, 2> device_{400, 300};  // 4 pixels per millimetre
  std::array<int32_t, 2> millimetres_{100, 75};
  Bytes records_;
  bool withEof_ = true;
};

// 10,000 labels of ten characters on a 1000 x 700 pixel frame: some 1.4 MB,
// the kind of file a drawing program exports.
inline Bytes ManyLabels() {
  EmfBuilder emf;
  emf.Device(1000, 1000, 10, 10).Frame({0, 0, 1000, 700}).Font(1, -9, "Arial");
  for (int i = 0; i < 10000; ++i) {
    const std::string text = "Label " + std::to_string(1000 + i % 9000);
    emf.Label(10 + (i % 20) * 49, 8 + (i / 20) % 100 * 7, text, 5);
  }
  return emf.Build();
}

// Thousands of ellipses on a declared 16384 x 16384 picture: a file of some
// hundred kilobytes whose drawing would take minutes.
inline Bytes HostileEllipses() {
  EmfBuilder emf;
  emf.Device(1000, 1000, 10, 10).Frame({0, 0, 16384, 16384}).SolidBrush(1, 0x00808080);
  for (int32_t i = 0; i < 6000; ++i) {
    const int32_t inset = (i * 7) % 4096;
    emf.Record(kEmrEllipse, {static_cast<uint32_t>(inset), static_cast<uint32_t>(inset / 2),
                             static_cast<uint32_t>(16384 - inset / 3), static_cast<uint32_t>(16384 - inset)});
  }
  return emf.Build();
}

}  // namespace litho::emftest
