#include "simulation/stl_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace litho {

namespace {

// The blocks along a side of `samples` samples, and the vertices over them:
// one at each block's centre, and one on each edge of the grid at the
// height of the block beside it. The top is then flat over the half block
// at each edge and in proportion between the centres, so each block's
// height counts for its own width, and the solid's volume is that of the
// blocks.
int BlockCount(int samples, int block) { return (samples + block - 1) / block; }
int VertexCount(int samples, int block) { return BlockCount(samples, block) + 2; }

uint64_t TriangleCount(uint64_t columns, uint64_t rows) {
  const uint64_t boundary = 2 * (columns - 1) + 2 * (rows - 1);
  return 2 * (columns - 1) * (rows - 1) + 3 * boundary;
}

// Where the vertices of one side lie and which block each takes its height
// from: block centres, the outermost on the grid's edges.
struct Axis {
  std::vector<double> at;  // coordinate of each vertex
  std::vector<int> block;  // block index of each vertex
};

Axis MakeAxis(int samples, int blockSize, double start, double side, double sign) {
  const int blocks = BlockCount(samples, blockSize);
  const int vertices = VertexCount(samples, blockSize);
  Axis a;
  a.at.resize(vertices);
  a.block.resize(vertices);
  for (int j = 0; j < vertices; ++j) {
    const int b = std::clamp(j - 1, 0, blocks - 1);
    a.block[j] = b;
    const int first = b * blockSize, end = std::min(samples, first + blockSize);
    double offset = 0.5 * (first + end) * side;
    if (j == 0) offset = 0;
    if (j == vertices - 1) offset = samples * side;
    a.at[j] = start + sign * offset;
  }
  return a;
}

struct Vertex {
  float x, y, z;
};

// Triangles gathered in about a megabyte before they go out.
class TriangleStream {
 public:
  explicit TriangleStream(const std::function<void(std::string_view)>& out) : out_(out) {
    bytes_.reserve(kFlushBytes + 64);
  }
  void Add(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0) {
      nx /= length, ny /= length, nz /= length;
    } else {
      nx = ny = nz = 0;
    }
    const float record[12] = {float(nx), float(ny), float(nz), a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    char bytes[50] = {};  // the last two: the attribute byte count, 0
    std::memcpy(bytes, record, sizeof record);
    bytes_.append(bytes, sizeof bytes);
    ++count_;
    if (bytes_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (!bytes_.empty()) out_(bytes_);
    bytes_.clear();
  }
  uint64_t Count() const { return count_; }

 private:
  static constexpr size_t kFlushBytes = size_t(1) << 20;
  const std::function<void(std::string_view)>& out_;
  std::string bytes_;
  uint64_t count_ = 0;
};

}  // namespace

StlLayout PlanStl(const SimulationGrid& grid, uint64_t maxTriangles) {
  StlLayout layout;
  const int cols = std::max(1, grid.columns), rows = std::max(1, grid.rows);
  const double ratio = 2.0 * double(cols) * double(rows) / double(std::max<uint64_t>(maxTriangles, 1));
  int block = std::max(1, static_cast<int>(std::floor(std::sqrt(ratio))));
  while (block < std::max(cols, rows) &&
         TriangleCount(VertexCount(cols, block), VertexCount(rows, block)) > maxTriangles) {
    ++block;
  }
  layout.block = block;
  layout.columns = VertexCount(cols, block);
  layout.rows = VertexCount(rows, block);
  layout.triangles = TriangleCount(layout.columns, layout.rows);
  return layout;
}

void WriteStlBytes(const PieceSolid& solid, const std::function<void(std::string_view)>& out,
                   uint64_t maxTriangles) {
  const SimulationGrid& g = solid.grid;
  const StlLayout layout = PlanStl(g, maxTriangles);
  const int C = layout.columns, R = layout.rows, k = layout.block;
  const Axis ax = MakeAxis(g.columns, k, g.left, g.side, 1);
  const Axis ay = MakeAxis(g.rows, k, g.top, g.side, -1);

  // The mean depth of each block, as the top's heights.
  const int blockColumns = BlockCount(g.columns, k), blockRows = BlockCount(g.rows, k);
  std::vector<float> blockZ(size_t(blockColumns) * size_t(blockRows));
  std::vector<double> sums(blockColumns);
  for (int br = 0; br < blockRows; ++br) {
    std::fill(sums.begin(), sums.end(), 0.0);
    const int firstRow = br * k, endRow = std::min(g.rows, firstRow + k);
    for (int r = firstRow; r < endRow; ++r) {
      const float* row = solid.depths.data() + size_t(r) * g.columns;
      for (int c = 0; c < g.columns; ++c) sums[c / k] += row[c];
    }
    for (int bc = 0; bc < blockColumns; ++bc) {
      const int firstColumn = bc * k, endColumn = std::min(g.columns, firstColumn + k);
      const double mean = sums[bc] / (double(endRow - firstRow) * double(endColumn - firstColumn));
      // Never below the bottom: the solid stays a solid.
      blockZ[size_t(br) * blockColumns + bc] = static_cast<float>(std::max(solid.workZ + mean, solid.bottomZ));
    }
  }
  std::vector<float> xs(C), ys(R);
  for (int j = 0; j < C; ++j) xs[j] = static_cast<float>(ax.at[j]);
  for (int r = 0; r < R; ++r) ys[r] = static_cast<float>(ay.at[r]);
  const float bottom = static_cast<float>(solid.bottomZ);
  auto top = [&](int j, int r) {
    return Vertex{xs[j], ys[r], blockZ[size_t(ay.block[r]) * blockColumns + ax.block[j]]};
  };
  auto low = [&](int j, int r) { return Vertex{xs[j], ys[r], bottom}; };

  std::string header(80, ' ');
  const std::string title = "Lithophane piece, binary STL, units: millimetres";
  std::memcpy(header.data(), title.data(), title.size());
  if (solid.inches) {
    const std::string inches = "Lithophane piece, binary STL, units: inches";
    header.assign(80, ' ');
    std::memcpy(header.data(), inches.data(), inches.size());
  }
  const uint32_t count = static_cast<uint32_t>(layout.triangles);
  char countBytes[4];
  std::memcpy(countBytes, &count, 4);
  out(header);
  out(std::string_view(countBytes, 4));

  TriangleStream s(out);
  // The top, counter-clockwise seen from above (north is +y, row 0).
  for (int r = 0; r + 1 < R; ++r) {
    for (int j = 0; j + 1 < C; ++j) {
      const Vertex nw = top(j, r), ne = top(j + 1, r), sw = top(j, r + 1), se = top(j + 1, r + 1);
      s.Add(sw, se, ne);
      s.Add(sw, ne, nw);
    }
  }
  // The boundary counter-clockwise seen from above: south row west to east,
  // east column south to north, north row east to west, west column north
  // to south. Each edge a -> b gets its side and its bottom triangle.
  std::vector<std::pair<int, int>> ring;  // (column, row)
  ring.reserve(size_t(2) * (C + R));
  for (int j = 0; j < C - 1; ++j) ring.emplace_back(j, R - 1);
  for (int r = R - 1; r > 0; --r) ring.emplace_back(C - 1, r);
  for (int j = C - 1; j > 0; --j) ring.emplace_back(j, 0);
  for (int r = 0; r < R - 1; ++r) ring.emplace_back(0, r);
  const Vertex centre{static_cast<float>(0.5 * (ax.at.front() + ax.at.back())),
                      static_cast<float>(0.5 * (ay.at.front() + ay.at.back())), bottom};
  for (size_t i = 0; i < ring.size(); ++i) {
    const auto [ja, ra] = ring[i];
    const auto [jb, rb] = ring[(i + 1) % ring.size()];
    const Vertex at = top(ja, ra), bt = top(jb, rb), ab = low(ja, ra), bb = low(jb, rb);
    s.Add(ab, bb, bt);
    s.Add(ab, bt, at);
    s.Add(centre, bb, ab);
  }
  s.Flush();
}

std::string EncodeStl(const PieceSolid& solid, uint64_t maxTriangles) {
  std::string bytes;
  WriteStlBytes(solid, [&](std::string_view piece) { bytes.append(piece); }, maxTriangles);
  return bytes;
}

StlFile::StlFile(const std::string& fileName, Placement placement) : fileName_(fileName) {
  const auto refuse = [&](int error) {
    throw StlWriteError("Cannot create file " + fileName + ": " + std::strerror(error));
  };
  if (placement == Placement::KeepExisting) {
    if (const int error = ExistingNameError(fileName)) refuse(error);
  }
  try {
    file_.emplace(fileName, placement, NewFileMode());
  } catch (const AtomicFileError& e) {
    refuse(e.error);
  }
}

uint64_t StlFile::Write(const PieceSolid& solid, uint64_t maxTriangles) {
  if (!file_) throw StlWriteError("Cannot write file " + fileName_ + ": written already");
  try {
    WriteStlBytes(solid, [&](std::string_view bytes) { file_->Write(bytes); }, maxTriangles);
    file_->Commit();
  } catch (const AtomicFileError& e) {
    file_.reset();  // the temporary file goes
    if (e.step == AtomicFileError::Step::Place) {
      throw StlWriteError("Cannot create file " + fileName_ + ": " + std::strerror(e.error));
    }
    throw StlWriteError("Cannot write file " + fileName_ + ": " + std::strerror(e.error));
  } catch (const std::bad_alloc&) {
    file_.reset();
    throw StlWriteError("Cannot write file " + fileName_ + ": not enough memory");
  }
  file_.reset();
  return PlanStl(solid.grid, maxTriangles).triangles;
}

}  // namespace litho
