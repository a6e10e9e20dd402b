// JPEG decoding: every pixel as djpeg gives it, for the kinds of JPEG that
// cjpeg, ImageMagick and libjpeg itself write at test time; refusals of
// damaged, oversized and endless files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpeg_builder.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_loader.h"
#include "temp_folder.h"

namespace litho::jpegtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using litho::testing::ReadBytes;
using litho::testing::TempFolder;
using litho::testing::WriteFile;

PictureRaster Decode(const Bytes& bytes) { return DecodeJpeg(bytes.data(), bytes.size()); }

// A folder of its own for each test, removed afterwards.
class JpegFiles : public ::testing::Test {
 protected:
  void SetUp() override { WriteSourcePicture(Path("source.ppm")); }

  fs::path Path(const std::string& name) const { return dir_.Path() / name; }

  // Runs a shell command in the test's folder; fails the test when it fails.
  void Run(const std::string& command) const {
    const std::string line = "cd '" + dir_.Path().string() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  // djpeg's picture of a file: PPM for colour, PGM for greyscale, as pixels.
  // djpeg's exit status is ignored: it is 2 after a warning, with a picture.
  PictureRaster Djpeg(const std::string& jpegName) const {
    const std::string line =
        "cd '" + dir_.Path().string() + "' && djpeg -ppm '" + jpegName + "' > djpeg.pnm 2>/dev/null";
    (void)std::system(line.c_str());
    return ReadNetpbm(ReadBytes(Path("djpeg.pnm")));
  }

  // A 37 x 29 picture with gradients, fine detail and saturated corners, so
  // that subsampling, upsampling and colour conversion all show.
  static void WriteSourcePicture(const fs::path& path) {
    const int width = 37, height = 29;
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        data.push_back(static_cast<char>(x * 7));
        data.push_back(static_cast<char>((x + y) % 3 == 0 ? 250 : y * 9));
        data.push_back(static_cast<char>(x < 4 && y < 4 ? 0 : (x * y * 13) % 256));
      }
    }
    std::ofstream(path, std::ios::binary) << data;
  }

  static PictureRaster ReadNetpbm(const Bytes& file) {
    PictureRaster raster;
    std::string text(file.begin(), file.end());
    size_t pos = 0;
    auto token = [&]() {
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      const size_t start = pos;
      while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      return text.substr(start, pos - start);
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return raster;
    const int width = std::stoi(token());
    const int height = std::stoi(token());
    if (std::stoi(token()) != 255) return raster;
    ++pos;  // the one white space after the maximum value
    const size_t channels = magic == "P6" ? 3 : 1;
    if (file.size() < pos + channels * width * height) return raster;
    raster.width = width;
    raster.height = height;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      const uint8_t* p = &file[pos + i * channels];
      raster.pixels.push_back(channels == 3 ? MakeColour(p[0], p[1], p[2]) : MakeColour(p[0], p[0], p[0]));
    }
    return raster;
  }

  // Decodes the file and compares it pixel for pixel with djpeg.
  void ExpectSameAsDjpeg(const std::string& jpegName) const {
    const PictureRaster expected = Djpeg(jpegName);
    ASSERT_FALSE(expected.Empty()) << "djpeg gave no picture for " << jpegName;
    const PictureRaster actual = Decode(ReadBytes(Path(jpegName)));
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
    int differences = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
      if (actual.pixels[i] != expected.pixels[i] && ++differences <= 3) {
        ADD_FAILURE() << jpegName << ": pixel (" << i % expected.width << ", " << i / expected.width
                      << ") is " << std::hex << actual.pixels[i] << ", djpeg gives " << expected.pixels[i];
      }
    }
    EXPECT_EQ(differences, 0) << jpegName;
  }

  TempFolder dir_;
};

// Writes a four-channel JPEG through libjpeg itself, in CMYK or YCCK as
// Photoshop does (inverted CMYK, with an Adobe marker saying which).
void WriteFourChannelJpeg(const fs::path& path, J_COLOR_SPACE stored) {
  const auto inks = [](int x, int y, int ch) {
    const int ink[4] = {255 - x * 12, 255 - y * 18, 128 + (x - y) * 4, 255 - (x + y) * 5};
    return ink[ch];
  };
  WriteFile(path, jpegfixture::EncodeJpeg(21, 14, 4, JCS_CMYK, stored, inks));
}

// The segments of a JPEG: each marker with its payload, and for a start of
// scan its entropy-coded data up to the next marker.
std::vector<Bytes> Segments(const Bytes& jpeg) {
  std::vector<Bytes> segments;
  size_t pos = 2;  // after SOI
  segments.push_back(Bytes(jpeg.begin(), jpeg.begin() + 2));
  while (pos + 4 <= jpeg.size()) {
    const uint8_t marker = jpeg[pos + 1];
    if (marker == 0xD9) break;
    size_t end = pos + 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (marker == 0xDA) {
      while (end + 1 < jpeg.size() &&
             !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) {
        ++end;
      }
    }
    segments.push_back(Bytes(jpeg.begin() + pos, jpeg.begin() + end));
    pos = end;
  }
  segments.push_back({0xFF, 0xD9});
  return segments;
}

Bytes Join(const std::vector<Bytes>& segments) {
  Bytes out;
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Sets the picture size in the start-of-frame segment.
Bytes WithDeclaredSize(Bytes jpeg, int width, int height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no start-of-frame segment";
  return jpeg;
}

struct ToolCase {
  const char* name;
  const char* command;  // writes out.jpg from source.ppm
};

class JpegLikeDjpeg : public JpegFiles, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(JpegLikeDjpeg, EveryPixelAsDjpegGivesIt) {
  Run(GetParam().command);
  ExpectSameAsDjpeg("out.jpg");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegLikeDjpeg,
    ::testing::Values(
        ToolCase{"Baseline420", "cjpeg -quality 85 source.ppm > out.jpg"},
        ToolCase{"Progressive", "cjpeg -quality 85 -progressive source.ppm > out.jpg"},
        ToolCase{"Greyscale", "cjpeg -grayscale source.ppm > out.jpg"},
        ToolCase{"ProgressiveGreyscale", "cjpeg -grayscale -progressive source.ppm > out.jpg"},
        ToolCase{"Subsampling422Restarts", "cjpeg -sample 2x1 -restart 1 source.ppm > out.jpg"},
        ToolCase{"Arithmetic444", "cjpeg -arithmetic -sample 1x1 source.ppm > out.jpg"},
        ToolCase{"CmykFromImageMagick", "convert source.ppm -colorspace CMYK -quality 90 out.jpg"},
        ToolCase{"ProgressiveCmykFromImageMagick",
                 "convert source.ppm -colorspace CMYK -interlace JPEG out.jpg"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST_F(JpegFiles, AdobeCmykAndYcckAsDjpegGivesThem) {
  WriteFourChannelJpeg(Path("cmyk.jpg"), JCS_CMYK);
  WriteFourChannelJpeg(Path("ycck.jpg"), JCS_YCCK);
  ExpectSameAsDjpeg("cmyk.jpg");
  ExpectSameAsDjpeg("ycck.jpg");
  // The samples are inverted CMYK (255 is no ink): the top left pixel has no
  // cyan, magenta or black and half the yellow ink, so it is light yellow.
  const PictureRaster cmyk = Decode(ReadBytes(Path("cmyk.jpg")));
  const uint32_t topLeft = cmyk.At(0, 0);
  EXPECT_GT(topLeft & 0xFF, 240u);
  EXPECT_GT((topLeft >> 8) & 0xFF, 240u);
  EXPECT_NEAR(static_cast<int>((topLeft >> 16) & 0xFF), 128, 15);
}

TEST_F(JpegFiles, OrientationTagIsNotApplied) {
  Run("cjpeg source.ppm > plain.jpg");
  const Bytes plain = ReadBytes(Path("plain.jpg"));
  // An Exif segment saying "rotate 90 degrees clockwise" (orientation 6).
  const Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                      'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // TIFF header
                      0x01, 0x00,                                    // one entry
                      0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00};
  Bytes tagged(plain.begin(), plain.begin() + 2);
  tagged.insert(tagged.end(), exif.begin(), exif.end());
  tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
  const PictureRaster a = Decode(plain);
  const PictureRaster b = Decode(tagged);
  EXPECT_EQ(b.width, 37);
  EXPECT_EQ(b.height, 29);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(JpegFiles, CutInTheHeaderFails) {
  Run("cjpeg source.ppm > out.jpg");
  const Bytes whole = ReadBytes(Path("out.jpg"));
  for (size_t keep : {size_t(0), size_t(1), size_t(2), size_t(20), size_t(150)}) {
    const Bytes cut(whole.begin(), whole.begin() + keep);
    EXPECT_THROW(Decode(cut), PictureLoadError) << keep << " bytes";
  }
}

TEST_F(JpegFiles, CutAnywhereBehavesAsDjpeg) {
  // As in djpeg, running out of data inside a scan is a warning: the missing
  // blocks are filled in and the picture is delivered. Cut elsewhere (inside
  // a table between scans) the file is refused.
  Run("cjpeg -quality 95 source.ppm > baseline.jpg");
  Run("cjpeg -progressive source.ppm > progressive.jpg");
  int pictures = 0, refusals = 0;
  for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
    const Bytes whole = ReadBytes(Path(name));
    for (size_t keep = 160; keep < whole.size(); keep += whole.size() / 16) {
      WriteFile(Path("cut.jpg"), Bytes(whole.begin(), whole.begin() + keep));
      const PictureRaster expected = Djpeg("cut.jpg");
      if (expected.Empty()) {
        EXPECT_THROW(Decode(ReadBytes(Path("cut.jpg"))), PictureLoadError) << name << " cut at " << keep;
        ++refusals;
      } else {
        SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(keep));
        ExpectSameAsDjpeg("cut.jpg");
        ++pictures;
      }
    }
  }
  EXPECT_GT(pictures, 10);
  EXPECT_GT(refusals, 0);
}

TEST_F(JpegFiles, NotAJpegFails) {
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_THROW(Decode(text), PictureLoadError);
  EXPECT_THROW(DecodeJpeg(nullptr, 0), PictureLoadError);
  Run("cjpeg source.ppm > out.jpg");
  Bytes noFrame = ReadBytes(Path("out.jpg"));
  // Turn the start of frame into a lossless one, which this libjpeg lacks.
  for (size_t i = 2; i + 1 < noFrame.size(); ++i) {
    if (noFrame[i] == 0xFF && noFrame[i + 1] == 0xC0) {
      noFrame[i + 1] = 0xC3;
      break;
    }
  }
  EXPECT_THROW(Decode(noFrame), PictureLoadError);
}

TEST_F(JpegFiles, OversizedPicturesAreRefusedBeforeDecoding) {
  Run("cjpeg source.ppm > out.jpg");
  Run("cjpeg -progressive source.ppm > out_p.jpg");
  const Bytes baseline = ReadBytes(Path("out.jpg"));
  const Bytes progressive = ReadBytes(Path("out_p.jpg"));
  // 65535 is the largest size a JPEG can declare (libjpeg itself stops at
  // 65500); 2^28 pixels is the limit.
  for (const Bytes* file : {&baseline, &progressive}) {
    EXPECT_THROW(Decode(WithDeclaredSize(*file, 65535, 65535)), PictureLoadError);
    try {
      Decode(WithDeclaredSize(*file, 60000, 60000));
      ADD_FAILURE() << "60000 x 60000 decoded";
    } catch (const PictureLoadError& e) {
      EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    EXPECT_THROW(Decode(WithDeclaredSize(*file, 16385, 16384)), PictureLoadError);
  }
  EXPECT_THROW(Decode(WithDeclaredSize(baseline, 0, 29)), PictureLoadError);
}

TEST_F(JpegFiles, EndlessScansAreCutShort) {
  // A progressive file whose last scan is repeated over and over: libjpeg
  // only warns about the bogus progression, the decoder stops counting.
  Run("cjpeg -progressive source.ppm > out.jpg");
  std::vector<Bytes> segments = Segments(ReadBytes(Path("out.jpg")));
  const Bytes lastScan = segments[segments.size() - 2];
  ASSERT_EQ(lastScan[1], 0xDA);
  for (int i = 0; i < 100; ++i) segments.insert(segments.end() - 1, lastScan);
  EXPECT_NO_THROW(Decode(Join(segments))) << "a hundred repeats are still a picture";
  for (int i = 0; i < 1000; ++i) segments.insert(segments.end() - 1, lastScan);
  try {
    Decode(Join(segments));
    ADD_FAILURE() << "1100 repeated scans decoded";
  } catch (const PictureLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("too many scans"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace litho::jpegtest
