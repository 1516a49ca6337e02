#include "table/grapheme.h"

#include "table/width_tables.h"

namespace tarnwick::table {

GraphemeProperty graphemeProperty(char32_t codePoint) {
  if (codePoint < 0x80) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return GraphemeProperty::kOther;
    if (codePoint == '\r') return GraphemeProperty::kCr;
    if (codePoint == '\n') return GraphemeProperty::kLf;
    return GraphemeProperty::kControl;
  }
  const tables::GraphemeRange* range =
      tables::lastRangeStartingAtOrBefore(tables::kGraphemeRanges, tables::kGraphemeRangesCount, codePoint);
  return range->first <= codePoint && codePoint <= range->last ? range->property : GraphemeProperty::kOther;
}

namespace {

using enum GraphemeProperty;

bool isControlLike(GraphemeProperty property) {
  return property == kControl || property == kCr || property == kLf;
}

// The rules GB3 to GB9b look at the two code points around a boundary only; where none of them
// applies, the rules on longer sequences (GB11 to GB13) and finally GB999 decide.
enum class PairRule { kBreak, kKeep, kUndecided };

PairRule pairRule(GraphemeProperty before, GraphemeProperty after) {
  if (before == kCr && after == kLf) return PairRule::kKeep;                   // GB3
  if (isControlLike(before) || isControlLike(after)) return PairRule::kBreak;  // GB4, GB5
  if (before == kL && (after == kL || after == kV || after == kLv || after == kLvt)) {
    return PairRule::kKeep;  // GB6
  }
  if ((before == kLv || before == kV) && (after == kV || after == kT)) return PairRule::kKeep;  // GB7
  if ((before == kLvt || before == kT) && after == kT) return PairRule::kKeep;                  // GB8
  if (after == kExtend || after == kZwj || after == kSpacingMark) return PairRule::kKeep;       // GB9, GB9a
  if (before == kPrepend) return PairRule::kKeep;                                               // GB9b
  return PairRule::kUndecided;
}

}  // namespace

bool GraphemeBreaker::breaksBefore(GraphemeProperty next) {
  bool breaks = true;  // GB1 at the start of the text, GB999 elsewhere unless a rule keeps the pair
  if (started_) {
    switch (pairRule(previous_, next)) {
      case PairRule::kBreak:
        break;
      case PairRule::kKeep:
        breaks = false;
        break;
      case PairRule::kUndecided:
        if (pictographic_ == Pictographic::kJoined && next == kExtendedPictographic) {
          breaks = false;  // GB11
        } else if (next == kRegionalIndicator && oddRegionalIndicators_) {
          breaks = false;  // GB12, GB13: regional indicators pair up from the left
        }
        break;
    }
  }
  started_ = true;
  previous_ = next;
  oddRegionalIndicators_ = next == kRegionalIndicator && !oddRegionalIndicators_;
  if (next == kExtendedPictographic) {
    pictographic_ = Pictographic::kBase;
  } else if (pictographic_ == Pictographic::kBase && next == kExtend) {
    pictographic_ = Pictographic::kBase;
  } else if (pictographic_ == Pictographic::kBase && next == kZwj) {
    pictographic_ = Pictographic::kJoined;
  } else {
    pictographic_ = Pictographic::kNone;
  }
  return breaks;
}

}  // namespace tarnwick::table
