/*
 * Creates a sealed shared memory region for traffic class counters and hands out its entries.
 * create lays out a header, adapter slots and entries and opens a read-only descriptor; publish
 * fills an entry and returns its counters in a shared_ptr; retire hides the entry from readers;
 * the shared_ptr's deleter calls release, which puts the index up for reuse. An entry in use has
 * an even sequence, one being written or withdrawn an odd one. mutex_ guards the free list, the
 * adapter slots in use and the published count.
 */
#include "stats_region_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#ifndef F_SEAL_FUTURE_WRITE
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace broltctl {

namespace stats = brolt::wire::stats;

namespace {

// Rounds up to a multiple of to, which must not be 0: 65 to 64 gives 128, while 64 stays 64.
constexpr std::uint64_t alignUp(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

}  // namespace

std::unique_ptr<StatsRegionWriter> StatsRegionWriter::create(std::uint32_t adapterCapacity,
                                                             std::uint32_t entryCapacity, std::string* error) {
  // Reads errno, so it has to be called straight after the failed call. The writer's destructor
  // then closes whatever was opened so far.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return nullptr;
  };
  std::unique_ptr<StatsRegionWriter> writer(new StatsRegionWriter());
  const std::uint64_t adaptersOffset = alignUp(sizeof(stats::RegionHeader), 64);
  const std::uint64_t entriesOffset =
      alignUp(adaptersOffset + std::uint64_t{adapterCapacity} * sizeof(stats::AdapterSlot), 64);
  writer->size_ = alignUp(entriesOffset + std::uint64_t{entryCapacity} * sizeof(stats::Entry), 4096);

  writer->fd_ = memfd_create("brolt-statistics", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (writer->fd_ < 0) return fail("cannot create the statistics region");
  if (ftruncate(writer->fd_, static_cast<off_t>(writer->size_)) != 0)
    return fail("cannot size the statistics region");
  // Mapped writable before the seals below: F_SEAL_FUTURE_WRITE refuses new writable mappings but
  // leaves an existing one working.
  void* base = mmap(nullptr, writer->size_, PROT_READ | PROT_WRITE, MAP_SHARED, writer->fd_, 0);
  if (base == MAP_FAILED) return fail("cannot map the statistics region");
  writer->base_ = static_cast<std::uint8_t*>(base);
  // Clients get a descriptor opened read-only, and the region's size and
  // further writable mappings are sealed (where the kernel knows that seal),
  // so what a client holds cannot change what the service counts.
  const std::string self = "/proc/self/fd/" + std::to_string(writer->fd_);
  writer->readOnlyFd_ = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (writer->readOnlyFd_ < 0) return fail("cannot open the statistics region read-only");
  // Separate calls, so that a kernel that refuses the second still applies the size seals.
  // F_SEAL_SEAL comes last because no seal can be added after it.
  fcntl(writer->fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  fcntl(writer->fd_, F_ADD_SEALS, F_SEAL_FUTURE_WRITE);
  fcntl(writer->fd_, F_ADD_SEALS, F_SEAL_SEAL);

  auto* header = new (writer->base_) stats::RegionHeader{};
  header->magic = stats::kMagic;
  header->version = stats::kVersion;
  header->adapterCapacity = adapterCapacity;
  header->entryCapacity = entryCapacity;
  header->adaptersOffset = adaptersOffset;
  header->entriesOffset = entriesOffset;
  header->regionSize = writer->size_;
  header->entriesUsed.store(0, std::memory_order_relaxed);
  header->writerGone.store(0, std::memory_order_relaxed);
  // Stored last with release: a reader that acquires this generation also sees the header fields
  // written above.
  header->directoryGeneration.store(1, std::memory_order_release);
  // Slots and entries are zero-filled pages: empty names, sequence 0.
  return writer;
}

StatsRegionWriter::~StatsRegionWriter() {
  // Must come before munmap. A client's own mapping outlives this one and still shows the flag.
  if (base_) header().writerGone.store(1, std::memory_order_release);
  if (base_) munmap(base_, size_);
  if (readOnlyFd_ >= 0) close(readOnlyFd_);
  if (fd_ >= 0) close(fd_);
}

stats::RegionHeader& StatsRegionWriter::header() const { return *reinterpret_cast<stats::RegionHeader*>(base_); }
stats::AdapterSlot* StatsRegionWriter::adapters() const {
  return reinterpret_cast<stats::AdapterSlot*>(base_ + header().adaptersOffset);
}
stats::Entry* StatsRegionWriter::entries() const {
  return reinterpret_cast<stats::Entry*>(base_ + header().entriesOffset);
}

int StatsRegionWriter::adapterSlot(const std::string& name) {
  // The name must leave room for its terminating zero. Slots are handed out in order and not given
  // back, so a name keeps its slot for the life of the region.
  if (name.empty() || name.size() >= stats::kDeviceNameSize) return -1;
  std::lock_guard lock(mutex_);
  stats::AdapterSlot* slots = adapters();
  for (std::uint32_t i = 0; i < adaptersUsed_; ++i)
    if (name == slots[i].name) return static_cast<int>(i);
  if (adaptersUsed_ == header().adapterCapacity) return -1;
  stats::AdapterSlot& slot = slots[adaptersUsed_];
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  return static_cast<int>(adaptersUsed_++);
}

std::atomic<std::uint64_t>* StatsRegionWriter::adapterFrames(const std::string& name) {
  const int slot = adapterSlot(name);
  return slot < 0 ? nullptr : &adapters()[slot].frames;
}

std::shared_ptr<StatsRegionWriter::Counters> StatsRegionWriter::publish(const std::string& adapter,
                                                                       const PublishedClass& cls,
                                                                       std::uint64_t framesAtStart) {
  const int slot = adapterSlot(adapter);
  if (slot < 0) return nullptr;
  std::uint32_t index;
  {
    // A freed entry is preferred to a fresh one. A fresh index is not reserved until entriesUsed
    // is raised at the end, so calls to publish must not overlap; the service makes them under its
    // own mutex.
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      const std::uint32_t used = header().entriesUsed.load(std::memory_order_relaxed);
      if (used == header().entryCapacity) return nullptr;
      index = used;
    }
    ++published_;
  }
  stats::Entry& entry = entries()[index];
  // Odd while written: a reader that meets the entry now looks elsewhere.
  std::uint32_t sequence = entry.sequence.load(std::memory_order_relaxed);
  // A fresh entry goes 0, 1 and then 2 when complete; retire makes it 3, and a reused one is
  // already odd here and ends at 4.
  if (sequence % 2 == 0) entry.sequence.store(++sequence, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  entry.adapterSlot = static_cast<std::uint32_t>(slot);
  entry.classId = cls.id;
  entry.scopeIsAll = cls.onAll ? 1 : 0;
  entry.tag = cls.tag;
  entry.kind = cls.kind;
  std::memcpy(entry.first, cls.first, stats::kImageSize);
  std::memcpy(entry.second, cls.second, stats::kImageSize);
  std::memcpy(entry.settings, cls.settings, sizeof entry.settings);
  std::memset(entry.name, 0, sizeof entry.name);
  std::memcpy(entry.name, cls.name.data(), std::min(cls.name.size(), sizeof entry.name - 1));
  entry.counters.matchedFrames.store(0, std::memory_order_relaxed);
  entry.counters.matchedBytes.store(0, std::memory_order_relaxed);
  entry.counters.matchedOutgoing.store(0, std::memory_order_relaxed);
  entry.counters.framesAtStart = framesAtStart;
  entry.sequence.store(sequence + 1, std::memory_order_release);
  {
    // Raised only once the entry is complete, so readers that stop at entriesUsed do not reach an
    // unwritten one. A reused index lies below it and changes nothing.
    std::lock_guard lock(mutex_);
    if (index == header().entriesUsed.load(std::memory_order_relaxed))
      header().entriesUsed.store(index + 1, std::memory_order_release);
  }
  header().directoryGeneration.fetch_add(1, std::memory_order_release);
  // The deleter frees no memory, it only calls release; the writer must therefore still exist when
  // the last holder lets go.
  return std::shared_ptr<Counters>(&entry.counters, [this, index](Counters*) { release(index); });
}

stats::Entry* StatsRegionWriter::entryOf(const Counters* counters) const {
  const auto* address = reinterpret_cast<const std::uint8_t*>(counters);
  const auto* first = reinterpret_cast<const std::uint8_t*>(entries());
  const auto* end = first + std::uint64_t{header().entryCapacity} * sizeof(stats::Entry);
  // Counters made on the heap fall outside the array, which is how retire comes to ignore them.
  // The division below rounds down, so an address anywhere inside an entry gives that entry's
  // index.
  if (address < first || address >= end) return nullptr;
  const std::size_t index = static_cast<std::size_t>(address - first) / sizeof(stats::Entry);
  return &entries()[index];
}

void StatsRegionWriter::retire(const Counters* counters) {
  stats::Entry* entry = entryOf(counters);
  if (!entry) return;
  const std::uint32_t sequence = entry->sequence.load(std::memory_order_relaxed);
  if (sequence % 2 == 1) return;  // retired already
  entry->sequence.store(sequence + 1, std::memory_order_release);
  header().directoryGeneration.fetch_add(1, std::memory_order_release);
  std::lock_guard lock(mutex_);
  --published_;
}

void StatsRegionWriter::release(std::uint32_t index) {
  // Whoever let go last, the entry is no longer described: retire it if
  // its class was not removed (the service itself is going away).
  retire(&entries()[index].counters);
  // Taken only now because retire locks mutex_ itself. The index is listed after the sequence has
  // become odd, so publish does not pick up an entry that readers still take as valid.
  std::lock_guard lock(mutex_);
  free_.push_back(index);
}

std::size_t StatsRegionWriter::publishedCount() const {
  std::lock_guard lock(mutex_);
  return published_;
}

}  // namespace broltctl
