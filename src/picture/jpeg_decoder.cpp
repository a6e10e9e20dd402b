#include "picture/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "picture/picture_loader.h"

// JPEG through the IJG library (libjpeg-turbo's libjpeg 6.2 interface), at full
// scale and with the library's default decompression settings (integer DCT,
// fancy upsampling), so that every pixel is the one `djpeg` writes for the
// same file.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Throwing a C++ exception through the library's C frames is not safe, so the
// handler longjmps back to the setjmp of the step that called into the
// library. Each step is a function that keeps no object with a destructor alive
// across its setjmp, and reports failure by its return value; the C++ code
// around the steps throws after the step has returned.
//
// Warnings (corrupt or missing entropy data, a premature end of the file) are
// not fatal, as in djpeg: the library fills what is missing and the picture
// is still delivered, and the caller may learn that it is incomplete.

namespace litho {
namespace {

// Working memory the library may use for whole-image buffers (progressive and
// other multi-scan files keep all DCT coefficients). Beyond it the library
// would need a temporary file, which this build does not have, so it fails.
// 1 GiB holds a progressive 4:2:0 picture of the largest allowed size (768
// MiB of coefficients); 4:4:4 ones up to some 170 megapixels.
constexpr long kMaxJpegWorkingMemory = 1024L * 1024 * 1024;

// Every scan of a multi-scan file visits all the blocks of its components, so
// a file of many tiny scans makes the library work long for few bytes. Both
// the number of scans and the blocks visited over all scans are bounded; a
// progressive file at the largest allowed size visits some 60 million blocks.
constexpr int kMaxJpegScans = 1000;
constexpr long long kMaxJpegScanBlocks = 1LL << 28;

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first member: the library sees a jpeg_error_mgr*
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  PictureDataWarnings warnings;
};

struct JpegScanBudget {
  jpeg_progress_mgr pub;  // first member: the library sees a jpeg_progress_mgr*
  int lastScan;
  long long blocks;
  bool exceeded;
};

// The whole decoding state; plain data only, so that a longjmp skips nothing.
struct JpegSession {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  JpegScanBudget budget;
  bool created;
  JSAMPARRAY row;  // one output row, from the library's own memory pool
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings and trace messages are neither shown nor fatal. The warnings that
// mean the pixels are not all the file's own are noted; those about header
// details that the decoder does not use are not.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // a trace message
  ++cinfo->err->num_warnings;
  PictureDataWarnings& warnings = reinterpret_cast<JpegErrorManager*>(cinfo->err)->warnings;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      warnings.endedEarly = true;
      break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      warnings.damaged = true;
      break;
    default:
      break;
  }
}

// Called by the library as it reads, at least once per row of MCUs; counts the
// work of each new scan and stops the decoder when the budget is spent.
void OnJpegProgress(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* budget = reinterpret_cast<JpegScanBudget*>(cinfo->progress);
  if (cinfo->input_scan_number == budget->lastScan) return;
  budget->lastScan = cinfo->input_scan_number;
  long long blocks = 0;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = cinfo->cur_comp_info[i];
    if (component != nullptr) {
      blocks += static_cast<long long>(component->width_in_blocks) * component->height_in_blocks;
    }
  }
  budget->blocks += blocks;
  if (cinfo->input_scan_number > kMaxJpegScans || budget->blocks > kMaxJpegScanBlocks) {
    budget->exceeded = true;
    std::snprintf(reinterpret_cast<JpegErrorManager*>(cinfo->err)->message, JMSG_LENGTH_MAX,
                  "too many scans");
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
  }
}

// Sets up the decoder on the data and reads the header up to the first scan.
bool ReadJpegHeader(JpegSession& s, const uint8_t* data, size_t size) {
  s.cinfo.err = jpeg_std_error(&s.error.pub);
  s.error.pub.error_exit = OnJpegError;
  s.error.pub.emit_message = OnJpegMessage;
  s.error.message[0] = '\0';
  s.error.warnings = {};
  if (setjmp(s.error.jump) != 0) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
  s.budget.pub.progress_monitor = OnJpegProgress;
  s.budget.lastScan = 0;
  s.budget.blocks = 0;
  s.budget.exceeded = false;
  s.cinfo.progress = &s.budget.pub;
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.cinfo, TRUE);
  return true;
}

// Starts decompression into RGB, greyscale or CMYK (as the library chose from
// the file) and allocates one output row.
bool StartJpegDecompress(JpegSession& s) {
  if (setjmp(s.error.jump) != 0) return false;
  jpeg_start_decompress(&s.cinfo);
  s.row = (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE,
                                       s.cinfo.output_width * s.cinfo.output_components, 1);
  return true;
}

inline uint8_t ScaleByBlack(unsigned ink, unsigned black) {
  // Inverted CMYK: 255 is no ink. Rounds to nearest, as djpeg's CMYK to RGB.
  return static_cast<uint8_t>((ink * black + 127) / 255);
}

// Reads every row into `out` (width * height pixels).
bool ReadJpegRows(JpegSession& s, uint32_t* out) {
  if (setjmp(s.error.jump) != 0) return false;
  const JDIMENSION width = s.cinfo.output_width;
  const int components = s.cinfo.output_components;
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    uint32_t* dst = out + static_cast<size_t>(s.cinfo.output_scanline) * width;
    if (jpeg_read_scanlines(&s.cinfo, s.row, 1) != 1) {
      std::snprintf(s.error.message, JMSG_LENGTH_MAX, "no more rows");
      return false;
    }
    const JSAMPLE* src = s.row[0];
    if (components == 1) {
      for (JDIMENSION x = 0; x < width; ++x) {
        dst[x] = MakeColour(src[x], src[x], src[x]);
      }
    } else if (components == 3) {
      for (JDIMENSION x = 0; x < width; ++x, src += 3) {
        dst[x] = MakeColour(src[0], src[1], src[2]);
      }
    } else {
      for (JDIMENSION x = 0; x < width; ++x, src += 4) {
        dst[x] = MakeColour(ScaleByBlack(src[0], src[3]), ScaleByBlack(src[1], src[3]),
                            ScaleByBlack(src[2], src[3]));
      }
    }
  }
  return true;
}

// Owns the session and frees the library's state on every way out. The
// remaining data after the last row (up to the end-of-image marker) is not
// read: the picture is complete.
class JpegDecoder {
 public:
  JpegDecoder() : s_{} {}
  ~JpegDecoder() {
    if (s_.created) jpeg_destroy_decompress(&s_.cinfo);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  PictureRaster Decode(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) throw PictureLoadError("JPEG: the file is empty");
    if (!ReadJpegHeader(s_, data, size)) Fail();
    const long long width = s_.cinfo.image_width;
    const long long height = s_.cinfo.image_height;
    if (width <= 0 || height <= 0) throw PictureLoadError("JPEG: the picture is empty");
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
      throw PictureLoadError("JPEG: the picture is too large (" + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels)");
    }
    switch (s_.cinfo.out_color_space) {
      case JCS_RGB:
      case JCS_GRAYSCALE:
      case JCS_CMYK:
        break;
      default:
        throw PictureLoadError("JPEG: unsupported colour space");
    }
    if (!StartJpegDecompress(s_)) Fail();
    const int components = s_.cinfo.output_components;
    if (s_.cinfo.output_width != width || s_.cinfo.output_height != height ||
        (components != 1 && components != 3 && components != 4)) {
      throw PictureLoadError("JPEG: unexpected output format");
    }
    PictureRaster raster;
    raster.pixels.resize(static_cast<size_t>(width * height));
    if (!ReadJpegRows(s_, raster.pixels.data())) Fail();
    raster.width = static_cast<int>(width);
    raster.height = static_cast<int>(height);
    return raster;
  }

  const PictureDataWarnings& Warnings() const { return s_.error.warnings; }

 private:
  [[noreturn]] void Fail() const {
    std::string message = "JPEG: ";
    message += s_.error.message[0] != '\0' ? s_.error.message : "the file cannot be decoded";
    throw PictureLoadError(message);
  }

  JpegSession s_;
};

}  // namespace

PictureRaster DecodeJpeg(const uint8_t* data, size_t size, PictureDataWarnings* warnings) {
  JpegDecoder decoder;
  PictureRaster raster = decoder.Decode(data, size);
  if (warnings != nullptr) *warnings = decoder.Warnings();
  return raster;
}

}  // namespace litho
