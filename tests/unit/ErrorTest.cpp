#include "config/Error.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Only a refusal of the key keeps a key out or marks the stored one as refused; it is decided
// on the error's code, so neither a reworded message nor digits in one can change the verdict.
TEST(Error, OnlyTheKeyRefusalCodeRejectsTheKey)
{
    struct Case {
        const char* name;
        Error error;
        bool rejectsKey;
    };
    const Case cases[] = {
        {"the service's refusal", KivoError{"API-ключ не принят (401)", KivoError::Code::keyRejected}, true},
        {"the refusal, reworded", KivoError{"Ключ отклонён", KivoError::Code::keyRejected}, true},
        {"another status whose text holds 401",
         KivoError{"Ошибка API: HTTP 4011", KivoError::Code::httpStatus}, false},
        {"an own error without a code", KivoError{"ответ 401"}, false},
        {"a platform error carrying status 401", platform::PlatformError{"HTTP", 401, "Требуется вход"},
         true},
        {"a platform error naming 401 in its text", platform::PlatformError{"POSIX", 111, "порт 4010 закрыт"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.rejectsKey(), c.rejectsKey);
    }
}

} // namespace
