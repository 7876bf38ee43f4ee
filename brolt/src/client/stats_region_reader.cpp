/*
 * Answers statistics requests from a shared, read-only mapping that the service goes on changing.
 * map() checks the layout once; answer() then finds candidate entries through an index, copies
 * them out and writes the best one into the request. The index is rebuilt when the directory's
 * generation has moved. Each entry's sequence number is read before and after its fields, and a
 * change in between makes the copy worthless. answer() changes the index and the key buffer
 * without a lock, so calls on one reader must not overlap.
 */
#include "stats_region_reader.h"

#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

namespace brolt::client {

namespace stats = wire::stats;

namespace {

// The offsets follow one another: first image at 6, second at 36, settings at 66, name at 82,
// counters at 338.
constexpr std::size_t kFirstOffset = 4 + 2;    // request: reserved, tag, kind, then the first image
constexpr std::size_t kSecondOffset = 4 + 32;
constexpr std::size_t kSettingsOffset = 4 + 62;
constexpr std::size_t kNameOffset = 4 + 78;
constexpr std::size_t kCountersOffset = 4 + 334;

// Replaces what the key held, keeping its capacity. The NUL ends the part of variable length, so a
// device name cannot run into the tag. The second image is left out, which is why several entries
// can share a key and answer() still has to compare.
void appendKey(std::string* key, const char* device, std::uint8_t tag, std::uint8_t kind, const std::uint8_t* first) {
  key->assign(device);
  key->push_back('\0');
  key->push_back(static_cast<char>(tag));
  key->push_back(static_cast<char>(kind));
  key->append(reinterpret_cast<const char*>(first), stats::kImageSize);
}

void putLe32(std::uint8_t* out, std::uint64_t value) {
  // Keeps the low 32 bits, lowest byte first: a counter of 0x100000005 is sent as 5.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What a lookup copies out of an entry while its sequence number holds.
struct EntryCopy {
  std::uint64_t classId;
  bool onAll;
  std::uint8_t settings[16];
  char name[stats::kNameSize];
  std::uint64_t seen, matched, bytes, outgoing;
};

}  // namespace

std::unique_ptr<StatsRegionReader> StatsRegionReader::map(int descriptor, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return nullptr;
  };
  struct stat info {};
  // The size is checked before the header is read, since touching a mapping beyond the end of its
  // file raises a signal.
  if (fstat(descriptor, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(stats::RegionHeader)))
    return fail("the statistics region is too small for its header");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  if (base == MAP_FAILED) return fail("cannot map the statistics region");
  // The reader owns the mapping from here on, so the failed checks below unmap it through the
  // destructor.
  std::unique_ptr<StatsRegionReader> reader(new StatsRegionReader());
  reader->base_ = static_cast<const std::uint8_t*>(base);
  reader->size_ = size;
  const stats::RegionHeader& h = reader->header();
  const std::uint64_t adaptersEnd = h.adaptersOffset + std::uint64_t{h.adapterCapacity} * sizeof(stats::AdapterSlot);
  const std::uint64_t entriesEnd = h.entriesOffset + std::uint64_t{h.entryCapacity} * sizeof(stats::Entry);
  if (h.magic != stats::kMagic || h.version != stats::kVersion) return fail("not a statistics region of this version");
  // The adapter table must start behind the header and the entry table behind the adapters, both
  // within the mapping. The multiples of 8 keep the 64-bit fields aligned, which their atomic
  // loads need.
  if (h.regionSize != size || h.adaptersOffset < sizeof(stats::RegionHeader) || adaptersEnd > size ||
      h.entriesOffset < adaptersEnd || entriesEnd > size || h.adaptersOffset % 8 || h.entriesOffset % 8)
    return fail("the statistics region's layout does not fit its size");
  return reader;
}

StatsRegionReader::~StatsRegionReader() {
  if (base_) munmap(const_cast<std::uint8_t*>(base_), size_);
}

const stats::RegionHeader& StatsRegionReader::header() const {
  return *reinterpret_cast<const stats::RegionHeader*>(base_);
}
const stats::AdapterSlot* StatsRegionReader::adapters() const {
  return reinterpret_cast<const stats::AdapterSlot*>(base_ + header().adaptersOffset);
}
const stats::Entry* StatsRegionReader::entries() const {
  return reinterpret_cast<const stats::Entry*>(base_ + header().entriesOffset);
}

void StatsRegionReader::rebuildIndex() {
  // Taken before the scan: if the directory changes during it, the stored generation is already
  // old and the next lookup rebuilds.
  indexedGeneration_ = header().directoryGeneration.load(std::memory_order_acquire);
  index_.clear();
  // The clamp keeps the scan inside the table that map() measured, whatever count the region
  // gives.
  const std::uint32_t used = std::min(header().entriesUsed.load(std::memory_order_acquire), header().entryCapacity);
  std::string key;
  for (std::uint32_t i = 0; i < used; ++i) {
    const stats::Entry& entry = entries()[i];
    const std::uint32_t sequence = entry.sequence.load(std::memory_order_acquire);
    // Zero or an odd sequence number marks an entry that cannot be read now.
    if (sequence == 0 || sequence % 2 == 1 || entry.adapterSlot >= header().adapterCapacity) continue;
    const stats::AdapterSlot& slot = adapters()[entry.adapterSlot];
    char device[stats::kDeviceNameSize];
    std::memcpy(device, slot.name, sizeof device);
    device[sizeof device - 1] = '\0';
    appendKey(&key, device, entry.tag, entry.kind, entry.first);
    // Keeps the reads for the key ahead of the second look at the sequence number; without the
    // fence a torn key could pass as whole.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (entry.sequence.load(std::memory_order_relaxed) != sequence) continue;  // being rewritten: a later lookup rebuilds
    index_[key].push_back(i);
  }
}

bool StatsRegionReader::answer(const char* device, TrafficClassRequest* request) {
  if (!device || !request || header().writerGone.load(std::memory_order_acquire)) return false;
  const std::size_t deviceLength = ::strnlen(device, stats::kDeviceNameSize);
  // A name that fills the whole field has no terminator within it, so the length is tested before
  // strcasecmp runs.
  if (deviceLength == 0 || deviceLength >= stats::kDeviceNameSize || ::strcasecmp(device, BROLT_ALL_DEVICES) == 0)
    return false;
  // Remembered for the comparison at the end, which also catches a change between this load and
  // the rebuild.
  const std::uint64_t generation = header().directoryGeneration.load(std::memory_order_acquire);
  if (generation != indexedGeneration_) rebuildIndex();

  const auto* bytes = reinterpret_cast<std::uint8_t*>(request);
  const std::uint8_t tag = bytes[4], kind = bytes[5];
  appendKey(&key_, device, tag, kind, bytes + kFirstOffset);
  auto found = index_.find(key_);
  if (found == index_.end()) return false;

  EntryCopy best{};
  bool haveBest = false;
  for (const std::uint32_t index : found->second) {
    const stats::Entry& entry = entries()[index];
    const std::uint32_t sequence = entry.sequence.load(std::memory_order_acquire);
    if (sequence == 0 || sequence % 2 == 1) return false;  // changed since the index was built
    if (entry.adapterSlot >= header().adapterCapacity) return false;
    EntryCopy copy;
    // Compares the device again because the slot may have changed since the index was built. The
    // result counts only once the sequence number has been confirmed below.
    const bool names = std::strncmp(adapters()[entry.adapterSlot].name, device, stats::kDeviceNameSize) == 0 &&
                       stats::requestNames(entry.first, entry.second, entry.tag, entry.kind, bytes + kFirstOffset,
                                           bytes + kSecondOffset, tag, kind);
    copy.classId = entry.classId;
    copy.onAll = entry.scopeIsAll != 0;
    std::memcpy(copy.settings, entry.settings, sizeof copy.settings);
    std::memcpy(copy.name, entry.name, sizeof copy.name);
    const std::uint64_t frames = adapters()[entry.adapterSlot].frames.load(std::memory_order_relaxed);
    // Frames the adapter saw since the class started: 1000 now and 940 at the start give 60. A
    // start above the current count gives 0 instead of a huge wrapped number.
    copy.seen = frames >= entry.counters.framesAtStart ? frames - entry.counters.framesAtStart : 0;
    copy.matched = entry.counters.matchedFrames.load(std::memory_order_relaxed);
    copy.bytes = entry.counters.matchedBytes.load(std::memory_order_relaxed);
    copy.outgoing = entry.counters.matchedOutgoing.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A miss rather than a skip, because the entry that changed might have been the one to prefer.
    if (entry.sequence.load(std::memory_order_relaxed) != sequence) return false;
    if (!names) continue;
    // As the service answers: an adapter's own class before an "ALL" one,
    // then the one added first.
    if (!haveBest || (copy.onAll != best.onAll ? !copy.onAll : copy.classId < best.classId)) {
      // An adapter's own class with id 9 wins over an "ALL" class with id 3; between two of the
      // same scope the lower id wins.
      best = copy;
      haveBest = true;
    }
  }
  // A class published or withdrawn meanwhile may change the answer.
  if (!haveBest || header().directoryGeneration.load(std::memory_order_acquire) != generation) return false;

  // The request is first written here, after the last check that can fail, so a miss leaves it as
  // it was.
  auto* out = reinterpret_cast<std::uint8_t*>(request);
  std::memcpy(out + kSettingsOffset, best.settings, sizeof best.settings);
  // Bounds the strlen below. The field is cleared before the copy so that nothing from the
  // request's old name remains behind the new one.
  best.name[sizeof best.name - 1] = '\0';
  std::memset(out + kNameOffset, 0, stats::kNameSize);
  std::memcpy(out + kNameOffset, best.name, std::strlen(best.name));
  putLe32(out + kCountersOffset + 0, best.seen);
  putLe32(out + kCountersOffset + 4, best.matched);
  putLe32(out + kCountersOffset + 8, best.bytes);
  putLe32(out + kCountersOffset + 12, best.outgoing);
  return true;
}

}  // namespace brolt::client
