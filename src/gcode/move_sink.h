#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gcode/gcode_line.h"

namespace litho {

// One coordinate word with its leading blank, " X12.3456", formatted once
// and copied into lines as they are built. Fixed size so a copy is two moves.
struct AxisWord {
  char text[31] = {};
  uint8_t size = 0;
};
static_assert(sizeof(AxisWord) == 32);

// A number of the program as its word states it: the word (" X12.3456",
// " F400.00") and the number a reader of the program reads back from it,
// the value rounded to the word's decimals. Made once for every move that
// goes there: the writer copies the word, the estimate and the simulation
// take the number.
struct Coordinate {
  AxisWord word;
  double value = 0;
};

// An X, Y or Z word with 4 decimals; an F word with 2.
Coordinate MakeCoordinate(char axis, double value);
Coordinate MakeFeed(double feed);

// One straight move: rapid ("G0") or at the feed ("G1"), to the axes that
// change (null: unchanged, at least one given), with a feed when given.
struct Move {
  const Coordinate* x = nullptr;
  const Coordinate* y = nullptr;
  const Coordinate* z = nullptr;
  const Coordinate* feed = nullptr;
  bool rapid = false;
};

// Where an operation's moves go, in the program's order: the G-code writer
// (the file's text), the machining-time estimate, the material simulation,
// or several of them (TeeSink). Every call stands for one line of the
// program.
class MoveSink {
 public:
  virtual ~MoveSink() = default;

  // A whole comment line, brackets included, its text made safe
  // (CommentText) and no longer than a line may be.
  virtual void Comment(std::string_view line) = 0;
  // The comment that opens the return to the start between passes
  // (kNextPassComment).
  virtual void PassBoundary() = 0;
  // The machine's set-up: the plane, units and modes; the tool and spindle
  // speed; the spindle started or stopped; a wait; the program's end.
  virtual void Units(bool inches) = 0;
  virtual void Tool() = 0;
  virtual void Spindle(bool on) = 0;
  virtual void Dwell(double seconds) = 0;
  virtual void ProgramEnd() = 0;
  // The feed of the moves that follow, on a line of its own.
  virtual void FeedRate(const Coordinate& feed) = 0;
  // Moves in order, as many as the caller has at hand (a scanline).
  virtual void Moves(std::span<const Move> moves) = 0;

  void MoveTo(const Move& move) { Moves(std::span<const Move>(&move, 1)); }
};

// Hands every line to each of its sinks in turn.
class TeeSink : public MoveSink {
 public:
  explicit TeeSink(std::vector<MoveSink*> sinks) : sinks_(std::move(sinks)) {}
  void Comment(std::string_view line) override;
  void PassBoundary() override;
  void Units(bool inches) override;
  void Tool() override;
  void Spindle(bool on) override;
  void Dwell(double seconds) override;
  void ProgramEnd() override;
  void FeedRate(const Coordinate& feed) override;
  void Moves(std::span<const Move> moves) override;

 private:
  std::vector<MoveSink*> sinks_;
};

// A sink that takes each line as the numbers its words state (GCodeLine),
// the same ReadGCodeLine reads from the written line, so that what it
// makes of the moves is what it would make of the file: for the estimate
// and the simulation, which need no text.
class LineNumbersSink : public MoveSink {
 public:
  void Comment(std::string_view line) override;
  void PassBoundary() override;
  void Units(bool inches) override;
  void Tool() override;
  void Spindle(bool on) override;
  void Dwell(double seconds) override;
  void ProgramEnd() override;
  void FeedRate(const Coordinate& feed) override;
  void Moves(std::span<const Move> moves) override;

  // The numbers of one move's line.
  static GCodeLine LineOf(const Move& move);
  // The same written into `line`, a GCodeLine as it is made (GCodeLine{}):
  // for a sink that keeps the lines in place.
  static void WriteLineOf(const Move& move, GCodeLine& line);

 protected:
  // The lines in order, a batch at a time.
  virtual void Lines(std::span<const GCodeLine> lines) = 0;

 private:
  void One(const GCodeLine& line) { Lines(std::span<const GCodeLine>(&line, 1)); }
  std::vector<GCodeLine> batch_;
};

}  // namespace litho
