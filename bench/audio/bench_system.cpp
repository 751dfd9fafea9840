// Octree queries against brute force: segments walked through the tree of
// 1,000 and 4,000 boxes (with the callback's precise box test) against the
// same box test over every box, on the same boxes and segments. Boxes are
// mostly small (1-16 units) in a world of +-1000 with a tenth of them
// large, as geometry objects of one scene are.
//
// Closing note (two runs on the shared build machine, Release): per
// segment the octree took 4.6-4.9 us at 1,000 boxes and 10.9-12.4 us at
// 4,000, brute force 19.3-20.7 us and 79.5-82.0 us: about 4x and 7x. The
// segments run between random points of the whole world, so each crosses
// many cells; the brute force grows with the box count, the walk with the
// boxes near the segment.
#include "audio/src/krel_octree.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Scene {
  std::vector<Krel::OctreeNode> items;
  std::vector<Krel::OctreeNode> spares;
  std::vector<float> segments;  // 6 floats each
  Krel::Octree tree;
};

std::unique_ptr<Scene> makeScene(int boxes) {
  auto scene = std::make_unique<Scene>();
  std::mt19937 rng(117);
  std::uniform_real_distribution<float> world(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> small(1.0f, 16.0f);
  std::uniform_real_distribution<float> large(50.0f, 300.0f);
  scene->items.resize(static_cast<size_t>(boxes));
  scene->spares.resize(static_cast<size_t>(boxes));
  scene->tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  for (int i = 0; i < boxes; ++i) {
    Krel::OctreeNode &item = scene->items[static_cast<size_t>(i)];
    item = Krel::OctreeNode{};
    for (int axis = 0; axis < 3; ++axis) {
      const float centre = world(rng);
      const float half = i % 10 == 0 ? large(rng) : small(rng);
      item.box[2 * axis] = centre - half;
      item.box[2 * axis + 1] = centre + half;
    }
    scene->spares[static_cast<size_t>(i)] = Krel::OctreeNode{};
    scene->tree.addSpareNode(&scene->spares[static_cast<size_t>(i)]);
    scene->tree.insert(&item);
  }
  for (int i = 0; i < 1024 * 6; ++i) scene->segments.push_back(world(rng));
  return scene;
}

struct Query {
  const float *segment;
  int hits;
};

int countHit(Krel::OctreeNode *item, void *data) {
  Query *query = static_cast<Query *>(data);
  float a[3] = {query->segment[0], query->segment[1], query->segment[2]};
  float b[3] = {query->segment[3], query->segment[4], query->segment[5]};
  if (Krel::Octree::clipSegment(item->box, a, b)) ++query->hits;
  return 1;
}

void BM_Octree_Query(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = makeScene(static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const float *segment = &scene->segments[next];
    next = (next + 6) % scene->segments.size();
    Query query{segment, 0};
    scene->tree.traverseSegment(countHit, &query, segment, segment + 3);
    benchmark::DoNotOptimize(query.hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Octree_BruteForce(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = makeScene(static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const float *segment = &scene->segments[next];
    next = (next + 6) % scene->segments.size();
    Query query{segment, 0};
    for (Krel::OctreeNode &item : scene->items) countHit(&item, &query);
    benchmark::DoNotOptimize(query.hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Octree_Query)->Arg(1000)->Arg(4000);
BENCHMARK(BM_Octree_BruteForce)->Arg(1000)->Arg(4000);

}  // namespace
