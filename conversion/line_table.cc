#include "conversion/line_table.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text_mode.h"
#include "text/number.h"
#include "text/text_util.h"

namespace varloom {

const char kDataMarker[] = "data ,g";

namespace {

constexpr size_t kMarkerColumn = 55;
constexpr size_t kMarkerLength = sizeof(kDataMarker) - 1;
constexpr size_t kDataLineLength = kMarkerColumn + kMarkerLength;  // 62

// Where the comma stands in the marker, and the last column at which the
// comma of an occurrence before kMarkerColumn can stand.
constexpr size_t kCommaOffset = 5;
constexpr size_t kLastComma = kMarkerColumn - kMarkerLength + kCommaOffset;  // 53

bool marker_at(const char* p) { return std::memcmp(p, kDataMarker, kMarkerLength) == 0; }

// True when the marker's first occurrence in |text| starts at kMarkerColumn,
// as find_text(text, kDataMarker) == kMarkerColumn would tell.
bool is_data_line(std::string_view text) {
  if (text.size() < kDataLineLength) return false;
  if (!marker_at(text.data() + kMarkerColumn)) return false;
  // The marker cannot overlap itself, so an earlier occurrence would lie
  // wholly before the column, with its comma (the marker's byte 5) in
  // columns 5 to 53. Data lines rarely hold a comma there: look for commas,
  // not for the whole marker.
  const char* const line = text.data();
#if defined(__SSE2__)
  // Three blocks cover columns 5 to 52; column 53 is tested on its own.
  const __m128i commas = _mm_set1_epi8(',');
  uint64_t mask = 0;
  for (int block = 0; block < 3; ++block) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kCommaOffset + 16 * block));
    mask |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas))) << (16 * block);
  }
  // Bit k marks a comma in column 5 + k: a marker there would start at k.
  for (; mask != 0; mask &= mask - 1) {
    if (marker_at(line + __builtin_ctzll(mask))) return false;
  }
  return !(line[kLastComma] == ',' && marker_at(line + kLastComma - kCommaOffset));
#else
  const char* from = line + kCommaOffset;
  const char* const end = line + kLastComma + 1;
  while (const void* found = std::memchr(from, ',', static_cast<size_t>(end - from))) {
    const char* const comma = static_cast<const char*>(found);
    if (marker_at(comma - kCommaOffset)) return false;
    from = comma + 1;
  }
  return true;
#endif
}

}  // namespace

bool LineTable::read(Bytes bytes, std::string* error) {
  bytes_ = std::move(bytes);  // the records point into bytes_
  records_.clear();
  // Room for lines of 32 bytes on average, which few map files go below.
  records_.reserve(std::min(kCapacity, bytes_.size() / 32 + 1));
  size_t lines = 0;
  const bool whole = for_each_text_line(bytes_.data(), bytes_.size(), [&](std::string_view line) {
    if (++lines >= kCapacity) return false;
    records_.emplace_back(line);
    return true;
  });
  if (!whole) {
    records_.clear();
    *error = "Too many lines in mapfile.\n";
  }
  return whole;
}

void extract_and_select(LineTable* table, const ConversionSettings& settings,
                        const ExclusionList& exclusions) {
  // Locals, which the byte-sized stores below cannot alias, so that they stay
  // in registers.
  LineRecord* const records = table->records().data();
  const size_t count = table->records().size();
  const uint32_t window_start = settings.window_start;
  const uint32_t window_end = settings.window_end;
  // The type code for each size up to 4; every other size takes the last one.
  const int type_codes[6] = {settings.type_code_other, settings.type_code_1,
                             settings.type_code_2,     settings.type_code_other,
                             settings.type_code_4,     settings.type_code_other};
  for (size_t i = 0; i < count; ++i) {
    LineRecord& r = records[i];
    r.selected = false;
    if (!is_data_line(r.text)) continue;
    if (i == 0) {
      r.name = std::string_view();
      continue;
    }
    r.name = copy_without_leading_blanks(records[i - 1].text);

    r.address = read_unsigned(r.address_text(), 16);
    if (r.address < window_start || r.address > window_end) continue;
    r.size = read_unsigned(r.size_text(), 16);
    r.type_code = type_codes[r.size < 5 ? r.size : 5];
    r.selected = !exclusions.excludes(r.name);
  }
}

}  // namespace varloom
