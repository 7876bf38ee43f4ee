// The statistics region: what the service publishes, a client reads back
// exactly as the service would answer, and nothing the client holds can
// change it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service_fixture.h"
#include "stats_region_reader.h"
#include "stats_region_writer.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
using brolt::client::StatsRegionReader;

// Publishes traffic classes into a shared memory region and checks what a client mapping it gets
// back. Most tests share a fixture whose writer hands a read-only descriptor to a reader: a class
// goes in through publish, the returned counters are changed in place, and a request answered by
// the reader shows the effect. Retiring a class and releasing its counters are separate steps, and
// their order decides when an entry can be reused. The last tests feed the reader a foreign file
// and compare its answers with those of the real service. A PublishedClass built here points into
// its TrafficClass, which must stay alive while publish reads it.
PublishedClass published(const TrafficClass& cls, std::uint64_t id, bool onAll) {
  return PublishedClass{id, onAll, cls.tag, cls.kind, cls.first.data(), cls.second.data(), cls.settings.data(),
                        cls.name};
}

class RegionTest : public ::testing::Test {
 protected:
  // The region has room for 8 adapters and 64 classes, numbers that
  // AFullRegionPublishesNothingMore counts on. A fatal assertion here makes gtest skip the test
  // body, so the tests use both pointers unchecked.
  void SetUp() override {
    std::string error;
    writer_ = StatsRegionWriter::create(8, 64, &error);
    ASSERT_TRUE(writer_) << error;
    reader_ = StatsRegionReader::map(writer_->readOnlyDescriptor(), &error);
    ASSERT_TRUE(reader_) << error;
  }
  // The reader's answer for `cls` on `device`, or nothing.
  std::optional<TrafficClassRequest> ask(const char* device, const TrafficClass& cls,
                                         const std::uint8_t* destination = nullptr) {
    // The reader fills the request in place and the caller gets a copy, so later counter changes
    // show up only after asking again.
    TrafficClassRequest request = statsRequest(cls, nullptr, destination);
    if (!reader_->answer(device, &request)) return std::nullopt;
    return request;
  }
  std::unique_ptr<StatsRegionWriter> writer_;
  std::unique_ptr<StatsRegionReader> reader_;
};

TEST_F(RegionTest, APublishedClassIsAnsweredWithItsLiveCounters) {
  TrafficClass dns = dnsClass();
  auto frames = writer_->adapterFrames("lan0");
  ASSERT_NE(frames, nullptr);
  // The adapter has already seen ten frames before the class exists. The same 10 goes to publish
  // as the starting point, so after five more frames the adapter stands at 15 and the class
  // reports 15 - 10 = 5.
  frames->store(10);
  auto counters = writer_->publish("lan0", published(dns, 1, false), 10);
  ASSERT_TRUE(counters);
  frames->fetch_add(5);
  // Different values in the three matched counters make a swapped position in the answer visible.
  counters->matchedFrames.store(3);
  counters->matchedBytes.store(300);
  counters->matchedOutgoing.store(1);

  auto answer = ask("lan0", dns);
  ASSERT_TRUE(answer);
  EXPECT_STREQ(answer->image.name, "dns");
  EXPECT_EQ(0, std::memcmp(answer->image.settings, dns.settings.data(), 16));
  EXPECT_EQ(counterOf(answer->image, 0), 5u) << "frames since the class was added";
  EXPECT_EQ(counterOf(answer->image, 1), 3u);
  EXPECT_EQ(counterOf(answer->image, 2), 300u);
  EXPECT_EQ(counterOf(answer->image, 3), 1u);

  counters->matchedFrames.store(4);
  EXPECT_EQ(counterOf(ask("lan0", dns)->image, 1), 4u) << "read live, not from a copy";
}

TEST_F(RegionTest, OnlyExactlyTheServicesAnswerIsGiven) {
  TrafficClass web = ipClass({6, "0.0.0.0", "0.0.0.0", "10.1.2.3", "255.255.0.0", 0, 80}, "web");
  auto counters = writer_->publish("lan0", published(web, 1, false), 0);
  const auto host = ip("10.1.2.3"), otherNet = ip("10.2.2.3");
  EXPECT_TRUE(ask("lan0", web, host.data())) << "an IP class named by an address inside its mask";
  EXPECT_FALSE(ask("lan0", web, otherNet.data())) << "an address outside it";
  EXPECT_FALSE(ask("wan0", web, host.data())) << "another adapter";
  EXPECT_FALSE(ask("ALL", web, host.data())) << "the service sums ALL itself";
  EXPECT_FALSE(ask("all", web, host.data()));
  EXPECT_FALSE(ask("", web, host.data()));
  TrafficClass otherTag = web;
  // The tag is part of what identifies a class, so the same images with another tag are a
  // different class.
  otherTag.tag = 6;
  EXPECT_FALSE(ask("lan0", otherTag, host.data()));
  EXPECT_FALSE(writer_->publish(std::string(64, 'x'), published(web, 2, false), 0))
      << "a device name longer than a slot is not published";
}

TEST_F(RegionTest, AnAdaptersOwnClassAnswersBeforeAnAllClass) {
  // Both classes have the same filter and differ in name, which shows which entry answered. The
  // ALL class is published first, so a reader that simply took the first match would fail the
  // second check.
  TrafficClass dns = dnsClass();
  TrafficClass everywhere = dns;
  everywhere.name = "dns everywhere";
  auto onAll = writer_->publish("lan0", published(everywhere, 1, true), 0);
  EXPECT_STREQ(ask("lan0", dns)->image.name, "dns everywhere");
  auto own = writer_->publish("lan0", published(dns, 2, false), 0);
  EXPECT_STREQ(ask("lan0", dns)->image.name, "dns");
}

TEST_F(RegionTest, ARetiredClassIsGoneAtOnceAndItsEntryReusedOnlyWhenReleased) {
  TrafficClass dns = dnsClass();
  auto counters = writer_->publish("lan0", published(dns, 1, false), 0);
  ASSERT_TRUE(ask("lan0", dns));
  // The test still holds the counters here. Retiring hides the class from readers and from the
  // count without waiting for that holder.
  writer_->retire(counters.get());
  EXPECT_FALSE(ask("lan0", dns));
  EXPECT_EQ(writer_->publishedCount(), 0u);

  // The capture may still count into the retired entry: a new class gets
  // another one until the last holder lets go.
  TrafficClass ntp = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 123}, "ntp");
  auto second = writer_->publish("lan0", published(ntp, 2, false), 0);
  EXPECT_NE(second.get(), counters.get());
  // Kept for comparing addresses after the handle is gone; it is not dereferenced.
  const ClassCounters* old = counters.get();
  // Dropping the last handle to the retired entry is what frees it for the next publish.
  counters.reset();
  // The same filter goes to another adapter, so a stale match on lan0 would be told apart from a
  // correct one on wan0.
  auto third = writer_->publish("wan0", published(dns, 3, false), 0);
  EXPECT_EQ(third.get(), old) << "the released entry is reused";
  EXPECT_EQ(third->matchedFrames.load(), 0u) << "with counters from zero";
  EXPECT_FALSE(ask("lan0", dns)) << "the reused entry answers for its new class only";
  EXPECT_TRUE(ask("wan0", dns));
  EXPECT_TRUE(ask("lan0", ntp));
}

TEST_F(RegionTest, AFullRegionPublishesNothingMore) {
  // Holding every handle keeps the entries in use until the test ends.
  std::vector<std::shared_ptr<ClassCounters>> held;
  for (int i = 0; i < 64; ++i) {
    TrafficClass cls = dnsClass();
    // Tags 0 to 63 give 64 distinct filters, one for each class entry.
    cls.tag = static_cast<std::uint8_t>(i);
    held.push_back(writer_->publish("lan0", published(cls, static_cast<std::uint64_t>(i), false), 0));
    ASSERT_TRUE(held.back()) << i;
  }
  EXPECT_FALSE(writer_->publish("lan0", published(dnsClass(), 99, false), 0));
  // The classes above already took one of the eight adapter places for lan0, so a0 to a6 fill the
  // other seven and a7 gets a null pointer.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(writer_->adapterFrames("a" + std::to_string(i)) != nullptr, i < 7);
}

TEST_F(RegionTest, WhatAClientHoldsCannotWriteTheRegion) {
  const int fd = writer_->readOnlyDescriptor();
  // A shared writable mapping needs a descriptor open for writing, so the kernel refuses this one,
  // as it does the pwrite below.
  EXPECT_EQ(mmap(nullptr, writer_->size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  const char byte = 1;
  EXPECT_LT(pwrite(fd, &byte, 1, 0), 0);
  // Reopened writable through /proc, the memfd's seals still refuse a new
  // writable mapping and a change of size.
  const int reopened = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  // Opening through /proc makes a new open file with its own access mode, so the read-only mode of
  // fd no longer protects the memory. If the system refuses the open, there is nothing further to
  // check.
  if (reopened >= 0) {
    EXPECT_NE(ftruncate(reopened, 0), 0);
    void* writable = mmap(nullptr, writer_->size(), PROT_READ | PROT_WRITE, MAP_SHARED, reopened, 0);
    EXPECT_EQ(writable, MAP_FAILED) << "future writes are sealed";
    // Reached with a valid mapping only when the expectation above failed; it keeps that failure
    // from leaking the mapping.
    if (writable != MAP_FAILED) munmap(writable, writer_->size());
    close(reopened);
  }
}

TEST(RegionReader, RefusesWhatIsNotARegion) {
  const int fd = memfd_create("not-a-region", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string error;
  // The memfd is still empty, so the size check must refuse it before any header is read.
  EXPECT_FALSE(StatsRegionReader::map(fd, &error));
  EXPECT_NE(error.find("too small"), std::string::npos) << error;
  // Now the file is large enough to pass the size check, and the filler bytes must be stopped by
  // the version check instead. The descriptor is still usable after the failed map, and the test
  // closes it itself.
  std::vector<std::uint8_t> junk(8192, 0x5A);
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  EXPECT_FALSE(StatsRegionReader::map(fd, &error));
  EXPECT_NE(error.find("version"), std::string::npos) << error;
  close(fd);
}

// Through the service: every answer the region gives is the service's own,
// byte for byte, and the region answers every adapter's visible class.
class ServiceRegionTest : public ServiceTest {};

TEST_F(ServiceRegionTest, TheRegionAnswersAsTheServiceDoes) {
  const StatsRegionWriter* region = service_->statisticsRegion();
  ASSERT_NE(region, nullptr);
  std::string error;
  auto reader = StatsRegionReader::map(region->readOnlyDescriptor(), &error);
  ASSERT_TRUE(reader) << error;

  TrafficClass ntp = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 123}, "ntp");
  ASSERT_EQ(add("ALL", dnsClass()), BROLT_SUCCESS);
  ASSERT_EQ(add("wan0", ntp), BROLT_SUCCESS);
  // Taken after both adds, so that the frames delivered below are counted for both classes.
  const auto snapshot = service_->snapshots().current();
  Ipv4Options dns, other;
  other.destinationPort = 123;
  // Adapter 7 is lan0 and 8 is wan0. They get different numbers of frames, so an answer taken from
  // the wrong adapter would not compare equal.
  for (int i = 0; i < 3; ++i) deliverFrame(snapshot->find(7), ipv4Frame(dns), i == 0);
  for (int i = 0; i < 2; ++i) deliverFrame(snapshot->find(8), ipv4Frame(other), false);

  struct Case {
    const char* device;
    TrafficClass cls;
    bool regionAnswers;
  };
  // The ALL class is answered under each Ethernet adapter's own name, but a request for the ALL
  // device itself is left to the service. The class added on wan0 must not show on lan0.
  const Case cases[] = {
      {"lan0", dnsClass(), true}, {"wan0", dnsClass(), true}, {"wan0", ntp, true},
      {"lan0", ntp, false},       {"ALL", dnsClass(), false}, {"lo", dnsClass(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.cls.name);
    TrafficClassRequest fromService = statsRequest(c.cls);
    const std::uint32_t status = stats(c.device, &fromService);
    // Built the same way as the service's request, so comparing the whole structures also covers
    // bytes that neither side should touch. No frames arrive between the two calls, so the
    // counters agree.
    TrafficClassRequest fromRegion = statsRequest(c.cls);
    const bool answered = reader->answer(c.device, &fromRegion);
    EXPECT_EQ(answered, c.regionAnswers);
    if (answered) {
      EXPECT_EQ(status, BROLT_SUCCESS);
      EXPECT_EQ(0, std::memcmp(&fromRegion, &fromService, sizeof fromRegion));
    }
  }
  // The reader keeps the mapping it made before the removal, so a client need not map again to see
  // a class disappear.
  EXPECT_EQ(remove("ALL", dnsClass()), BROLT_SUCCESS);
  TrafficClassRequest gone = statsRequest(dnsClass());
  EXPECT_FALSE(reader->answer("lan0", &gone)) << "a removed class is gone before the removal is answered";
}

}  // namespace
}  // namespace broltctl
