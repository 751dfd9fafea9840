/*
 * Checks the kernel's in-place sorts by running the standard library's sorts on copies of the same
 * generated input. MakeInput builds an input of a named shape from a generator that the test seeds
 * with a constant, so a failure repeats from run to run. The array test follows whole objects by
 * an id, and the last test, where comparisons have no consistent order to check against, asks only
 * that the items survive.
 */
#include "kernel/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

// Counts its live copies so that a sort that loses or duplicates items
// shows up.
struct Tracked {
  // Sorting looks at the key; id is the position of insertion and tells items with equal keys
  // apart.
  int key = 0;
  int id = 0;
  static int sLive;
  Tracked() { ++sLive; }
  Tracked(int k, int i) : key(k), id(i) { ++sLive; }
  Tracked(const Tracked& o) : key(o.key), id(o.id) { ++sLive; }
  // Assignment overwrites an object that is already counted, so the default leaves sLive correct.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --sLive; }
};
int Tracked::sLive = 0;

// Only "random" and "duplicates" advance the generator. "organ" climbs and then falls: n = 10
// gives 0 1 2 3 4 5 4 3 2 1. A name that matches no branch gives the sawtooth.
std::vector<int> MakeInput(const char* shape, UPInt n, std::mt19937* rng) {
  std::vector<int> v(n);
  std::string s(shape);
  for (UPInt i = 0; i < n; ++i) {
    if (s == "random") v[i] = int((*rng)() % 100000);
    else if (s == "duplicates") v[i] = int((*rng)() % 4);
    else if (s == "sorted") v[i] = int(i);
    else if (s == "reversed") v[i] = int(n - i);
    else if (s == "equal") v[i] = 7;
    else if (s == "organ") v[i] = int(i < n / 2 ? i : n - i);
    else v[i] = int(i % 10);  // sawtooth
  }
  return v;
}

}  // namespace

TEST(Sort, QuickSortMatchesStdSortOnManyShapesAndSizes) {
  std::mt19937 rng(99);
  const char* shapes[] = {"random", "duplicates", "sorted", "reversed", "equal", "organ", "sawtooth"};
  const UPInt sizes[] = {0, 1, 2, 3, 9, 10, 11, 17, 100, 1000, 20000};
  for (const char* shape : shapes) {
    for (UPInt n : sizes) {
      std::vector<int> input = MakeInput(shape, n, &rng);
      std::vector<int> expected = input;
      std::sort(expected.begin(), expected.end());
      std::vector<int> got = input;
      Alg::QuickSort(got.data(), got.size());
      EXPECT_EQ(got, expected) << shape << " " << n;
      std::vector<int> desc = input;
      // Greater-than is a strict order too, so is_sorted accepts equal neighbours in the
      // descending result.
      Alg::QuickSort(desc.data(), desc.size(), [](int a, int b) { return a > b; });
      EXPECT_TRUE(std::is_sorted(desc.begin(), desc.end(), [](int a, int b) { return a > b; }))
          << shape << " " << n;
    }
  }
}

TEST(Sort, InsertionSortMatchesStdSort) {
  std::mt19937 rng(5);
  for (UPInt n : {0, 1, 2, 5, 9, 50}) {
    for (const char* shape : {"random", "duplicates", "reversed"}) {
      std::vector<int> v = MakeInput(shape, n, &rng);
      std::vector<int> expected = v;
      std::sort(expected.begin(), expected.end());
      Alg::InsertionSort(v.data(), v.size());
      EXPECT_EQ(v, expected) << shape << " " << n;
    }
  }
}

// Equal keys keep their input order: the result is std::stable_sort's,
// across the insertion-sorted runs and the merge passes.
TEST(Sort, MergeSortIsStableAndMatchesStdStableSort) {
  std::mt19937 rng(3);
  for (UPInt n : {0, 1, 2, 15, 16, 17, 33, 100, 1000, 5001}) {
    for (const char* shape : {"random", "duplicates", "sorted", "reversed", "equal", "sawtooth"}) {
      std::vector<int> keys = MakeInput(shape, n, &rng);
      std::vector<std::pair<int, int>> v(n), scratch(n);
      // The second member is the input position. byKey ignores it but the pair comparison in
      // EXPECT_EQ does not, so two equal keys that trade places fail the test.
      for (UPInt i = 0; i < n; ++i) v[i] = {keys[i], int(i)};
      std::vector<std::pair<int, int>> expected = v;
      auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
      std::stable_sort(expected.begin(), expected.end(), byKey);
      Alg::MergeSort(v.data(), scratch.data(), v.size(), byKey);
      EXPECT_EQ(v, expected) << shape << " " << n;
    }
  }
}

TEST(Sort, KernelArraysSortInPlaceWithoutLosingItems) {
  std::mt19937 rng(7);
  Array<Tracked> items;
  std::vector<int> keys;
  for (int i = 0; i < 5000; ++i) {
    int key = int(rng() % 50);
    items.PushBack(Tracked(key, i));
    keys.push_back(key);
  }
  // Taken after the PushBack temporaries have died, so the sort must return to exactly this count.
  int live = Tracked::sLive;
  Alg::QuickSort(items, [](const Tracked& a, const Tracked& b) { return a.key < b.key; });
  EXPECT_EQ(Tracked::sLive, live);
  std::sort(keys.begin(), keys.end());
  std::vector<int> ids;
  // With 5000 items on 50 keys, the order of ids inside a key is left open; keys are checked by
  // position and ids as a set.
  for (UPInt i = 0; i < items.GetSize(); ++i) {
    EXPECT_EQ(items[i].key, keys[i]) << i;
    ids.push_back(items[i].id);
  }
  std::sort(ids.begin(), ids.end());
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(ids[UPInt(i)], i) << "every item once";

  Array<int> small;
  for (int v : {3, 1, 2}) small.PushBack(v);
  Alg::InsertionSort(small);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(small[2], 3);
}

TEST(Sort, InconsistentComparisonsStayInsideTheData) {
  // A script compare function may answer anything; the sort must end and
  // keep every item (ASan reports a read outside the array).
  std::mt19937 rng(11);
  for (UPInt n : {10, 33, 1000}) {
    std::vector<int> v(n);
    for (UPInt i = 0; i < n; ++i) v[i] = int(i);
    auto coin = [&rng](int, int) { return (rng() & 1) != 0; };
    Alg::QuickSort(v.data(), v.size(), coin);
    // With true as the answer to every pair, a scan that relies on the pivot to stop it would run
    // off the end.
    Alg::QuickSort(v.data(), v.size(), [](int, int) { return true; });
    // The input was 0 to n - 1, so sorting the result with a consistent order must give back the
    // indexes; a lost or doubled item shifts them.
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (UPInt i = 0; i < n; ++i) ASSERT_EQ(sorted[i], int(i)) << n;
  }
}
