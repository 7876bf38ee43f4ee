/*
 * Checks the in-memory filter list by itself, with no registry or service behind it. Entries come
 * from one helper that gives them the same kind and, unless told otherwise, the same tag, so their
 * filters are equal and only state and order decide which one a lookup finds. The name lookup runs
 * from a table of cases, the others step by step.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "model/filter_list.h"

namespace priority::model {
namespace {

FilterEntry entry(std::string name, FilterState state, std::uint8_t tag = 5) {
  FilterEntry e;
  e.name = std::move(name);
  e.state = state;
  e.filter.tag = tag;
  e.filter.kind = FILTER_KIND_IP;
  return e;
}

struct NameCase {
  FilterState state;
  const char* asked;
  bool inUse;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << filterStateName(c.state) << " asked \"" << c.asked << "\""; }

class NameInUse : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameInUse, IgnoresAsciiCaseAndGoneEntries) {
  FilterList list;
  list.append(entry("Voice Traffic", GetParam().state));
  EXPECT_EQ(list.nameInUse(GetParam().asked), GetParam().inUse);
}

// RemoveEnabled and Removed free the name, while RemoveDisabled still holds it. Length counts too:
// a trailing space or a mere prefix is a different name.
INSTANTIATE_TEST_SUITE_P(Cases, NameInUse,
                         ::testing::Values(NameCase{FilterState::Enabled, "Voice Traffic", true},
                                           NameCase{FilterState::Enabled, "VOICE traffic", true},
                                           NameCase{FilterState::Disabled, "voice traffic", true},
                                           NameCase{FilterState::RemoveDisabled, "Voice Traffic", true},
                                           NameCase{FilterState::NewDisabled, "Voice Traffic", true},
                                           NameCase{FilterState::RemoveEnabled, "Voice Traffic", false},
                                           NameCase{FilterState::Removed, "Voice Traffic", false},
                                           NameCase{FilterState::Enabled, "Voice Traffic ", false},
                                           NameCase{FilterState::Enabled, "Voice", false}));

TEST(NameInUse, OnlyAsciiLettersFoldTogether) {
  FilterList list;
  list.append(entry("\xC9t\xE9", FilterState::Enabled));  // code-page letters, upper first
  // Only the first byte differs in case here, and it is outside ASCII, so the names stay distinct.
  // In the next check only the "t" changes.
  EXPECT_FALSE(list.nameInUse("\xE9t\xE9"));
  EXPECT_TRUE(list.nameInUse("\xC9T\xE9"));
}

TEST(FindSameFilter, ReturnsTheFirstPresentEntryWithTheSameBytes) {
  FilterList list;
  // Has the same filter bytes as the probe, but its state hides it from the search.
  list.append(entry("gone", FilterState::RemoveEnabled));
  list.append(entry("other tag", FilterState::Enabled, 6));
  list.append(entry("first", FilterState::Disabled));
  list.append(entry("second", FilterState::Enabled));
  const auto found = list.findSameFilter(entry("", FilterState::Enabled).filter);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "first");
}

TEST(FindSameFilter, ComparesEveryByteOfTheRecord) {
  FilterList list;
  list.append(entry("a", FilterState::Enabled));
  TrafficClassFilter probe = entry("", FilterState::Enabled).filter;
  probe.u.bytes[55] = 1;  // the last reserved byte
  EXPECT_FALSE(list.findSameFilter(probe));
}

TEST(FilterList, EntriesKeepTheirAddressesAsTheListGrows) {
  FilterList list;
  FilterEntry& first = list.append(entry("a", FilterState::Enabled));
  for (int i = 0; i < 100; ++i) list.append(entry("n" + std::to_string(i), FilterState::Disabled));
  // Callers keep the reference that append returns while they add more entries, so growth must not
  // move the earlier ones.
  EXPECT_EQ(&first, &list.at(0));
  EXPECT_EQ(list.size(), 101u);
}

}  // namespace
}  // namespace priority::model
