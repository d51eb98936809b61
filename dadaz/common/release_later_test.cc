#include "dadaz/common/release_later.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "dadaz/common/array.h"
#include "dadaz/services/object.h"

namespace dadaz::detail {
namespace {

class Thing : public Object {
 public:
  String ClassName() const override { return u"Thing"; }
};

// Runs body on a thread of its own: whether a thread puts releases off is the thread's own state.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// A block of rows whose one text cell shares its store with witness, so that witness.IsSoleOwner()
// tells whether the block still exists.
Variant BlockSharing(const Variant& witness) {
  Array rows = Array::Matrix(1, 0);
  rows(0, 0) = witness;
  rows(1, 0) = Variant(int32_t{7});
  return Variant(std::move(rows));
}

TEST(ReleaseLater, AThreadThatNeverWaitedForAHostReleasesAtOnce) {
  OnFreshThread([] {
    const Variant witness(u"a text longer than the short-string room");
    ReleaseLater(BlockSharing(witness));
    EXPECT_TRUE(witness.IsSoleOwner());
  });
}

TEST(ReleaseLater, AWaitingThreadHoldsOneValueUntilItWaitsAgainOrEnds) {
  const Variant first(u"the first block's text");
  const Variant second(u"the second block's text");
  OnFreshThread([&] {
    MarkWaitsForHosts();
    ReleaseLater(BlockSharing(first));
    EXPECT_FALSE(first.IsSoleOwner());
    // Putting off another releases the earlier one first.
    ReleaseLater(BlockSharing(second));
    EXPECT_TRUE(first.IsSoleOwner());
    EXPECT_FALSE(second.IsSoleOwner());
    ReleasePutOff();
    EXPECT_TRUE(second.IsSoleOwner());
    ReleaseLater(BlockSharing(first));
  });
  // The thread's end released what it still held.
  EXPECT_TRUE(first.IsSoleOwner());
}

TEST(ReleaseLater, ValuesHoldingObjectsOrNestedArraysAreReleasedAtOnce) {
  OnFreshThread([] {
    MarkWaitsForHosts();
    auto thing = std::make_shared<Thing>();
    Array withObject = Array::Matrix(0, 0);
    withObject(0, 0) = Variant(ObjectRef(thing));
    ReleaseLater(Variant(std::move(withObject)));
    EXPECT_EQ(thing.use_count(), 1);  // the object's release keeps its time
    ReleaseLater(Variant(ObjectRef(thing)));
    EXPECT_EQ(thing.use_count(), 1);

    const Variant witness(u"a text inside a nested array");
    Array nested = Array::Matrix(0, 0);
    nested(0, 0) = BlockSharing(witness);
    ReleaseLater(Variant(std::move(nested)));
    EXPECT_TRUE(witness.IsSoleOwner());
  });
}

}  // namespace
}  // namespace dadaz::detail
