#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vardeen/game_log.hpp"

namespace {

// Secrets are masked where they stand as tokens, so a short token or one that is also a word
// leaves the texts around it readable; a long one is masked wherever it appears.
TEST(Redactor, MasksSecretsWhereTheyStandAsTokens) {
    const std::string long_token = "3f9a1c0d5e7b2a4c6d8e";  // 20 bytes
    const struct {
        std::vector<std::string> secrets;
        std::string text;
        std::string masked;
    } rows[] = {
        {{"t"},
         "filesystem error: cannot open file 't'",
         "filesystem error: cannot open file '***'"},
        {{"t"}, "t", "***"},
        {{"Steve"}, "Steve joined; SteveXL and xSteve left", "*** joined; SteveXL and xSteve left"},
        {{"1"}, "Version 1.21.1 of fabric-1 not found", "Version 1.21.1 of fabric-1 not found"},
        {{"abc"}, "--accessToken abc --uuid abc", "--accessToken *** --uuid ***"},
        {{"abc"}, "token=abc&next=abc.", "token=***&next=***."},
        {{"і"}, "не вдалося відкрити і", "не вдалося відкрити ***"},
        {{long_token}, "x" + long_token + "y", "x***y"},
        {{"tok-7Hs9c2Lq0Z", "fallback-ab12"}, "arg: tok-7Hs9c2Lq0Z fallback-ab12", "arg: *** ***"},
        {{"-x-"}, "a-x-b", "a***b"},
    };
    for (const auto& row : rows) {
        vardeen::Redactor redactor;
        for (const auto& secret : row.secrets) {
            redactor.add(secret);
        }
        EXPECT_EQ(redactor.apply(row.text), row.masked) << row.text;
    }
}

}  // namespace
