#include "picture/emf_decoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include "picture/picture_loader.h"

// Enhanced metafiles are drawn in two steps: libemf2svg turns the records into
// SVG, and librsvg draws the SVG with cairo on a white bitmap.
//
// Size: the picture's frame rectangle (rclFrame, in 0.01 mm) converted to
// pixels of the reference device that the header records (szlDevice pixels
// over szlMillimeters), each side as the Windows MulDiv computes it:
//   width  = MulDiv(right - left, szlDevice.cx, szlMillimeters.cx * 100)
//   height = MulDiv(bottom - top, szlDevice.cy, szlMillimeters.cy * 100)
// No pixel is added for the frame's inclusive right and bottom edges: this is
// the size that a Windows program takes for the metafile, and the playback
// maps the frame's width (right - left, again without the extra pixel) onto
// the width of the target bitmap.
//
// Placement: libemf2svg writes the records in reference-device pixels, shifted
// by the top left corner of the header's bounds rectangle (rclBounds), which
// many writers fill loosely or not at all. The copy handed to libemf2svg has
// its bounds set to (0, 0, 1, 1), so the SVG is in plain device pixels; the
// SVG's root element is ours, with a viewBox that is the frame rectangle in
// device pixels, stretched onto the whole bitmap. What the frame does not
// cover is cut off; what the drawing does not paint stays white.
//
// Safety: the header and the record chain are checked here before libemf2svg
// sees anything: every record lies inside the file, sizes are multiples of 4,
// the header's description and pixel format fields (which libemf2svg would
// follow) are cleared, and the copy always ends with a well-formed end record.
// Neither library is built for hostile input, though (libemf2svg trusts the
// counts and glyph indexes inside records and reads past its tables, librsvg
// aborts on extreme values such as a font two billion pixels high, cairo can
// work for minutes on a dashed line a billion pixels long), so both run in a
// child process bounded in processor time and memory; see DrawIsolated. The
// number of records handed to them is bounded as well.

namespace litho {
namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kLastEmrType = 122;  // EMR_CREATECOLORSPACEW
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kMinHeaderSize = 88;
constexpr size_t kEofRecordSize = 20;

// The drawing runs in a child process (see DrawIsolated) with this much
// memory beyond what it starts with. Its work is bounded by processor time
// (kMetafileDrawingSeconds); the wall-clock limit only ends a child that
// waits instead of working, and is generous so that a legitimate file still
// loads on a busy machine.
constexpr rlim_t kDrawingMemoryAllowance = rlim_t{3} << 30;
constexpr std::chrono::seconds kDrawingWallClockBackstop{30};

// Rendering goes tile by tile: cairo's image surfaces are limited to 32767
// pixels a side, and a tile bounds the scratch memory. Every tile draws the
// whole document again, so tiles are few and large: full-width bands of at
// most 64 megapixels.
constexpr int kMaxTileWidth = 16384;
constexpr long long kMaxTilePixels = 1LL << 26;

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

void WriteU32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>((v >> 24) & 0xFF);
}

[[noreturn]] void Fail(const std::string& why) { throw PictureLoadError("enhanced metafile: " + why); }

// Windows' MulDiv: a * b / c with a 64-bit intermediate, rounded half away
// from zero; -1 when c is 0 or the result does not fit in 32 bits.
int64_t WindowsMulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  if (c < 0) {
    a = -a;
    c = -c;
  }
  const int64_t product = a * b;
  const bool positive = (a < 0) == (b < 0);
  const int64_t result = positive ? (product + c / 2) / c : (product - c / 2) / c;
  if (result > std::numeric_limits<int32_t>::max() || result < -std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  return result;
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

struct EmfLayout {
  size_t headerSize = 0;
  size_t fileBytes = 0;  // nBytes from the header
  int width = 0;         // pixels
  int height = 0;
  // The frame rectangle in reference-device pixels.
  double frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
};

EmfLayout ReadHeader(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kMinHeaderSize) Fail("the file is too short");
  if (ReadU32(data) != kEmrHeader) Fail("the file does not start with a metafile header");
  if (ReadU32(data + 40) != kEmfSignature) Fail("the header has no \" EMF\" signature");
  EmfLayout layout;
  layout.headerSize = ReadU32(data + 4);
  layout.fileBytes = ReadU32(data + 48);
  if (layout.headerSize < kMinHeaderSize || layout.headerSize % 4 != 0) Fail("bad header size");
  if (layout.fileBytes < layout.headerSize) Fail("bad file size in the header");
  if (layout.fileBytes > size || layout.headerSize > size) Fail("the file is truncated");

  const int64_t frameLeft = ReadI32(data + 24);
  const int64_t frameTop = ReadI32(data + 28);
  const int64_t frameRight = ReadI32(data + 32);
  const int64_t frameBottom = ReadI32(data + 36);
  const int64_t deviceX = ReadI32(data + 72);
  const int64_t deviceY = ReadI32(data + 76);
  const int64_t millimetresX = ReadI32(data + 80);
  const int64_t millimetresY = ReadI32(data + 84);
  if (deviceX <= 0 || deviceY <= 0 || millimetresX <= 0 || millimetresY <= 0) {
    Fail("the reference device in the header has no size");
  }
  const int64_t frameWidth = frameRight - frameLeft;
  const int64_t frameHeight = frameBottom - frameTop;
  if (!FitsInt32(frameWidth) || !FitsInt32(frameHeight) || !FitsInt32(millimetresX * 100) ||
      !FitsInt32(millimetresY * 100)) {
    Fail("the frame rectangle is out of range");
  }
  const int64_t width = WindowsMulDiv(frameWidth, deviceX, millimetresX * 100);
  const int64_t height = WindowsMulDiv(frameHeight, deviceY, millimetresY * 100);
  if (width <= 0 || height <= 0) Fail("the picture is empty");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    Fail("the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels)");
  }
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  const double pixelsPerUnitX = static_cast<double>(deviceX) / (static_cast<double>(millimetresX) * 100.0);
  const double pixelsPerUnitY = static_cast<double>(deviceY) / (static_cast<double>(millimetresY) * 100.0);
  layout.frameX = static_cast<double>(frameLeft) * pixelsPerUnitX;
  layout.frameY = static_cast<double>(frameTop) * pixelsPerUnitY;
  layout.frameWidth = static_cast<double>(frameWidth) * pixelsPerUnitX;
  layout.frameHeight = static_cast<double>(frameHeight) * pixelsPerUnitY;
  return layout;
}

// Checks the record chain and builds the copy that libemf2svg reads: the
// header with the fields it should not follow cleared, every drawing record,
// and one clean end record. Records of unknown types are left out (Windows
// skips them too).
std::vector<char> SanitizedCopy(const uint8_t* data, const EmfLayout& layout) {
  std::vector<char> copy;
  copy.reserve(layout.fileBytes + kEofRecordSize);
  copy.insert(copy.end(), data, data + layout.headerSize);
  uint32_t records = 1;
  size_t offset = layout.headerSize;
  while (offset < layout.fileBytes) {
    if (layout.fileBytes - offset < 8) Fail("a record is cut off");
    const uint32_t type = ReadU32(data + offset);
    const uint32_t recordSize = ReadU32(data + offset + 4);
    if (recordSize < 8 || recordSize % 4 != 0 || recordSize > layout.fileBytes - offset) {
      Fail("a record has a bad size");
    }
    if (type == kEmrEof) break;
    if (type == kEmrHeader) Fail("a second header record");
    if (type <= kLastEmrType) {
      if (records > kMaxMetafileRecords) Fail("the file has too many records");  // the header is one
      copy.insert(copy.end(), data + offset, data + offset + recordSize);
      ++records;
    }
    offset += recordSize;
  }
  const size_t eof = copy.size();
  copy.resize(eof + kEofRecordSize, 0);
  WriteU32(&copy[eof], kEmrEof);
  WriteU32(&copy[eof + 4], kEofRecordSize);
  WriteU32(&copy[eof + 8], 0);   // no palette entries
  WriteU32(&copy[eof + 12], 16);  // where they would be
  WriteU32(&copy[eof + 16], kEofRecordSize);
  ++records;

  char* header = copy.data();
  WriteU32(header + 8, 0);  // rclBounds: SVG coordinates are device pixels
  WriteU32(header + 12, 0);
  WriteU32(header + 16, 1);
  WriteU32(header + 20, 1);
  WriteU32(header + 48, static_cast<uint32_t>(copy.size()));
  WriteU32(header + 52, records);
  WriteU32(header + 60, 0);  // no description
  WriteU32(header + 64, 0);
  if (layout.headerSize >= 100) {
    WriteU32(header + 88, 0);  // no pixel format descriptor
    WriteU32(header + 92, 0);
  }
  return copy;
}

struct MallocDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::string ConvertToSvg(std::vector<char>& emf, const EmfLayout& layout) {
  generatorOptions options{};
  options.nameSpace = nullptr;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = false;  // the root element is written below
  options.imgWidth = 0;          // scale 1: device pixels
  options.imgHeight = 0;
  char* out = nullptr;
  size_t outLength = 0;
  const int ok = emf2svg(emf.data(), emf.size(), &out, &outLength, &options);
  std::unique_ptr<char, MallocDeleter> body(out);
  if (!ok || out == nullptr) Fail("the records cannot be read");

  // Shapes are drawn without anti-aliasing, as GDI draws them.
  char root[512];
  std::snprintf(root, sizeof root,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                " width=\"%d\" height=\"%d\" viewBox=\"%.17g %.17g %.17g %.17g\""
                " preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n",
                layout.width, layout.height, layout.frameX, layout.frameY, layout.frameWidth,
                layout.frameHeight);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  svg += root;
  svg.append(out, outLength);
  svg += "</svg>\n";
  return svg;
}

struct RsvgHandleDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void ThrowGError(GError* error, const char* what) {
  std::string message = std::string("enhanced metafile: ") + what;
  if (error != nullptr) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  throw PictureLoadError(message);
}

void Render(const std::string& svg, const EmfLayout& layout, uint32_t* pixels) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, RsvgHandleDeleter> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) ThrowGError(error, "the drawing cannot be read");

  const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(layout.width), static_cast<double>(layout.height)};
  const int bandWidth = std::min(kMaxTileWidth, layout.width);
  const int bandHeight = static_cast<int>(std::min<long long>(layout.height, kMaxTilePixels / bandWidth));
  for (int tileY = 0; tileY < layout.height; tileY += bandHeight) {
    const int tileHeight = std::min(bandHeight, layout.height - tileY);
    for (int tileX = 0; tileX < layout.width; tileX += bandWidth) {
      const int tileWidth = std::min(bandWidth, layout.width - tileX);
      std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> surface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tileWidth, tileHeight));
      if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) Fail("out of memory");
      {
        std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) Fail("out of memory");
        cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);
        cairo_paint(cr.get());
        cairo_translate(cr.get(), -tileX, -tileY);
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
          ThrowGError(error, "the drawing cannot be rendered");
        }
      }
      cairo_surface_flush(surface.get());
      const unsigned char* bytes = cairo_image_surface_get_data(surface.get());
      const int stride = cairo_image_surface_get_stride(surface.get());
      for (int y = 0; y < tileHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y) * stride);
        uint32_t* dst = pixels + static_cast<size_t>(tileY + y) * layout.width + tileX;
        for (int x = 0; x < tileWidth; ++x) {
          // Opaque (drawn over white), so premultiplied equals straight.
          const uint32_t argb = row[x];
          dst[x] = MakeColour(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                              static_cast<uint8_t>(argb));
        }
      }
    }
  }
}

// What the drawing process reports, at the start of the shared memory.
struct RenderReport {
  uint32_t done;  // 1: the pixels are complete; 2: refused, see message
  char message[252];
};

void DrawIntoSharedMemory(std::vector<char>& emf, const EmfLayout& layout, RenderReport* report,
                          uint32_t* pixels) {
  try {
    const std::string svg = ConvertToSvg(emf, layout);
    Render(svg, layout, pixels);
    report->done = 1;
  } catch (const std::exception& e) {
    std::snprintf(report->message, sizeof report->message, "%s", e.what());
    report->done = 2;
  }
}

// Sets a resource limit of the drawing process, never above the hard limit
// that it inherited.
void LowerLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit current{};
  if (getrlimit(resource, &current) != 0) return;
  const rlimit lowered{std::min(soft, current.rlim_max), std::min(hard, current.rlim_max)};
  setrlimit(resource, &lowered);
}

// The drawing process's own limits: no core file; processor time, after
// which SIGXCPU ends it (and SIGKILL a second later, should SIGXCPU be
// caught); and memory: what it already has (the program, the shared result)
// and a generous allowance for the converter's and the renderer's own. The
// memory caps are left out under AddressSanitizer, whose shadow memory is
// reserved as address space and as data.
void LimitDrawingProcess() {
  LowerLimit(RLIMIT_CORE, 0, 0);
  const auto seconds = static_cast<rlim_t>(kMetafileDrawingSeconds);
  LowerLimit(RLIMIT_CPU, seconds, seconds + 1);
#if defined(__SANITIZE_ADDRESS__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return;
#endif
#endif
  long pages = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld %ld %ld %ld %ld", &pages, &resident, &shared, &text, &library, &data) != 6) {
      pages = data = 0;
    }
    std::fclose(statm);
  }
  if (pages <= 0 || data <= 0) return;
  const auto pageSize = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlim_t addressSpace = static_cast<rlim_t>(pages) * pageSize + kDrawingMemoryAllowance;
  const rlim_t dataSize = static_cast<rlim_t>(data) * pageSize + kDrawingMemoryAllowance;
  LowerLimit(RLIMIT_AS, addressSpace, addressSpace);
  LowerLimit(RLIMIT_DATA, dataSize, dataSize);
}

// A shared anonymous mapping, unmapped on every way out.
class SharedMemory {
 public:
  explicit SharedMemory(size_t bytes) : bytes_(bytes) {
    address_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (address_ == MAP_FAILED) Fail("out of memory");
  }
  ~SharedMemory() { munmap(address_, bytes_); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  void* Address() const { return address_; }

 private:
  size_t bytes_;
  void* address_;
};

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) Fail("cannot start the drawing");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Waits until the child closes its end of the pipe (it has exited) or the
// time is up. Returns false on time-out.
bool WaitForExit(int readFd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{readFd, POLLIN, 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      char byte;
      const ssize_t got = read(readFd, &byte, 1);
      if (got == 0) return true;  // end of file: the child is gone
      if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
  }
}

// Converts and renders in a child process, into memory shared with it, so
// that nothing the converter or the renderer does on a hostile file (crash,
// abort, endless work, runaway memory) reaches this process: a child that
// dies, spends its processor time, or is still there when the wall-clock
// backstop runs out, is a failed load.
void DrawIsolated(std::vector<char>& emf, const EmfLayout& layout, PictureRaster& raster) {
  const size_t pixelBytes = static_cast<size_t>(layout.width) * layout.height * sizeof(uint32_t);
  SharedMemory shared(sizeof(RenderReport) + pixelBytes);
  auto* report = static_cast<RenderReport*>(shared.Address());
  auto* pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(shared.Address()) + sizeof(RenderReport));
  Pipe pipe;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) Fail("cannot start the drawing");
  if (child == 0) {
    // The child: gone with this process (SIGKILL when the thread that forked
    // it ends; a parent that died before the request took effect is seen by
    // the check after it), quiet (the libraries' warnings are of no use to
    // the user), bounded, dying of a fault or of its time limit without a
    // core file or any crash handler this process may have installed, and
    // gone without running this process's exit code.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    pipe.CloseRead();
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, STDERR_FILENO);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGXCPU}) signal(fault, SIG_DFL);
    sigset_t timeUp;
    sigemptyset(&timeUp);
    sigaddset(&timeUp, SIGXCPU);
    sigprocmask(SIG_UNBLOCK, &timeUp, nullptr);
    LimitDrawingProcess();
    DrawIntoSharedMemory(emf, layout, report, pixels);
    _exit(0);
  }
  pipe.CloseWrite();
  const bool exited = WaitForExit(pipe.Read(), std::chrono::steady_clock::now() + kDrawingWallClockBackstop);
  if (!exited) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!exited || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) Fail("drawing the picture takes too long");
  if (!WIFEXITED(status) || report->done == 0) Fail("the drawing failed on this file");
  if (report->done != 1) {
    report->message[sizeof report->message - 1] = '\0';
    throw PictureLoadError(report->message);
  }
  raster.pixels.assign(pixels, pixels + static_cast<size_t>(layout.width) * layout.height);
  raster.width = layout.width;
  raster.height = layout.height;
}

}  // namespace

PictureRaster DecodeEmf(const uint8_t* data, size_t size) {
  const EmfLayout layout = ReadHeader(data, size);
  std::vector<char> emf = SanitizedCopy(data, layout);
  PictureRaster raster;
  DrawIsolated(emf, layout, raster);
  return raster;
}

}  // namespace litho
