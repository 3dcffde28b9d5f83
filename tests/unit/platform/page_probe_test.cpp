/*
 * Follows one PageProbe through four probes, each step relying on the state the last one left.
 * send gives a ticket only while none is out; answered returns true only for a probe that overdue
 * has already accepted, and tickets of earlier probes change nothing.
 */
#include "core/page_probe.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(PageProbe, OneProbeAtATimeAndOnlyAnOverdueOneEndsAHang) {
  PageProbe probe;
  const auto first = probe.send();
  ASSERT_TRUE(first);
  EXPECT_FALSE(probe.send()) << "a second probe while the first is out";
  EXPECT_FALSE(probe.answered(*first)) << "answered in time: no hang to end";

  const auto second = probe.send();
  ASSERT_TRUE(second);
  EXPECT_TRUE(probe.overdue(*second));
  EXPECT_FALSE(probe.send()) << "the hung page is not asked again meanwhile";
  EXPECT_FALSE(probe.answered(*first)) << "an old answer";
  EXPECT_TRUE(probe.answered(*second)) << "the page answers: the hang ends";
  EXPECT_FALSE(probe.overdue(*second)) << "a check after its answer";

  const auto third = probe.send();
  ASSERT_TRUE(third);
  EXPECT_FALSE(probe.answered(*third));

  // A new document while a question is out: the next question goes, the old one counts no more.
  const auto lost = probe.send();
  // Without this the next send would be refused, as the lost probe is still out.
  probe.forget();
  const auto fourth = probe.send();
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(probe.overdue(*lost));
  EXPECT_FALSE(probe.answered(*lost));
  EXPECT_TRUE(probe.overdue(*fourth));
}

}  // namespace
}  // namespace tesk::platform
