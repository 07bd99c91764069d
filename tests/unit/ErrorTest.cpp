#include "config/Error.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct Case {
    const char* name;
    Error error;
    std::string description;
    std::string completeText;
};

// The description is what the user reads; the complete text is what the key check searches for
// "401", so a platform code must appear there and nowhere in the description.
TEST(Error, DescriptionIsTheUsersTextAndCompleteTextCarriesDomainAndCode)
{
    const Case cases[] = {
        {"own error", KivoError{"Неверный ключ"}, "Неверный ключ", "KivoError(message: \"Неверный ключ\")"},
        {"platform error", platform::PlatformError{"POSIX", 13, "Permission denied"}, "Permission denied",
         "Error Domain=POSIX Code=13 \"Permission denied\""},
        {"HTTP status", platform::PlatformError{"HTTP", 401, "Сервер отказал"}, "Сервер отказал",
         "Error Domain=HTTP Code=401 \"Сервер отказал\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.error.description(), test.description);
        EXPECT_EQ(test.error.completeText(), test.completeText);
        EXPECT_EQ(test.error.isKivo(), test.error.kivo() != nullptr);
        EXPECT_EQ(test.error.isKivo(), test.error.platformError() == nullptr);
    }
}

} // namespace
