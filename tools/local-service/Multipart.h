#pragma once

#include "ServiceRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::localservice::Multipart {

/// The boundary named by a multipart/form-data Content-Type value.
std::optional<std::string> boundaryOf(const std::string& contentType);

/// Splits a multipart body at `boundary`. Nothing when the body is not well formed (no
/// opening or closing delimiter, a part without its blank line); `error` then says why.
std::optional<std::vector<RecordedPart>> parse(std::string_view body, const std::string& boundary,
                                               std::string& error);

} // namespace velmora::localservice::Multipart
