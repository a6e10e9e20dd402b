#include "gcode/move_sink.h"

namespace litho {

void TeeSink::Comment(std::string_view line) {
  for (MoveSink* s : sinks_) s->Comment(line);
}
void TeeSink::PassBoundary() {
  for (MoveSink* s : sinks_) s->PassBoundary();
}
void TeeSink::Units(bool inches) {
  for (MoveSink* s : sinks_) s->Units(inches);
}
void TeeSink::Tool() {
  for (MoveSink* s : sinks_) s->Tool();
}
void TeeSink::Spindle(bool on) {
  for (MoveSink* s : sinks_) s->Spindle(on);
}
void TeeSink::Dwell(double seconds) {
  for (MoveSink* s : sinks_) s->Dwell(seconds);
}
void TeeSink::ProgramEnd() {
  for (MoveSink* s : sinks_) s->ProgramEnd();
}
void TeeSink::FeedRate(const Coordinate& feed) {
  for (MoveSink* s : sinks_) s->FeedRate(feed);
}
void TeeSink::Moves(std::span<const Move> moves) {
  for (MoveSink* s : sinks_) s->Moves(moves);
}

// The lines without a word the estimate or the simulation reads (comments,
// the tool line, "M3", "M5", "G4 P..") count as lines all the same.
void LineNumbersSink::Comment(std::string_view) { One(GCodeLine{}); }

void LineNumbersSink::PassBoundary() {
  GCodeLine line;
  line.nextPass = true;
  One(line);
}

void LineNumbersSink::Units(bool inches) {
  GCodeLine line;  // "G17 G2x G90 G94"
  line.inches = inches ? 1 : 0;
  line.relative = 0;
  One(line);
}

void LineNumbersSink::Tool() { One(GCodeLine{}); }
void LineNumbersSink::Spindle(bool) { One(GCodeLine{}); }
void LineNumbersSink::Dwell(double) { One(GCodeLine{}); }

void LineNumbersSink::ProgramEnd() {
  GCodeLine line;
  line.programEnd = true;
  One(line);
}

void LineNumbersSink::FeedRate(const Coordinate& feed) {
  GCodeLine line;
  line.feedGiven = true;
  line.feed = feed.value;
  One(line);
}

GCodeLine LineNumbersSink::LineOf(const Move& move) {
  GCodeLine line;
  WriteLineOf(move, line);
  return line;
}

void LineNumbersSink::WriteLineOf(const Move& move, GCodeLine& line) {
  line.motion = move.rapid ? 0 : 1;
  const Coordinate* axes[3] = {move.x, move.y, move.z};
  for (int a = 0; a < 3; ++a) {
    if (axes[a]) {
      line.hasAxis[a] = true;
      line.axis[a] = axes[a]->value;
    }
  }
  if (move.feed) {
    line.feedGiven = true;
    line.feed = move.feed->value;
  }
}

void LineNumbersSink::Moves(std::span<const Move> moves) {
  batch_.resize(moves.size());
  for (size_t i = 0; i < moves.size(); ++i) batch_[i] = LineOf(moves[i]);
  Lines(batch_);
}

}  // namespace litho
