#pragma once
// The position cache of one search: what the search learnt of each position it tested.
#include <cstdint>
#include <vector>

#include "raster/new_nest.h"
#include "raster/placement_search.h"

// The position cache of one search over a window of positions. Its own entries live in tiles of
// rows and columns that are allocated when first written: a search that stops after a few rows
// holds a few tiles, and one that runs down a region past the parts already placed writes only
// near the few positions that fit on the way, not whole rows of the region. They are stored
// complemented, so that zero-filled memory reads as untested and needs no fill. The whole-sheet
// cache of a sheet copy (NewNest::PositionCache) is attached as it is and stored as it reads.
class PositionCacheWindow {
 public:
  [[nodiscard]] bool Allocate(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    x0_ = x0;
    y0_ = y0;
    x1_ = x1;
    y1_ = y1;
    width_ = x1 - x0 + 1;
    flip_ = kAllEntryBits;
    attached_ = nullptr;
    last_band_ = -1;
    bands_.clear();
    if (width_ <= 0 || y1 < y0) return true;
    bands_.resize(static_cast<std::size_t>(((y1 - y0) >> kTileRowBits) + 1));
    return true;
  }
  PositionCacheWindow() = default;
  PositionCacheWindow(const PositionCacheWindow&) = delete;
  PositionCacheWindow& operator=(const PositionCacheWindow&) = delete;
  void Attach(std::uint16_t* entries, std::int64_t width, std::int64_t height) noexcept {
    x0_ = 0;
    y0_ = 0;
    x1_ = width - 1;
    y1_ = height - 1;
    width_ = width;
    flip_ = 0;
    attached_ = entries;
  }
  // Not const: it remembers the tile it found.
  [[nodiscard]] std::uint16_t Get(std::int64_t x, std::int64_t y) noexcept {
    if (x < x0_ || x > x1_ || y < y0_ || y > y1_) return kPositionUntested;
    const std::int64_t r = y - y0_;
    const std::int64_t c = x - x0_;
    if (attached_ != nullptr) return attached_[r * width_ + c];
    const std::uint16_t* entries = TileOf(r, c);
    if (entries == nullptr) return kPositionUntested;
    return static_cast<std::uint16_t>(entries[EntryOf(r, c)] ^ flip_);
  }
  // A band's tile list that cannot be had leaves as std::bad_alloc (the search that owns the
  // cache meets it where its task begins); a tile that cannot be had marks the cache failed.
  void Set(std::int64_t x, std::int64_t y, std::uint16_t value) {
    if (x < x0_ || x > x1_ || y < y0_ || y > y1_) return;
    const std::int64_t r = y - y0_;
    const std::int64_t c = x - x0_;
    if (attached_ != nullptr) {
      attached_[r * width_ + c] = value;
      return;
    }
    std::uint16_t* entries = TileOf(r, c);
    if (entries == nullptr) {
      std::vector<Tile>& band = bands_[static_cast<std::size_t>(r >> kTileRowBits)];
      if (band.empty()) {
        band.resize(static_cast<std::size_t>(((width_ - 1) >> kTileColumnBits) + 1));
      }
      Tile& tile = band[static_cast<std::size_t>(c >> kTileColumnBits)];
      if (!tile.Allocate(std::size_t{1} << (kTileRowBits + kTileColumnBits))) {
        failed_ = true;
        return;
      }
      entries = tile.data();
    }
    entries[EntryOf(r, c)] = static_cast<std::uint16_t>(value ^ flip_);
  }
  // True once a tile could not be had: the search then ends without a result.
  [[nodiscard]] bool Failed() const noexcept { return failed_; }
  [[nodiscard]] std::int64_t LastColumn() const noexcept { return x1_; }
  [[nodiscard]] std::int64_t LastRow() const noexcept { return y1_; }

 private:
  using Tile = RasterBuffer<std::uint16_t>;
  static constexpr std::uint16_t kAllEntryBits = 0xFFFF;
  // A tile holds 16 rows of 128 positions.
  static constexpr int kTileRowBits = 4;
  static constexpr int kTileColumnBits = 7;
  [[nodiscard]] static std::size_t EntryOf(std::int64_t r, std::int64_t c) noexcept {
    const std::int64_t row_in_tile = r & ((std::int64_t{1} << kTileRowBits) - 1);
    const std::int64_t column_in_tile = c & ((std::int64_t{1} << kTileColumnBits) - 1);
    return static_cast<std::size_t>((row_in_tile << kTileColumnBits) | column_in_tile);
  }
  // The entries of the tile holding window row r, column c; null while it is not written. The
  // scan reads along rows, so the last tile found answers most calls.
  [[nodiscard]] std::uint16_t* TileOf(std::int64_t r, std::int64_t c) noexcept {
    const std::int64_t b = r >> kTileRowBits;
    const std::int64_t t = c >> kTileColumnBits;
    if (b == last_band_ && t == last_tile_) return last_entries_;
    std::vector<Tile>& band = bands_[static_cast<std::size_t>(b)];
    if (band.empty()) return nullptr;
    Tile& tile = band[static_cast<std::size_t>(t)];
    if (tile.empty()) return nullptr;
    last_band_ = b;
    last_tile_ = t;
    last_entries_ = tile.data();
    return last_entries_;
  }
  // Per band of rows, its tiles from left to right (none until the band is first written).
  std::vector<std::vector<Tile>> bands_;
  std::int64_t last_band_ = -1;
  std::int64_t last_tile_ = -1;
  std::uint16_t* last_entries_ = nullptr;
  std::uint16_t* attached_ = nullptr;
  std::int64_t x0_ = 0;
  std::int64_t y0_ = 0;
  std::int64_t x1_ = -1;
  std::int64_t y1_ = -1;
  std::int64_t width_ = 0;
  std::uint16_t flip_ = 0;
  bool failed_ = false;
};
