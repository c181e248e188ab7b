#include <gtest/gtest.h>

#include "KelBinaryTree.h"

namespace vyro {
namespace {

TEST(QvdDictionary, ArrayIsTheAuthorityAndTheIndexFindsTheLowestEntry) {
  TKelBinaryTree t;
  EXPECT_EQ(t.AddStringToArray("b"), 0);
  EXPECT_EQ(t.AddStringToArray(""), 1);
  EXPECT_EQ(t.AddStringToArray("b"), 2);
  EXPECT_EQ(t.Count(), 3);
  EXPECT_TRUE(t.TreeNeedsRebilding());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.data[i]->ID, i);
    EXPECT_EQ(t.data[i]->RecordId, -1);
  }
  // Appended entries are not searchable until the index is rebuilt.
  EXPECT_EQ(t.IndexOf("b"), -1);
  t.RebuildTree();
  EXPECT_EQ(t.IndexOf("b"), 0);
  EXPECT_EQ(t.IndexOf(""), 1);  // the empty text is a value like any other
  EXPECT_EQ(t.IndexOf("B"), -1);
  EXPECT_TRUE(t.TreeNeedsRebilding());  // only ResetDATA clears it

  // AddStringToTree returns the new index even when its text is indexed.
  EXPECT_EQ(t.AddStringToTree("b"), 3);
  EXPECT_EQ(t.IndexOf("b"), 0);
  EXPECT_EQ(t.AddStringToTree("c"), 4);
  EXPECT_EQ(t.IndexOf("c"), 4);
  EXPECT_FALSE(t.AddToTree(t.data[3]));

  t.data[4]->Selected = true;
  t.UnMark();
  EXPECT_FALSE(t.data[4]->Selected);
  // Marks, counts and texts of neighbouring entries are their own, across
  // the 64 entries a mark word holds.
  for (int i = 5; i < 130; ++i)
    t.AddStringToArray(std::string(static_cast<std::size_t>(i % 7), 'x'));
  for (int i : {63, 64, 127}) {
    t.data[i]->Selected = true;
    t.data[i]->Count = i;
  }
  t.data[64]->Selected = false;
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(static_cast<bool>(t.data[i]->Selected), i == 63 || i == 127) << i;
    EXPECT_EQ(t.data[i]->Count, i == 63 || i == 64 || i == 127 ? i : 0) << i;
    if (i >= 5) {
      EXPECT_EQ(t.data[i]->StrValue, std::string(static_cast<std::size_t>(i % 7), 'x'));
    }
  }

  t.ResetDATA();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_FALSE(t.TreeNeedsRebilding());
  EXPECT_EQ(t.IndexOf("c"), -1);
}

// A writer shares a document's entries without owning them: resetting or
// destroying the writer's dictionary leaves them alive.
TEST(QvdDictionary, SharedEntriesOutliveTheBorrower) {
  TKelBinaryTree owner;
  for (int i = 0; i < 2500; ++i) owner.AddStringToArray("v" + std::to_string(i));
  {
    TKelBinaryTree borrower;
    borrower.OwnsData = false;
    borrower.data = owner.data;
    borrower.FCount = owner.FCount;
    borrower.RebuildTree();
    EXPECT_EQ(borrower.IndexOf("v2499"), 2499);
    borrower.ResetDATA();
  }
  EXPECT_EQ(owner.data[2499]->StrValue, "v2499");
  EXPECT_EQ(owner.data[0]->StrValue, "v0");

  // Entries a non-owning dictionary made itself stay valid for whoever
  // holds them.
  TKelBinaryTree t;
  t.OwnsData = false;
  t.AddStringToArray("x");
  const TTreeRecords kept = t.data;
  t.ResetDATA();
  EXPECT_EQ(kept[0]->StrValue, "x");

  // Either side adding entries leaves the other's as they were.
  TKelBinaryTree lender;
  for (int i = 0; i < 70; ++i) lender.AddStringToArray("w" + std::to_string(i));
  lender.data[65]->Count = 3;
  lender.data[65]->Selected = true;
  TKelBinaryTree borrower;
  borrower.data = lender.data;
  borrower.FCount = 60;
  EXPECT_EQ(borrower.AddStringToArray("mine"), 60);
  EXPECT_EQ(lender.AddStringToArray("theirs"), 70);
  EXPECT_EQ(borrower.data[60]->StrValue, "mine");
  EXPECT_EQ(lender.data[60]->StrValue, "w60");
  EXPECT_EQ(lender.data[70]->StrValue, "theirs");
  EXPECT_EQ(lender.data[65]->Count, 3);
  EXPECT_TRUE(lender.data[65]->Selected);
  EXPECT_EQ(borrower.data[59]->StrValue, "w59");
}

TEST(QvdDictionary, MovedDictionaryKeepsEntriesAndIndex) {
  TKelBinaryTree a;
  a.AddStringToTree("x");
  a.AddStringToTree("y");
  const TTreeRecord y = a.data[1];
  TKelBinaryTree b(std::move(a));
  EXPECT_EQ(b.Count(), 2);
  EXPECT_EQ(b.IndexOf("y"), 1);
  EXPECT_EQ(b.data[1], y);
  EXPECT_EQ(a.Count(), 0);
  a = std::move(b);
  EXPECT_EQ(a.IndexOf("x"), 0);
}

// The index kept up to date entry by entry finds what a full rebuild finds:
// the lowest index of each text, across growth of the table and repeated
// texts appended by a reader.
TEST(QvdDictionary, UpdatedIndexMatchesARebuild) {
  TKelBinaryTree t;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) t.AddStringToArray("v" + std::to_string((i * 7 + round) % 4000));
    t.UpdateTree();
    const std::int32_t added = t.AddStringToTree("new" + std::to_string(round));
    EXPECT_EQ(added, t.Count() - 1);
  }
  TKelBinaryTree full;
  for (std::int32_t i = 0; i < t.Count(); ++i) full.AddStringToArray(t.data[i]->StrValue);
  full.RebuildTree();
  for (std::int32_t i = 0; i < t.Count(); ++i) {
    const std::string_view s = t.data[i]->StrValue;
    ASSERT_EQ(t.IndexOf(s), full.IndexOf(s)) << s;
    ASSERT_LE(t.IndexOf(s), i) << s;
  }
  EXPECT_EQ(t.IndexOf("v4000"), -1);
  EXPECT_EQ(t.IndexOf("new2"), t.Count() - 1);
}

TEST(QvdDictionary, StoredPlacesOfARunAreComputedAndStayWhatWasGiven) {
  // Entries read with their stored places: a run of one form from byte 0 is
  // computed, the rest kept; whatever the path, every place reads back.
  struct Entry {
    const char* text;
    std::int32_t at;
    std::uint8_t type;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::size_t implicit;
  };
  const Case cases[] = {
      {"texts", {{"a", 0, 4}, {"bc", 3, 4}, {"", 7, 4}, {"d", 9, 4}}, 4},
      {"integers", {{"1", 0, 1}, {"-20", 5, 1}, {"300", 10, 1}}, 3},
      {"a dual ends the run", {{"a", 0, 4}, {"x", 3, 5}, {"b", 10, 4}}, 1},
      {"a gap ends the run", {{"1", 0, 1}, {"2", 5, 1}, {"3", 11, 1}, {"4", 16, 1}}, 2},
      {"not from byte 0", {{"a", 2, 4}, {"b", 5, 4}}, 0},
      {"no form", {{"1.5", 0, 0}, {"a", 9, 4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKelBinaryTree t;
    for (const Entry& e : c.entries) t.AddStoredToArray(e.text, e.at, e.type);
    EXPECT_EQ(t.data.Columns().Implicit, c.implicit);
    auto expectPlaces = [&](const TKelBinaryTree& d, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(d.data[i]->RecordId, c.entries[i].at) << i;
        EXPECT_EQ(d.data[i]->StrValue, c.entries[i].text) << i;
      }
    };
    expectPlaces(t, c.entries.size());

    // Borrowed columns: the borrower's append copies them, places and all.
    TKelBinaryTree b;
    b.data = t.data;
    b.FCount = t.FCount;
    EXPECT_EQ(b.AddStringToArray("new"), static_cast<std::int32_t>(c.entries.size()));
    expectPlaces(b, c.entries.size());
    expectPlaces(t, c.entries.size());
    EXPECT_EQ(b.data[c.entries.size()]->RecordId, -1);

    // An append at a shorter count drops the entries after it.
    t.FCount = 1;
    t.AddStringToArray("z");
    expectPlaces(t, 1);
    EXPECT_EQ(t.data[1]->RecordId, -1);
    t.data[1]->RecordId = 77;
    EXPECT_EQ(t.data[1]->RecordId, 77);
  }

  // A computed place given another value makes every place explicit.
  TKelBinaryTree t;
  for (std::int32_t i = 0; i < 100; ++i) t.AddStoredToArray(std::to_string(i), 5 * i, 1);
  t.data[10]->RecordId = 5 * 10;  // the same value: nothing changes
  EXPECT_EQ(t.data.Columns().Implicit, 100u);
  t.data[10]->RecordId = 9999;
  EXPECT_EQ(t.data.Columns().Implicit, 0u);
  for (std::int32_t i = 0; i < 100; ++i)
    EXPECT_EQ(t.data[static_cast<std::size_t>(i)]->RecordId, i == 10 ? 9999 : 5 * i);
}

}  // namespace
}  // namespace vyro
