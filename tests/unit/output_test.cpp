// Joining the pieces of a fatal report.
#include <gtest/gtest.h>

#include "output/output.h"

namespace {

using output::Error;
using output::JoinMessage;

// A space goes only between two neighbouring Error pieces. Plain strings are joined as they stand,
// so Error a, Error b, "c", Error d gives "a bcd": one space, between a and b.
TEST(FatalReport, AddsSpacesOnlyBetweenTwoErrors) {
  EXPECT_EQ(JoinMessage({"Error: ", "\nPlease try running with root privileges."}),
            "Error: \nPlease try running with root privileges.");
  EXPECT_EQ(JoinMessage({"Error: ", Error{"exit status 1"}, "\nadvice"}), "Error: exit status 1\nadvice");
  EXPECT_EQ(JoinMessage({Error{"a"}, Error{"b"}, "c", Error{"d"}}), "a bc" "d");
  EXPECT_EQ(JoinMessage({"a", "b"}), "ab");
  EXPECT_EQ(JoinMessage({Error{"signal: killed"}}), "signal: killed");
}

}  // namespace
