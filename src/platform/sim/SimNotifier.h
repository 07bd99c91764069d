#pragma once

#include "platform/Notifier.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora::sim {

/// Records the notifications sent, as (summary, body), in order.
class SimNotifier : public platform::Notifier {
public:
    void notify(const std::string& summary, const std::string& body) override
    {
        sent.emplace_back(summary, body);
    }

    std::vector<std::pair<std::string, std::string>> sent;
};

} // namespace velmora::sim
