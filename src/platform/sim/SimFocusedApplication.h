#pragma once

#include "platform/FocusedApplication.h"

namespace velmora::sim {

/// The focused application as the test sets it; unknown (empty) at first. Counts the queries.
class SimFocusedApplication : public platform::FocusedApplication {
public:
    platform::FocusedApplicationInfo focusedApplication() override
    {
        ++queries;
        return current;
    }

    platform::FocusedApplicationInfo current;
    int queries = 0;
};

} // namespace velmora::sim
