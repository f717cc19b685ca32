// The text manager on language files of its own and on the committed one.
#include "uitextmanager.h"

#include "test_main.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(TextManager, WithoutFileEveryKeyIsItself) {
    UITextManager texts;
    EXPECT_EQ(texts.textWithParam("a.b", "x"), "a.b");
}

} // namespace
