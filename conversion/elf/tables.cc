/*
 * Serves section headers, string tables and other byte ranges of an ELF file to its callers, from
 * memory where a range was read ahead and from the source otherwise. A chunk of headers is loaded
 * first; read_ahead_from then collects the small tables those headers name and fetches neighbours
 * together. Later reads go through read(), which looks in the fetched spans before it turns to the
 * file, so reading ahead changes the number of reads and not the bytes returned. Loading another
 * chunk drops the spans of the one before.
 */
#include "conversion/elf/tables.h"

namespace varloom {

namespace {

using elf::kSectionHeaderSize;

// A table of at most this many bytes is read ahead with the other small
// tables of its chunk of section headers, up to kAheadBudget bytes of
// tables and as many of section headers a chunk. The section headers that
// are wanted are read together where at most kHeaderGap bytes of other
// headers lie between them.
constexpr size_t kSmallTable = 4096;
constexpr size_t kAheadBudget = size_t{256} * 1024;
constexpr uint64_t kHeaderGap = 1024;

}  // namespace

// Fills |out| from one span that holds the whole range, or else from the file; a range that only
// partly lies in a span is read from the file entirely. The remembered span is tested again at
// each call, since the spans may have been replaced or sorted since.
bool ElfTables::read(uint64_t offset, size_t length, char* out) {
  if (length == 0) return true;
  const auto holds = [&](size_t i) {
    const Span& span = ahead_[i];
    return offset >= span.offset && offset - span.offset <= span.size &&
           length <= span.size - (offset - span.offset);
  };
  // Reads come mostly in the order of their bytes: first the span of the
  // read before.
  if (ahead_hit_ >= ahead_.size() || !holds(ahead_hit_)) {
    const auto after =
        std::upper_bound(ahead_.begin(), ahead_.end(), offset,
                         [](uint64_t at, const Span& span) { return at < span.offset; });
    // No span starts at or before |offset|, which is also the case when nothing was read ahead.
    if (after == ahead_.begin()) return read_file(offset, length, out);
    ahead_hit_ = static_cast<size_t>(after - ahead_.begin()) - 1;
    if (!holds(ahead_hit_)) return read_file(offset, length, out);
  }
  const Span& span = ahead_[ahead_hit_];
  // With a span of file offset 1000 kept at 200 in ahead_bytes_, a read at 1040 copies from 240.
  std::memcpy(out, ahead_bytes_.data() + span.at + (offset - span.offset), length);
  return true;
}

// Loops because the source may give fewer bytes than asked for. A read that gives none before
// |length| is reached counts as failed, so a file that has become shorter ends here and not in an
// endless loop.
bool ElfTables::read_file(uint64_t offset, size_t length, char* out) {
  size_t done = 0;
  while (done < length) {
    size_t got = 0;
    if (!source_->read_at(offset + done, out + done, length - done, &got) || got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

// |first| must not exceed section_count_, or the subtraction wraps. Pointers into the previous
// chunk's headers are invalid afterwards.
bool ElfTables::read_chunk(size_t first) {
  ahead_.clear();
  ahead_bytes_.clear();
  ahead_done_ = false;
  chunk_first_ = first;
  return read_section_headers(first, std::min(kChunk, section_count_ - first), &chunk_);
}

void ElfTables::read_ahead_of(std::vector<std::pair<uint64_t, uint64_t>>* ranges, uint64_t gap) {
  // Tables mostly come in the order of their bytes.
  if (!std::is_sorted(ranges->begin(), ranges->end())) std::sort(ranges->begin(), ranges->end());
  const size_t used = ahead_bytes_.size();
  for (size_t i = 0; i < ranges->size();) {
    const uint64_t start = (*ranges)[i].first;
    uint64_t end = (*ranges)[i].second;
    // With a gap of 1024, ranges 100-140 and 1100-1140 become one read of 1040 bytes, as 1100 is
    // at most 140 + 1024; one starting at 2200 begins a new read.
    for (++i; i < ranges->size() && (*ranges)[i].first <= end + gap; ++i) {
      end = std::max(end, (*ranges)[i].second);
    }
    const uint64_t size = end - start;
    // The budget counts this call's bytes only. A range too large for what is left is passed over,
    // and smaller ones after it may still fit.
    if (size == 0 || size > kAheadBudget - (ahead_bytes_.size() - used)) continue;
    const size_t at = ahead_bytes_.size();
    ahead_bytes_.resize(at + static_cast<size_t>(size));
    if (read_file(start, static_cast<size_t>(size), ahead_bytes_.data() + at)) {
      ahead_.push_back({start, static_cast<size_t>(size), at});
    } else {
      // A failure is not reported here: without a span, read() asks the file again when the bytes
      // are wanted, and reports it then.
      ahead_bytes_.resize(at);
    }
  }
  ranges->clear();
  // The binary search in read() needs the spans of both passes in one order.
  std::sort(ahead_.begin(), ahead_.end(),
            [](const Span& a, const Span& b) { return a.offset < b.offset; });
}

void ElfTables::read_ahead_from(size_t index) {
  const size_t first = index - chunk_first_;
  const size_t count = chunk_.size() / kSectionHeaderSize;
  std::vector<const char*>& tables = ahead_tables_;
  std::vector<std::pair<uint64_t, uint64_t>>& ranges = ahead_ranges_;
  tables.clear();
  // The symbol tables, and the headers of their string tables outside the
  // chunk.
  for (size_t i = first; i < count; ++i) {
    const char* const section = chunk_.data() + i * kSectionHeaderSize;
    if (u32(section + 4) != elf::kSymbolTable) continue;
    tables.push_back(section);
    const uint32_t link = u32(section + 24);
    // Headers in the chunk are already in memory, and a link past the sections is left for
    // string_table() to reject.
    if (link >= section_count_ || (link >= chunk_first_ && link - chunk_first_ < count)) {
      continue;
    }
    const uint64_t at = table_ + uint64_t{link} * section_entry_size_;
    ranges.emplace_back(at, at + kSectionHeaderSize);
  }
  read_ahead_of(&ranges, kHeaderGap);
  // The small symbol tables' entries and string tables.
  Bytes one;
  for (const char* const section : tables) {
    const uint32_t offset = u32(section + 16);
    const uint32_t length = u32(section + 20);
    const uint32_t entry_size = u32(section + 36);
    if (entry_size >= elf::kSymbolSize && length <= kSmallTable && inside(offset, length)) {
      // Only whole entries are fetched: a length of 50 with entries of 16 gives 48 bytes. The test
      // of |entry_size| before it also keeps the division from a zero.
      ranges.emplace_back(offset, uint64_t{offset} + uint64_t{length / entry_size} * entry_size);
    }
    const uint32_t link = u32(section + 24);
    if (link >= section_count_) continue;
    const char* const header = section_header(link, &one);
    if (!header || u32(header + 4) != elf::kStringTable) continue;
    const uint32_t strings = u32(header + 16);
    const uint32_t strings_length = u32(header + 20);
    if (strings_length <= kSmallTable && inside(strings, strings_length)) {
      ranges.emplace_back(strings, uint64_t{strings} + strings_length);
    }
  }
  read_ahead_of(&ranges, 0);
}

// The result points into the chunk or into |one|, so it lasts until either is next overwritten.
// Null means that the read failed; the caller checks |index| against section_count_.
const char* ElfTables::section_header(uint32_t index, Bytes* one) {
  if (index >= chunk_first_ && index - chunk_first_ < chunk_.size() / kSectionHeaderSize) {
    return chunk_.data() + (index - chunk_first_) * kSectionHeaderSize;
  }
  return read_section_headers(index, 1, one) ? one->data() : nullptr;
}

bool ElfTables::read_section_headers(size_t first, size_t count, Bytes* headers) {
  // Computed in 64 bits, as a large count times a large entry size can pass 4 GiB.
  const uint64_t at = table_ + static_cast<uint64_t>(first) * section_entry_size_;
  if (section_entry_size_ == kSectionHeaderSize)
    return read(at, count * kSectionHeaderSize, headers);
  // Larger entries are packed to their leading fields, so that headers in memory are always
  // kSectionHeaderSize apart.
  headers->resize(count * kSectionHeaderSize);
  Bytes one;
  for (size_t i = 0; i < count; ++i) {
    if (!read(at + static_cast<uint64_t>(i) * section_entry_size_, kSectionHeaderSize, &one)) {
      return false;
    }
    std::memcpy(headers->data() + i * kSectionHeaderSize, one.data(), kSectionHeaderSize);
  }
  return true;
}

// |status| has a meaning only when null is returned: it is set to kBadElf ahead of the checks and
// stays so on success.
StringTable* ElfTables::string_table(uint32_t index, Status* status) {
  const uint32_t found = table_index_.find(index);
  if (found != TableIndex::kAbsent) return &string_tables_[found];
  *status = Status(Status::kBadElf);
  if (index >= section_count_) return nullptr;
  Bytes one;
  const char* const header = section_header(index, &one);
  if (!header) {
    *status = Status(Status::kReadMap);
    return nullptr;
  }
  const uint32_t offset = u32(header + 16);
  const uint32_t length = u32(header + 20);
  if (u32(header + 4) != elf::kStringTable || !inside(offset, length)) return nullptr;
  char* const bytes = table_bytes_.add(length);
  if (!read(offset, length, bytes)) {
    *status = Status(Status::kReadMap);
    return nullptr;
  }
  // Recorded only after the read succeeded, so a table that failed is never found by a later
  // lookup.
  table_index_.add(index, static_cast<uint32_t>(string_tables_.size()));
  string_tables_.push_back({std::string_view(bytes, length), kNotJoined});
  return &string_tables_.back();
}

// Swapping with empty containers gives their memory back, which clear() need not do. Reads still
// work afterwards, each going to the file.
void ElfTables::end_chunks() {
  Bytes().swap(chunk_);
  std::vector<const char*>().swap(ahead_tables_);
  std::vector<std::pair<uint64_t, uint64_t>>().swap(ahead_ranges_);
  std::vector<Span>().swap(ahead_);
  Bytes().swap(ahead_bytes_);
}

}  // namespace varloom
