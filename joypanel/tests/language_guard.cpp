// Every test of the program fails on a text it asks the language for that
// the language file lacks: the program reports each such text once.
#include "test_main.h"

#include <gtest/gtest.h>

namespace {

class MissingTextsFail : public ::testing::Environment {
  public:
    void SetUp() override { ui::fail_on_message("Translation key not found or invalid"); }
};

::testing::Environment *const kMissingTexts = ::testing::AddGlobalTestEnvironment(new MissingTextsFail);

} // namespace
