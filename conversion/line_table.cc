#include "conversion/line_table.h"

#include <cstring>

#include "text/number.h"
#include "text/text_util.h"

namespace varloom {

const char kDataMarker[] = "data ,g";

namespace {

constexpr size_t kMarkerColumn = 55;
constexpr size_t kMarkerLength = sizeof(kDataMarker) - 1;
constexpr size_t kDataLineLength = kMarkerColumn + kMarkerLength;  // 62
constexpr size_t kAddressColumn = 34;
constexpr size_t kSizeColumn = 48;

bool is_data_line(std::string_view text) {
  if (text.size() < kDataLineLength) return false;
  // Cheap test first; most lines fail it. Then the marker must not occur
  // earlier on the line.
  if (std::memcmp(text.data() + kMarkerColumn, kDataMarker, kMarkerLength) != 0) return false;
  return find_text(text.substr(0, kDataLineLength), kDataMarker) ==
         static_cast<std::ptrdiff_t>(kMarkerColumn);
}

int type_code_for(uint32_t size, const ConversionSettings& settings) {
  switch (size) {
    case 1: return settings.type_code_1;
    case 2: return settings.type_code_2;
    case 4: return settings.type_code_4;
    default: return settings.type_code_other;
  }
}

}  // namespace

bool LineTable::read(std::string text, std::string* error) {
  text_ = std::move(text);  // the records point into text_, so move first
  records_.clear();
  LineSplitter lines(text_);
  LineRecord record;
  while (lines.next(&record.text)) {
    if (records_.size() + 1 >= kCapacity) {
      records_.clear();
      *error = "Too many lines in mapfile.\n";
      return false;
    }
    records_.push_back(record);
  }
  return true;
}

void extract_and_select(LineTable* table, const ConversionSettings& settings,
                        const ExclusionList& exclusions) {
  std::vector<LineRecord>& records = table->records();
  for (size_t i = 0; i < records.size(); ++i) {
    LineRecord& r = records[i];
    r.selected = false;
    if (!is_data_line(r.text)) continue;
    std::memcpy(r.address_text, r.text.data() + kAddressColumn, sizeof(r.address_text));
    std::memcpy(r.size_text, r.text.data() + kSizeColumn, sizeof(r.size_text));
    if (i == 0) {
      r.name = std::string_view();
      continue;
    }
    r.name = copy_without_leading_blanks(records[i - 1].text);

    r.address = read_unsigned(std::string_view(r.address_text, sizeof(r.address_text)), 16);
    if (r.address < settings.window_start || r.address > settings.window_end) continue;
    r.size = read_unsigned(std::string_view(r.size_text, sizeof(r.size_text)), 16);
    r.type_code = type_code_for(r.size, settings);
    r.selected = !exclusions.excludes(r.name);
  }
}

}  // namespace varloom
