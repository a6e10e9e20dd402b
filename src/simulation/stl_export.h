#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "simulation/simulation.h"

namespace litho {

// The finished piece as a closed solid: the simulated surface on top, a
// flat bottom at `bottomZ`, upright sides between them. Lengths in the
// job's units.
struct PieceSolid {
  SimulationGrid grid;
  std::span<const float> depths;  // below workZ, grid.columns x grid.rows, rows from the top
  double workZ = 0;
  double bottomZ = 0;  // workZ less the stock's thickness
  bool inches = false;  // the units named in the file's header
};

// The most triangles a piece's STL file holds: about 200 MB of file.
inline constexpr uint64_t kMaxStlTriangles = 4'000'000;

// How the simulation's samples become the STL's vertices: each block of
// `block` x `block` samples (the last blocks of a row or column may be
// narrower) gives a vertex at its centre with their mean height, and the
// grid's edges get vertices of their own at the height of the block beside
// them, so the solid spans the simulated area exactly and each block's
// height counts for its own area: the volume is kept. `block` is the least
// whole number that keeps the triangles within the limit.
struct StlLayout {
  int block = 1;
  int columns = 0;  // vertices along a row of the top
  int rows = 0;     // vertices down a column of the top
  uint64_t triangles = 0;
};

// The top takes 2 (columns - 1)(rows - 1) triangles, the sides two per
// boundary edge and the bottom one per boundary edge (a fan around its
// centre), so every edge is shared by exactly two triangles.
StlLayout PlanStl(const SimulationGrid& grid, uint64_t maxTriangles = kMaxStlTriangles);

// The binary STL file's bytes, handed to `out` in pieces of about a
// megabyte: 80 bytes of header, the triangle count, and each triangle as
// its outward normal and three vertices counter-clockwise seen from
// outside, in single precision. Throws std::bad_alloc when memory runs
// out.
void WriteStlBytes(const PieceSolid& solid, const std::function<void(std::string_view)>& out,
                   uint64_t maxTriangles = kMaxStlTriangles);

// The whole file in memory, for the tests.
std::string EncodeStl(const PieceSolid& solid, uint64_t maxTriangles = kMaxStlTriangles);

// A file that cannot be written: "Cannot create file NAME: reason" or
// "Cannot write file NAME: reason".
class StlWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An STL file to be written once the piece is simulated, made at once as a
// temporary file in its folder (as GreyPngFile): a name taken already, of
// whatever kind, or one that cannot be made is refused before any work;
// nothing appears under the name until the whole file is on the disk.
class StlFile {
 public:
  // Throws StlWriteError.
  explicit StlFile(const std::string& fileName, Placement placement = Placement::KeepExisting);
  // Writes the solid and puts the file in place; once only. Returns the
  // triangles written. Throws StlWriteError.
  uint64_t Write(const PieceSolid& solid, uint64_t maxTriangles = kMaxStlTriangles);
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::optional<AtomicFileWriter> file_;
};

}  // namespace litho
