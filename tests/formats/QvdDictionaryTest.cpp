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

  // Entries a non-owning dictionary made itself stay valid until it goes.
  TKelBinaryTree t;
  t.OwnsData = false;
  t.AddStringToArray("x");
  TTreeRecord* kept = t.data[0];
  t.ResetDATA();
  EXPECT_EQ(kept->StrValue, "x");
}

TEST(QvdDictionary, MovedDictionaryKeepsEntriesAndIndex) {
  TKelBinaryTree a;
  a.AddStringToTree("x");
  a.AddStringToTree("y");
  TTreeRecord* y = a.data[1];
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
    const std::string& s = t.data[i]->StrValue;
    ASSERT_EQ(t.IndexOf(s), full.IndexOf(s)) << s;
    ASSERT_LE(t.IndexOf(s), i) << s;
  }
  EXPECT_EQ(t.IndexOf("v4000"), -1);
  EXPECT_EQ(t.IndexOf("new2"), t.Count() - 1);
}

}  // namespace
}  // namespace vyro
