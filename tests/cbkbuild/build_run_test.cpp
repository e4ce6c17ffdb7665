/*
 * Hands word lists to readBuildOptions and compares the result it returns, the text it puts on
 * standard error and the values it leaves in BuildOptions. A table covers the three results in the
 * first test; the second reads a full list of words and then a short one, whose untouched options
 * show the defaults.
 */
#include "cbkbuild/build_run.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cbkbuild::testing {
namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string_view> words;
    OptionsRead read;
    std::string told;  // on standard error
};

TEST(BuildOptions, AreReadOnceWithTheirUsageOrTheirProblem) {
    const OptionsCase cases[] = {
        {"source and root", {"--records", "list", "--root", "cd"}, OptionsRead::ready, ""},
        {"no source", {"--root", "cd"}, OptionsRead::usage, ""},
        {"no root", {"--records", "list"}, OptionsRead::usage, ""},
        {"a word alone", {"--records", "list", "--root", "cd", "extra"}, OptionsRead::usage, ""},
        {"an unknown charset and a bad --keep, both told",
         {"--records", "list", "--root", "cd", "--charset", "ebcdic", "--keep", "0"},
         OptionsRead::refused,
         "cbkbuild: unknown charset 'ebcdic': give ascii, utf-8, latin1 or cp437\n"
         "cbkbuild: --keep takes a number of trees from 1, not '0'\n"},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that values read in one cannot reach the next.
        BuildOptions options;
        ::testing::internal::CaptureStderr();
        // A wrong result must not leave the loop here, hence EXPECT: the capture is still open and
        // is ended by GetCapturedStderr just below.
        EXPECT_EQ(readBuildOptions(c.words, "--records", options), c.read);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told);
    }
}

TEST(BuildOptions, HoldEveryWordOfABuild) {
    const std::vector<std::string_view> words = {"--ised",    "list.zip", "--root", "cd",
                                                 "--charset", "latin1",   "--keep", "3",
                                                 "--no-wait", "--quiet"};
    BuildOptions options;
    ASSERT_EQ(readBuildOptions(words, "--ised", options), OptionsRead::ready);
    EXPECT_EQ(options.source, "list.zip");
    EXPECT_EQ(options.root, "cd");
    EXPECT_EQ(options.charset, Charset::latin1);
    EXPECT_EQ(options.keptTrees, 3u);
    EXPECT_FALSE(options.wait);
    EXPECT_TRUE(options.quiet);

    // With the source and root alone the options are already ready; the four others keep their
    // defaults.
    BuildOptions plain;
    ASSERT_EQ(readBuildOptions(std::vector<std::string_view>{"--uls", "dump", "--root", "cd"},
                               "--uls", plain),
              OptionsRead::ready);
    EXPECT_EQ(plain.charset, Charset::ascii);
    EXPECT_EQ(plain.keptTrees, defaultKeptTrees);
    EXPECT_TRUE(plain.wait);
    EXPECT_FALSE(plain.quiet);
}

}  // namespace
}  // namespace cbkbuild::testing
